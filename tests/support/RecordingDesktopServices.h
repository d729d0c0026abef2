#pragma once

#include "platform/DesktopServices.h"

#include <QList>
#include <QStringList>

namespace brisolt::test {

// Remembers what the program asked the desktop to do and does none of it.
class RecordingDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl &url) override
    {
        openedUrls.append(url);
        return acceptsOpen;
    }
    void copyText(const QString &text) override { copiedTexts.append(text); }

    QList<QUrl> openedUrls;
    QStringList copiedTexts;
    bool acceptsOpen = true;
};

} // namespace brisolt::test
