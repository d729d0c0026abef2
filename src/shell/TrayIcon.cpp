#include "TrayIcon.h"

#include "AppController.h"
#include "app/Log.h"
#include "design/Theme.h"
#include "platform/TrayHost.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSystemTrayIcon>

namespace brisolt {

QIcon TrayIcon::glyph(bool *fromArtwork)
{
    if (fromArtwork)
        *fromArtwork = false;
    // Panels are light on some desktops and dark on others; the artwork's
    // brand yellow reads on dark ones and its dark rim on light ones. It is
    // handed over as pixmaps so the tray host needs no SVG support.
    const QString artwork = Theme::image(QStringLiteral("TrayIcon")).toString().mid(3); // "qrc:/x" -> ":/x"
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QImageReader reader(artwork);
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.isNull()) {
        if (fromArtwork)
            *fromArtwork = true;
        return icon;
    }
    Log::error(Log::startup(), QStringLiteral("tray artwork could not be read; drawing a stand-in"));
    // A drawn stand-in so the tray never shows an empty slot.
    QPixmap pm(64, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (const QPen &pen : {QPen(QColor(0x1b, 0x16, 0x08), 12), QPen(QColor(0xf5, 0xc2, 0x3d), 6)}) {
        p.setPen(pen);
        p.drawRoundedRect(QRectF(8, 14, 48, 40), 8, 8);
        p.drawLine(QPointF(8, 28), QPointF(56, 28));
    }
    return QIcon(pm);
}

TrayIcon::TrayIcon(AppController &controller, QObject *parent)
    : TrayIcon(controller, TrayHost::shared(), parent)
{
}

TrayIcon::TrayIcon(AppController &controller, TrayHost &host, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_host(host)
{
    if (m_host.isAvailable()) {
        show();
        return;
    }
    Log::info(Log::startup(), QStringLiteral("no system tray on this desktop; the library window is the way in"));
    // Looked for again on every hint the desktop gives, and now and then
    // for desktops that give none, less often the longer none has come.
    m_lookAgain.setSingleShot(true);
    m_lookAgain.setInterval(firstLookAgainMs);
    connect(&m_lookAgain, &QTimer::timeout, this, [this] {
        m_lookAgain.setInterval(std::min(m_lookAgain.interval() * 2, longestLookAgainMs));
        lookForTray();
    });
    connect(&m_host, &TrayHost::mayHaveChanged, this, &TrayIcon::lookForTray);
    m_lookAgain.start();
}

void TrayIcon::lookForTray()
{
    if (m_icon)
        return;
    if (!m_host.isAvailable()) {
        m_lookAgain.start();
        return;
    }
    m_lookAgain.stop();
    disconnect(&m_host, nullptr, this, nullptr);
    Log::info(Log::startup(), QStringLiteral("a system tray appeared; showing the tray icon"));
    show();
    Q_EMIT availableChanged();
}

void TrayIcon::show()
{
    m_icon = new QSystemTrayIcon(glyph(), this);
    m_icon->setToolTip(QStringLiteral("Brisolt"));
    connect(m_icon, &QSystemTrayIcon::activated, &m_controller, [controller = &m_controller](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            controller->openTrayPanel();
    });
    m_icon->show();
}

bool TrayIcon::available() const
{
    return m_icon != nullptr;
}

QPoint TrayIcon::panelPosition(const QSize &panelSize) const
{
    const QRect iconRect = m_icon ? m_icon->geometry() : QRect();
    const QPoint anchor = iconRect.isValid() ? iconRect.center() : QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(anchor);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen->availableGeometry();
    QPoint pos(anchor.x() - panelSize.width() / 2, anchor.y() + 12);
    if (iconRect.isValid() && iconRect.center().y() > area.center().y())
        pos.setY(iconRect.top() - panelSize.height() - 8); // tray at the bottom
    pos.setX(std::clamp(pos.x(), area.left() + 8, std::max(area.left() + 8, area.right() - panelSize.width() - 8)));
    pos.setY(std::clamp(pos.y(), area.top() + 8, std::max(area.top() + 8, area.bottom() - panelSize.height() - 8)));
    return pos;
}

} // namespace brisolt
