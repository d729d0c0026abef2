#pragma once

#include "GalleryShots.h"
#include "design/DotGridBackground.h"
#include "platform/Date.h"

#include <QDeadlineTimer>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>

namespace brisolt::test {

// How the texts of a window read as the window draws them: each text's own
// colour (with the opacity of it and all that holds it) against what the
// window's picture shows under it. A token pair can look right while a
// label is drawn in another colour, or over a shadow or a picture; this
// sees both.
namespace drawn {

inline double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double v = value / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline QRgb over(const QColor &top, double opacity, QRgb below)
{
    const double a = top.alphaF() * opacity;
    const auto mix = [a](int up, int down) { return int(std::lround(up * a + down * (1 - a))); };
    return qRgb(mix(top.red(), qRed(below)), mix(top.green(), qGreen(below)), mix(top.blue(), qBlue(below)));
}

// WCAG's large text: 24 px, or 18.66 px and bold.
inline bool large(const QFont &font)
{
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return pixels >= 24 || (pixels >= 18.66 && font.weight() >= QFont::Bold);
}

// The colour most of `box` shows: the box of a text is mostly the ground
// it is drawn on, the glyphs' own pixels (and their smoothed edges) spread
// over many tones. Near tones count together, and their mean is the ground.
inline std::optional<QRgb> ground(const QImage &picture, const QRect &box)
{
    QHash<QRgb, QList<QRgb>> buckets;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            buckets[qRgb(qRed(pixel) >> 3, qGreen(pixel) >> 3, qBlue(pixel) >> 3)].append(pixel);
        }
    }
    const QList<QRgb> *most = nullptr;
    for (const QList<QRgb> &bucket : std::as_const(buckets)) {
        if (!most || bucket.size() > most->size())
            most = &bucket;
    }
    if (!most)
        return std::nullopt;
    qint64 r = 0, g = 0, b = 0;
    for (const QRgb pixel : *most) {
        r += qRed(pixel);
        g += qGreen(pixel);
        b += qBlue(pixel);
    }
    const qint64 n = most->size();
    return qRgb(int(r / n), int(g / n), int(b / n));
}

// Holds every breathing dot field under `item` at one moment (`at`, in
// seconds since 2001): it draws a frame at every tick otherwise, and its
// window never comes to rest.
inline void holdStill(QQuickItem *item, double at)
{
    if (auto *field = qobject_cast<DotGridBackground *>(item))
        field->setTimeSource([at] { return at; });
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        holdStill(child, at);
}

// The colours of every text under `item`, in the order they are walked.
inline QList<QVariant> textColours(QQuickItem *item)
{
    QList<QVariant> colours;
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        colours << item->property("color");
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        colours << textColours(child);
    return colours;
}

// Waits until no frame has come for a while and the texts' colours are as
// they were before that wait. A busy machine can draw no frame for longer
// than the wait in the middle of a colour's change (a scheme just switched,
// each row's colour following through a Behavior): the texts would be
// measured in a colour that is neither scheme's.
inline bool waitUntilColoursRest(QQuickWindow *window, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    QList<QVariant> before = textColours(window->contentItem());
    while (waitUntilSettled(window, 500, int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        QList<QVariant> now = textColours(window->contentItem());
        if (now == before)
            return true;
        if (deadline.hasExpired())
            return false;
        before = std::move(now);
    }
    return false;
}

} // namespace drawn

