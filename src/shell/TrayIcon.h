#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QQmlEngine>
#include <QSize>
#include <QTimer>

class QSystemTrayIcon;

namespace brisolt {

class AppController;
class TrayHost;

// The icon in the desktop's tray area; clicking it opens the menu-bar panel.
// Some desktops have no tray, so everything the panel offers is also in the
// library window. A tray that starts after the program (the usual order at
// login) gets the icon as soon as it is there.
class TrayIcon : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the program")
    Q_PROPERTY(bool available READ available NOTIFY availableChanged)

public:
    // Looks for the desktop's own tray.
    explicit TrayIcon(AppController &controller, QObject *parent = nullptr);
    TrayIcon(AppController &controller, TrayHost &host, QObject *parent = nullptr);

    // Without a tray, at first look and again after each miss, up to the longest.
    static constexpr int firstLookAgainMs = 1000;
    static constexpr int longestLookAgainMs = 30000;

    // Whether the icon is in a tray.
    bool available() const;
    // The tray artwork tinted for any panel, or a drawn stand-in when it cannot be read.
    static QIcon glyph(bool *fromArtwork = nullptr);
    // Where a panel of the given size goes: under (or above) the tray icon,
    // else at the pointer, kept inside the screen's available area.
    Q_INVOKABLE QPoint panelPosition(const QSize &panelSize) const;

Q_SIGNALS:
    void availableChanged();

private:
    void lookForTray();
    void show();

    AppController &m_controller;
    TrayHost &m_host;
    QSystemTrayIcon *m_icon = nullptr;
    QTimer m_lookAgain;
};

} // namespace brisolt
