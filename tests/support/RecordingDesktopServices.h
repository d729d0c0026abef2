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
    bool revealFile(const QString &path) override
    {
        revealedPaths.append(path);
        return true;
    }
    void copyText(const QString &text) override { copiedTexts.append(text); }
    void copyImage(const QImage &image) override { copiedImages.append(image); }

    QList<QUrl> openedUrls;
    QStringList revealedPaths;
    QStringList copiedTexts;
    QList<QImage> copiedImages;
    bool acceptsOpen = true;
};

} // namespace brisolt::test
