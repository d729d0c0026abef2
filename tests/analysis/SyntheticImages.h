#pragma once

#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>

// Screens drawn at test time, so no binary fixture is needed.
namespace brisolt::test {

inline QString saveImage(const QTemporaryDir &dir, const QImage &image, const QString &name)
{
    const QString path = dir.filePath(name);
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A file with an image's name that holds no image.
inline QString notAnImage(const QTemporaryDir &dir)
{
    QFile f(dir.filePath(QStringLiteral("notes.png")));
    if (!f.open(QIODevice::WriteOnly) || f.write("plain words, not an image") < 0)
        qFatal("cannot write %s", qPrintable(f.fileName()));
    return f.fileName();
}

inline QImage textOnWhite(QSize size, const QStringList &lines, int pixelSize = 22)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    int y = pixelSize * 2;
    for (const QString &line : lines) {
        p.drawText(pixelSize, y, line);
        y += pixelSize * 2;
    }
    return img;
}

// The same page as a capture with alpha keeps it: its ink alone, on a
// transparent ground, each pixel as opaque as it is dark.
inline QImage onTransparent(const QImage &onWhite)
{
    QImage ink(onWhite.size(), QImage::Format_ARGB32);
    for (int y = 0; y < ink.height(); ++y) {
        for (int x = 0; x < ink.width(); ++x)
            ink.setPixel(x, y, qRgba(0, 0, 0, 255 - qGray(onWhite.pixel(x, y))));
    }
    return ink;
}

// A picture with no ground of its own, 400×200: dark text on transparent
// pixels at its left, and a band of black at half opacity from x = 300.
inline QImage textOnTransparent()
{
    QImage page = onTransparent(textOnWhite({400, 200}, {QStringLiteral("Receipt 42")}, 40));
    QPainter(&page).fillRect(300, 0, 100, 200, QColor(0, 0, 0, 128));
    return page;
}

// What in `shown` does not show textOnTransparent() as on a white page: its
// ground, its text or its half-opaque band. Empty when all of it does.
inline QString notAsOnWhite(const QImage &shown)
{
    if (shown.size() != QSize(400, 200))
        return QStringLiteral("size %1×%2").arg(shown.width()).arg(shown.height());
    QStringList faults;
    if (const int ground = qGray(shown.pixel(10, 190)); ground < 240)
        faults << QStringLiteral("ground grey %1, not white").arg(ground);
    int darkest = 255;
    for (int y = 40; y < 120; ++y) {
        for (int x = 20; x < 280; ++x)
            darkest = std::min(darkest, qGray(shown.pixel(x, y)));
    }
    if (darkest > 80)
        faults << QStringLiteral("no dark text (darkest grey %1)").arg(darkest);
    if (const int band = qGray(shown.pixel(350, 190)); band < 108 || band > 148)
        faults << QStringLiteral("band grey %1, not mid grey").arg(band);
    return faults.join(QStringLiteral("; "));
}

// A full-page capture: a tall white page with lines of text at its top and
// more far down, nothing between.
inline QImage tallPage(QSize size, const QStringList &top, const QStringList &farDown, int pixelSize = 22)
{
    QImage img = textOnWhite(size, top, pixelSize);
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(QColor(20, 20, 20));
    int y = size.height() - pixelSize * 2 * int(farDown.size() + 1);
    for (const QString &line : farDown) {
        p.drawText(pixelSize, y, line);
        y += pixelSize * 2;
    }
    return img;
}

inline QImage darkCode(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(30, 30, 36));
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(16);
    p.setFont(font);
    const QStringList code = {
        QStringLiteral("import { useState } from 'react';"),
        QStringLiteral("export function Counter({ start }) {"),
        QStringLiteral("  const [count, setCount] = useState(start);"),
        QStringLiteral("  return <button onClick={() => setCount(count + 1)}>"),
        QStringLiteral("    {count}"),
        QStringLiteral("  </button>;"),
        QStringLiteral("}"),
    };
    const QColor colours[] = {QColor(198, 120, 221), QColor(220, 220, 220), QColor(152, 195, 121), QColor(97, 175, 239)};
    int y = 30;
    for (int repeat = 0; y < size.height() - 20; ++repeat) {
        for (int i = 0; i < code.size() && y < size.height() - 20; ++i) {
            p.setPen(colours[(i + repeat) % 4]);
            p.drawText(20, y, code[i]);
            y += 24;
        }
    }
    return img;
}

// How a log viewer draws its lines: the default is a light page in 13 px
// monospace, one line every 16 px, as wide as the screen.
struct LogStyle {
    bool dark = false;
    int pitch = 16;       // pixels from one line's baseline to the next
    int columns = 0;      // characters a line; 0 fills the width
    int markerLine = 101; // the line that carries the marker word
    bool gutter = false;  // a rule down the left edge and a scrollbar, as log viewers draw
};

