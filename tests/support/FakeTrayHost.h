#pragma once

#include "platform/TrayHost.h"

namespace brisolt::test {

// A tray that is there or not as the test says; counts how often it is asked.
class FakeTrayHost final : public TrayHost {
public:
    bool available = false;
    mutable int looks = 0;

    bool isAvailable() const override
    {
        ++looks;
        return available;
    }
};

} // namespace brisolt::test