// Every text `window` shows now that reads below 4.5:1 (3:1 when large) on
// what the window shows under it (texts of controls that are off aside), one line each: the text, its ratio, its
// colour and the ground's. Waits for the window to come to rest first, and
// says so when it does not.
inline QStringList illegibleTexts(QQuickWindow *window)
{
    drawn::holdStill(window->contentItem(), Date::now().secondsSinceReferenceDate);
    QStringList found;
    if (!drawn::waitUntilColoursRest(window))
        found << QStringLiteral("the window never came to rest: read as it stood");
    const auto picture = [window] { return onDesktop(window->grabWindow()).convertToFormat(QImage::Format_RGB32); };
    const QImage image = picture();
    const double scale = image.devicePixelRatio();
    const QRect pictureRect = image.rect();
    // A text another item covers is not what a user reads there: drawn in
    // a colour far from its ground, it leaves the window's pixels as they
    // were. A text drawn in its ground's very colour changes none of them
    // either, yet is there to be read, and would show in any other colour.
    const auto shows = [&](QQuickItem *item, const QRect &box, QRgb under) {
        const QVariant was = item->property("color");
        const QColor probe = drawn::luminance(under) > 0.18 ? Qt::black : Qt::white;
        // Through a Behavior, a colour comes in steps; one that never gets
        // there is read as it stands.
        const auto paint = [item](const QVariant &colour) {
            item->setProperty("color", colour);
            static_cast<void>(QTest::qWaitFor([&] { return item->property("color") == colour; }, 5000));
        };
        paint(probe);
        const QImage probed = picture();
        paint(was);
        return probed.copy(box) != image.copy(box);
    };
    // Every text is first measured as the picture shows it, with no event
    // let through in between: a probe lets the window go on (a countdown
    // ticking, a text rolling in), and what it changes is not in the picture.
    struct Faint {
        QPointer<QQuickItem> item;
        QRect box;
        QRgb under;
        QString line;
    };
    QList<Faint> faint;
    std::function<void(QQuickItem *, double, QRectF)> walk = [&](QQuickItem *item, double opacity, QRectF clip) {
        if (!item || !item->isVisible())
            return;
        opacity *= item->opacity();
        if (opacity < 0.01)
            return;
        if (item->clip())
            clip &= item->mapRectToScene(QRectF(QPointF(0, 0), item->size()));
        const QString text = item->property("text").toString().trimmed();
        const QColor colour = item->property("color").value<QColor>();
        const bool isText = item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit");
        // A control that is off says so by fading, as WCAG allows it to.
        if (isText && item->isEnabled() && !text.isEmpty() && colour.isValid() && colour.alpha() > 0) {
            const QRectF drawnRect = item->mapRectToScene(item->boundingRect()) & clip;
            const QRect box = QRectF(drawnRect.topLeft() * scale, drawnRect.size() * scale).toAlignedRect() & pictureRect;
            if (box.width() >= 2 && box.height() >= 2) {
                const QRgb under = *drawn::ground(image, box);
                const QRgb ink = drawn::over(colour, opacity, under);
                const double needed = drawn::large(item->property("font").value<QFont>()) ? 3.0 : 4.5;
                const double ratio = drawn::contrast(ink, under);
                if (ratio < needed) {
                    faint.append({item, box, under,
                                  QStringLiteral("\"%1\" %2:1 (needs %3): %4 on %5")
                                      .arg(text.left(60), QString::number(ratio, 'f', 2), QString::number(needed), QColor(ink).name(),
                                           QColor(under).name())});
                }
            }
        }
        const QList<QQuickItem *> children = item->childItems();
        for (QQuickItem *child : children)
            walk(child, opacity, clip);
    };
    // Under a modal sheet the window is dimmed and takes no input: what
    // is read then is the sheet.
    const QRectF whole(QPointF(0, 0), window->size());
    QList<QQuickItem *> roots{window->contentItem()};
    for (QQuickItem *overlay : window->contentItem()->childItems()) {
        if (!overlay->inherits("QQuickOverlay"))
            continue;
        const QList<QQuickItem *> layers = overlay->childItems();
        const bool dimmed = std::any_of(layers.cbegin(), layers.cend(), [overlay](QQuickItem *layer) {
            return layer->isVisible() && !layer->inherits("QQuickPopupItem") && layer->size() == overlay->size();
        });
        if (dimmed) {
            roots.clear();
            std::copy_if(layers.cbegin(), layers.cend(), std::back_inserter(roots),
                         [](QQuickItem *layer) { return layer->inherits("QQuickPopupItem"); });
        }
    }
    for (QQuickItem *root : std::as_const(roots))
        walk(root, 1.0, whole);
    for (const Faint &text : std::as_const(faint)) {
        if (text.item && shows(text.item, text.box, text.under))
            found << text.line;
    }
    found.removeDuplicates();
    return found;
}

// The same in light and in dark, each line led by its scheme; the
// appearance is left dark.
inline QStringList illegibleTextsInLightAndDark(QQuickWindow *window)
{
    QStringList found;
    for (const bool dark : {false, true}) {
        PreferencesService::shared().setAppearance(dark ? PreferencesService::Appearance::Dark : PreferencesService::Appearance::Light);
        for (const QString &text : illegibleTexts(window))
            found << QLatin1String(dark ? "dark: " : "light: ") + text;
    }
    return found;
}

} // namespace brisolt::test
