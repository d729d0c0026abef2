#pragma once

#include <QString>
#include <QUrl>

namespace brisolt {

// What the program asks of the desktop around it: opening addresses and files
// in the user's own applications and putting text on the clipboard. Code that
// does this goes through here, so tests can record it instead of launching a
// browser.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;

    // Hands the address to the desktop's handler for its scheme (the browser
    // for web pages). Returns whether the desktop accepted it.
    virtual bool openUrl(const QUrl &url) = 0;
    // Opens a local file in the application the desktop associates with it.
    virtual bool openFile(const QString &path) { return openUrl(QUrl::fromLocalFile(path)); }
    virtual void copyText(const QString &text) = 0;

    // The real desktop, through Qt's portal-aware services.
    static DesktopServices &system();
};

class SystemDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl &url) override;
    void copyText(const QString &text) override;
};

} // namespace brisolt