// A log viewer filling a screen with 13 px monospace lines, each starting with
// its date and line number ("#0001"). The marker line carries `marker`, so a
// reader can be checked for finding one word among thousands.
inline QImage denseLogPage(QSize size, const QString &marker, const LogStyle &style = {})
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(style.dark ? QColor(24, 26, 30) : QColor(250, 250, 250));
    QPainter p(&img);
    const int left = style.gutter ? 24 : 8;
    if (style.gutter) {
        p.fillRect(16, 0, 1, size.height(), style.dark ? QColor(90, 90, 96) : QColor(170, 170, 170));
        p.fillRect(size.width() - 12, 0, 12, size.height(), style.dark ? QColor(60, 62, 68) : QColor(215, 215, 215));
        p.fillRect(size.width() - 10, size.height() / 3, 8, size.height() / 5, QColor(128, 128, 128));
    }
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    p.setFont(font);
    const int columns = style.columns > 0 ? style.columns : (size.width() - left - 16) / 8;
    const QStringList levels = {QStringLiteral("INFO "), QStringLiteral("DEBUG"), QStringLiteral("WARN "), QStringLiteral("ERROR")};
    const QStringList messages = {
        QStringLiteral("request completed path=/api/v2/orders status=200 duration_ms=%1 bytes=%2"),
        QStringLiteral("cache miss for key session:%1 fetching from upstream replica-%2 region=eu-west"),
        QStringLiteral("worker pool resized from %1 to %2 threads after queue depth exceeded threshold"),
        QStringLiteral("retrying connection to database host=db-%1.internal attempt=%2 backoff=250ms"),
    };
    const QColor light[] = {QColor(40, 40, 40), QColor(40, 40, 40), QColor(150, 100, 0), QColor(180, 30, 30)};
    const QColor dark[] = {QColor(210, 210, 210), QColor(160, 170, 180), QColor(230, 190, 90), QColor(240, 110, 100)};
    QRandomGenerator rng(4242);
    int line = 0;
    for (int y = 14; y < size.height() - 4; y += style.pitch, ++line) {
        const int kind = int(rng.bounded(4));
        QString text = QStringLiteral("2026-12-12 21:%1:%2.%3 #%4 %5 [svc-%6] ")
                           .arg(line / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(line % 60, 2, 10, QLatin1Char('0'))
                           .arg(int(rng.bounded(1000)), 3, 10, QLatin1Char('0'))
                           .arg(line + 1, 4, 10, QLatin1Char('0'))
                           .arg(levels[kind])
                           .arg(int(rng.bounded(40)));
        if (line == style.markerLine)
            text += QStringLiteral("tenant=") + marker + QStringLiteral(" quota exceeded ");
        text += messages[kind].arg(int(rng.bounded(900))).arg(int(rng.bounded(90000)));
        while (text.size() < columns)
            text += QStringLiteral(" trace=%1").arg(rng.generate(), 8, 16, QLatin1Char('0'));
        p.setPen(style.dark ? dark[kind] : light[kind]);
        p.drawText(left, y, text.left(columns));
    }
    return img;
}

inline QImage barChart(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(QPen(QColor(60, 60, 60), 2));
    const int left = size.width() / 10;
    const int bottom = size.height() * 9 / 10;
    p.drawLine(left, bottom, size.width() - left, bottom);
    p.drawLine(left, bottom, left, size.height() / 10);
    const int values[] = {40, 75, 55, 90, 30, 65};
    const QColor fills[] = {QColor(66, 133, 244), QColor(219, 68, 55), QColor(244, 180, 0), QColor(15, 157, 88)};
    const int slot = (size.width() - 2 * left) / 6;
    for (int i = 0; i < 6; ++i) {
        const int h = (bottom - size.height() / 10) * values[i] / 100;
        p.fillRect(left + i * slot + slot / 5, bottom - h, slot * 3 / 5, h, fills[i % 4]);
    }
    return img;
}

// Boxes joined by arrows, with a short caption in each: a flow diagram.
inline QImage boxDiagram(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(size.height() / 30);
    p.setFont(font);
    const QStringList captions = {QStringLiteral("Upload"), QStringLiteral("Resize"),  QStringLiteral("Store"),
                                  QStringLiteral("Notify"), QStringLiteral("Archive"), QStringLiteral("Report")};
    const int bw = size.width() / 6;
    const int bh = size.height() / 8;
    QList<QRect> boxes;
    for (int i = 0; i < captions.size(); ++i) {
        const int col = i % 3;
        const int row = i / 3;
        boxes.append(QRect(size.width() / 12 + col * bw * 2, size.height() / 5 + row * bh * 3, bw, bh));
    }
    p.setPen(QPen(QColor(50, 60, 80), 3));
    for (int i = 0; i + 1 < boxes.size(); ++i) {
        const QPoint from = boxes[i].center();
        const QPoint to = boxes[i + 1].center();
        p.drawLine(from, to);
        p.drawEllipse(to, 6, 6);
    }
    for (int i = 0; i < boxes.size(); ++i) {
        p.setBrush(Qt::white);
        p.drawRoundedRect(boxes[i], 12, 12);
        p.drawText(boxes[i], Qt::AlignCenter, captions[i]);
    }
    return img;
}

inline QImage noisyGradient(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(rng->bounded(40)) - 20;
            const int r = 40 + 160 * x / size.width() + n;
            const int g = 90 + 100 * y / size.height() + n;
            const int b = 180 - 120 * x / size.width() + n;
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return img;
}

} // namespace brisolt::test
