#pragma once

#include <QObject>
#include <memory>

namespace brisolt {

// Whether the desktop has a tray (a status area that takes icons) right now.
// A tray can start after the program does, as it usually does at login.
class TrayHost : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool isAvailable() const = 0;

    // The tray the program asks about: the desktop's, made on first use,
    // unless a test has put another here (null goes back to the desktop's).
    static TrayHost &shared();
    static void setShared(TrayHost *host);

Q_SIGNALS:
    // Something happened that may have brought a tray: look again.
    void mayHaveChanged();
};

// The desktop's tray as Qt finds it (a status-notifier host on the session
// bus, or an XEmbed tray on X11), with a hint each time a status-notifier
// watcher or host appears, or a tray takes the X11 tray selection.
class DesktopTrayHost final : public TrayHost {
    Q_OBJECT

public:
    explicit DesktopTrayHost(QObject *parent = nullptr);
    ~DesktopTrayHost() override;
    bool isAvailable() const override;

private Q_SLOTS:
    void lookAgain() { Q_EMIT mayHaveChanged(); }

private:
    struct X11Hints;
    std::unique_ptr<X11Hints> m_x11;
};

} // namespace brisolt
