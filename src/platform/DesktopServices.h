#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

namespace brisolt {

// What the program asks of the desktop around it: opening addresses and files
// in the user's own applications, showing a file in the file manager and
// putting text or an image on the clipboard. Code that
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
    // Opens the file manager on the file's folder with the file selected.
    virtual bool revealFile(const QString &path) = 0;
    // Both replace what the clipboard held.
    virtual void copyText(const QString &text) = 0;
    virtual void copyImage(const QImage &image) = 0;

    // The real desktop, through Qt's portal-aware services.
    static DesktopServices &system();
};

class SystemDesktopServices final : public DesktopServices {
public:
    bool openUrl(const QUrl &url) override;
    // Through the desktop's FileManager1 service; without one, the folder is opened.
    bool revealFile(const QString &path) override;
    void copyText(const QString &text) override;
    void copyImage(const QImage &image) override;
};

} // namespace brisolt
