#pragma once

#include "app/PreferencesService.h"

#include <QDir>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

namespace brisolt::test {

// The folder `./dev gallery` asks window tests to save their pictures in, or
// empty when they run as tests only.
inline QString galleryFolder()
{
    return qEnvironmentVariable("BRISOLT_GALLERY_OUT");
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
template <typename Prepare>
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
        QTest::qWait(400); // colour transitions and images settle
        onDesktop(window->grabWindow()).save(QStringLiteral("%1/%2-%3.png").arg(folder, name, dark ? "dark" : "light"));
    }
    prefs.setAppearance(appearance);
}

inline void saveLightAndDark(QQuickWindow *window, const QString &folder, const QString &name)
{
    saveLightAndDark(window, folder, name, [] {});
}

template <typename Prepare>
void saveGalleryShots(QQuickWindow *window, const QString &name, Prepare prepare)
{
    saveLightAndDark(window, galleryFolder(), name, prepare);
}

} // namespace brisolt::test
