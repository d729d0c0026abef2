#pragma once

namespace brisolt {

class BrisoltApp {
public:
    // Builds the application, its services and its windows, then runs the event loop.
    static int run(int argc, char *argv[]);
};

} // namespace brisolt
