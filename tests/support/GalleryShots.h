#pragma once

#include "app/PreferencesService.h"

#include <algorithm>
#include <functional>

#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

namespace brisolt::test {

// The folder `./dev gallery` asks window tests to save their pictures in, or
// empty when they run as tests only.
inline QString galleryFolder()
{
    return qEnvironmentVariable("BRISOLT_GALLERY_OUT");
}

// Whether an image of the window (a picture, a shadow, an icon) is still on its way.
inline bool imagesLoading(const QQuickItem *item)
{
    // Image, BorderImage and AnimatedImage: 2 is their Loading status.
    const QVariant status = item->property("status");
    if (item->isVisible() && item->property("source").isValid() && status.isValid() && status.toInt() == 2)
        return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.cbegin(), children.cend(), [](const QQuickItem *child) { return imagesLoading(child); });
}

// Whether `window` draws a frame within `ms` (after `ask`, which may ask
// for one). On X the frames are swapped on the render thread: a spy there
// could be called on that thread after it is gone from this one, so the
// news comes queued to an object that lives here.
inline bool frameDrawnWithin(QQuickWindow *window, int ms, const std::function<void()> &ask = {})
{
    QObject here;
    bool drawn = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &here, [&drawn] { drawn = true; }, Qt::QueuedConnection);
    if (ask)
        ask();
    return QTest::qWaitFor([&drawn] { return drawn; }, ms);
}

// Waits until `window` shows what it will go on showing: its images are
// there and no transition draws another frame for `quietMs`. A running
// animation draws a frame at every tick, so the quiet is its end.
inline bool waitUntilSettled(QQuickWindow *window, int quietMs = 500, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    const auto loaded = [window] { return !imagesLoading(window->contentItem()); };
    while (!deadline.hasExpired() && QTest::qWaitFor(loaded, int(deadline.remainingTime()))) {
        if (!frameDrawnWithin(window, quietMs) && loaded())
            return true;
    }
    return false;
}

// What shows through a translucent window (the capture card's margins, its
// shadow) in a picture: the plain grey desktop that tools/gallery.sh's
// compositor shows, so a test's picture looks as the program's do.
inline QImage onDesktop(const QImage &grab)
{
    if (!grab.hasAlphaChannel())
        return grab;
    QImage window = grab;
    window.setDevicePixelRatio(1);
    QImage out(window.size(), QImage::Format_RGB32);
    out.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&out);
    painter.drawImage(0, 0, window);
    painter.end();
    out.setDevicePixelRatio(grab.devicePixelRatio());
    return out;
}

// Saves what `window` shows in light and in dark as <name>-light.png and
// <name>-dark.png in `folder`, when one is given; `prepare` runs before each
// picture (to open a tab, say). Leaves the appearance as it found it.
template<typename Prepare>
void saveLightAndDark(QQuickWindow *window, const QString &folder, const QString &name, Prepare prepare)
{
    if (folder.isEmpty() || !window)
        return;
    QDir().mkpath(folder);
    PreferencesService &prefs = PreferencesService::shared();
    const auto appearance = prefs.appearance();
    for (const bool dark : {false, true}) {
        prefs.setAppearance(dark ? PreferencesService::Appearance::Dark : PreferencesService::Appearance::Light);
        prepare();
        waitUntilSettled(window);
        onDesktop(window->grabWindow()).save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dark ? "dark" : "light"));
    }
    prefs.setAppearance(appearance);
}

inline void saveLightAndDark(QQuickWindow *window, const QString &folder, const QString &name)
{
    saveLightAndDark(window, folder, name, [] {});
}

template<typename Prepare>
void saveGalleryShots(QQuickWindow *window, const QString &name, Prepare prepare)
{
    saveLightAndDark(window, galleryFolder(), name, prepare);
}

} // namespace brisolt::test
