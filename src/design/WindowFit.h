#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQmlParserStatus>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QWindow>

class QQuickItem;

namespace brisolt {

// How big a window or sheet opens on the screens people have: the size it
// is designed for where there is room, else as much as the room allows, its
// content scrolling. One rule for every window and sheet, so none opens with
// a control past the screen's edge.
//   QML: WindowFit.fitted(Qt.size(560, 680), Qt.size(parent.width, parent.height), 24)
class WindowFit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Kept free around a framed window before the window manager has said how
    // wide its frame is: a title bar and thin borders, as most desktops draw.
    static constexpr QMargins kFrameEstimate{8, 40, 8, 8};

    using QObject::QObject;

    // The size a window of `frame` margins may have on a screen whose free
    // area (panels and docks left out) is `available`.
    static QSize room(const QRect &available, const QMargins &frame);
    // `wanted`, less where `room` is smaller; never empty.
    static QSize fitted(const QSize &wanted, const QSize &room);
    // Where a window whose frame is `frame` goes so that it lies inside
    // `available`: where it is if it does, else moved in as little as can be
    // (a frame larger than the area keeps its top-left corner in it).
    static QRect placed(const QRect &frame, const QRect &available);

    // A sheet in a window: `wanted`, less where the window (`room`) keeps
    // `margin` free around it.
    Q_INVOKABLE static QSizeF fitted(const QSizeF &wanted, const QSizeF &room, int margin);

    // Where a sheet of `size` goes over `area` (both on the screen): in its
    // middle, unless that lies under `above` (windows kept on top of it);
    // then as near the middle as it can be, inside `area` and `gap` clear of
    // `above`. In the middle when no such place exists.
    static QPoint clearPlace(const QRect &area, const QSize &size, const QRegion &above, int gap);
    // The top-left corner, in `overlay`'s coordinates, of a sheet of `size`
    // laid over it: in its middle and clear of the floating windows above
    // its window (the capture card), which would otherwise hide part of it.
    Q_INVOKABLE static QPointF sheetPlace(QQuickItem *overlay, const QSizeF &size);

    // The frame `window` has, or is likely to get when it has not been
    // shown yet; none for a frameless window.
    static QMargins frameOf(const QWindow &window);
    // Brings `window` inside its screen's free area: its minimum size no
    // larger than the room there, its size no larger either (and no smaller
    // than the minimum), and moved in where it spills over an edge.
    static void keepOnScreen(QWindow &window);
};

// Sizes the window it is declared in: opens it at `preferredSize` where the
// screen has room and smaller where it has not, keeps `minimumSize` (as far
// as the screen allows), and brings the window back inside the screen each
// time it shows and whenever its screen changes, so a size kept from a
// larger screen is shrunk to fit.
//   QML: Window { WindowSizing { preferredSize: Qt.size(880, 900); minimumSize: Qt.size(800, 800) } }
class WindowSizing : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    // In whole pixels; QML's sizes come as real numbers.
    Q_PROPERTY(QSizeF preferredSize READ preferredSize WRITE setPreferredSize NOTIFY preferredSizeChanged)
    Q_PROPERTY(QSizeF minimumSize READ minimumSize WRITE setMinimumSize NOTIFY minimumSizeChanged)

public:
    explicit WindowSizing(QObject *parent = nullptr);

    QSizeF preferredSize() const { return m_preferred; }
    void setPreferredSize(const QSizeF &size);
    QSizeF minimumSize() const { return m_minimum; }
    void setMinimumSize(const QSizeF &size);

    void classBegin() override {}
    void componentComplete() override;

Q_SIGNALS:
    void preferredSizeChanged();
    void minimumSizeChanged();

private:
    void attach(QWindow *window);
    void applyMinimum(bool grow);
    void followScreen(QScreen *screen);

    QPointer<QWindow> m_window;
    QSize m_preferred;
    QSize m_minimum;
    QMetaObject::Connection m_screenConnection;
};

} // namespace brisolt
