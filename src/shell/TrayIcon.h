#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QQmlEngine>
#include <QSize>

class QSystemTrayIcon;

namespace brisolt {

class AppController;

// The icon in the desktop's tray area; clicking it opens the menu-bar panel.
// Some desktops have no tray, so everything the panel offers is also in the
// library window.
class TrayIcon : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Provided by the program")
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit TrayIcon(AppController &controller, QObject *parent = nullptr);

    bool available() const;
    // The tray artwork tinted for any panel, or a drawn stand-in when it cannot be read.
    static QIcon glyph(bool *fromArtwork = nullptr);
    // Where a panel of the given size goes: under (or above) the tray icon,
    // else at the pointer, kept inside the screen's available area.
    Q_INVOKABLE QPoint panelPosition(const QSize &panelSize) const;

private:
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace brisolt
