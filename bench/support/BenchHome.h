#pragma once

// What the benches that run the program's own composition share: a
// throw-away home with a watched folder, and screenshots to drop into it.
#include "platform/UserDefaults.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>

namespace brisolt::bench {

// Set before anything reads a home: the program's folders under a temporary
// one, the watched folder "Brisolt" in it, onboarding done, analytics off.
struct BenchHome {
    QTemporaryDir dir;
    QString folder;

    BenchHome()
    {
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + "/.config"));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + "/.local/share"));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path() + "/.cache"));
        folder = dir.path() + QStringLiteral("/Brisolt");
        QDir().mkpath(folder);
        UserDefaults d(defaultsPath());
        d.setData(QStringLiteral("brisolt.watchedFolderBookmark"), folder.toUtf8());
        d.setBool(QStringLiteral("brisolt.hasCompletedOnboarding"), true);
        d.setBool(QStringLiteral("brisolt.analyticsOptedIn"), false);
    }
    QString defaultsPath() const { return dir.path() + QStringLiteral("/.config/brisolt/defaults.json"); }
};

// Something like a screen: panels, lines of text, a gradient; it compresses
// as screenshots do rather than as noise, and gives text recognition work.
inline QByteArray screenshotPng(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 60, 240));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 90, 120));
    p.fillRect(image.rect(), sky);
    p.fillRect(0, 0, width, height / 30, QColor(40, 40, 46));
    QFont font;
    font.setPixelSize(height / 60);
    p.setFont(font);
    for (int panel = 0; panel < 6; ++panel) {
        const QRect r(width / 20 + panel % 3 * width / 3, height / 10 + panel / 3 * height / 2, width / 4, height / 3);
        p.fillRect(r, QColor(250, 250, 252));
        p.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 14; ++line)
            p.drawText(
                r.adjusted(12, 12 + line * font.pixelSize() * 3 / 2, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                QStringLiteral("Invoice %1 · line %2 — total due %3.%4").arg(seed).arg(line).arg(seed * 7 % 900).arg(line * 3 % 100));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace brisolt::bench
