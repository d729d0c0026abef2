#pragma once

#include <QCoro/QCoroTask>
#include <QPalette>
#include <QString>
#include <memory>
#include <optional>

namespace brisolt {

// Asks the user for one folder. The desktop portal's file chooser where a
// portal runs (it shows the desktop's own dialog, also inside a sandbox),
// else the widgets' directory dialog. Both return exactly the folder the user
// chose; nothing is highlighted on the user's behalf.
//
//   auto chooser = FolderChooser::forThisDesktop();
//   std::optional<QString> folder = co_await chooser->choose({title, accept, start});
class FolderChooser {
public:
    struct Request {
        QString title;
        QString acceptLabel;
        // Where the dialog opens; see startFolder().
        QString startFolder;
        // The program's colours for a dialog of our own (the portal's follows the desktop).
        std::optional<QPalette> palette;
    };

    virtual ~FolderChooser() = default;
    // The absolute path of the chosen folder; none when the user cancelled
    // or the dialog could not be shown.
    virtual QCoro::Task<std::optional<QString>> choose(Request request) = 0;

    // The folder a dialog opens in: `preferred` when it is an existing
    // folder, else the home folder; never the process's working directory.
    static QString startFolder(const QString &preferred);

    static std::unique_ptr<FolderChooser> forThisDesktop();
    // Whether a desktop portal runs (or can be started) on the session bus.
    static bool portalAvailable();
};

// org.freedesktop.portal.FileChooser in directory mode.
class PortalFolderChooser final : public FolderChooser {
public:
    QCoro::Task<std::optional<QString>> choose(Request request) override;
    // Set when the portal could not be asked at all (not a cancel), so the
    // caller can fall back to the dialog.
    bool failed() const { return m_failed; }

private:
    bool m_failed = false;
};

// QFileDialog in directory mode, shown without blocking the event loop.
class DialogFolderChooser final : public FolderChooser {
public:
    QCoro::Task<std::optional<QString>> choose(Request request) override;
};

} // namespace brisolt
