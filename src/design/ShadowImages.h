#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

// Drop shadows as 9-patch images: a rounded rectangle blurred once per
// corner radius, blur and colour, then stretched over any size by a
// BorderImage. Unlike stacked translucent shapes this has no bands, and
// unlike a shader effect every scene-graph renderer draws it.
//   BorderImage { source: ShadowImages.source(radius, blur, color)
//                 border { left: b; top: b; right: b; bottom: b } }   b = ShadowImages.border(radius, blur)
// SoftShadow does this for any caster.
class ShadowImages : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr const char *providerId = "brisolt-shadow";
    // Larger values are clamped: nothing here needs them, and they bound the
    // size of the image a URL can ask for.
    static constexpr int maxRadius = 128;
    static constexpr int maxBlur = 128;
    static constexpr int maxSide = 2048;

    // Qt 6.4 builds a default-constructible singleton without calling
    // create(), so the engine is a constructor argument.
    explicit ShadowImages(QQmlEngine *engine);
    static ShadowImages *create(QQmlEngine *engine, QJSEngine *);

    // How far the blur reaches beyond the caster's edge.
    static int extentFor(qreal blur);
    // The 9-patch border: the image's corners are this big.
    static int borderFor(qreal radius, qreal blur);
    static QUrl sourceFor(qreal radius, qreal blur, const QColor &color);
    // Whether a caster of this size is large enough for the stretched image;
    // smaller ones take a whole image of their own size (exactSourceFor()).
    static bool stretchesFor(qreal width, qreal height, qreal radius, qreal blur);
    static QUrl exactSourceFor(qreal width, qreal height, qreal radius, qreal blur, const QColor &color);

    // The same for QML. They are members, not static, so that using them
    // makes the singleton, which installs the image provider in the engine.
    Q_INVOKABLE int extent(qreal blur) const { return extentFor(blur); }
    Q_INVOKABLE int border(qreal radius, qreal blur) const { return borderFor(radius, blur); }
    Q_INVOKABLE QUrl source(qreal radius, qreal blur, const QColor &color) const { return sourceFor(radius, blur, color); }
    Q_INVOKABLE bool stretches(qreal width, qreal height, qreal radius, qreal blur) const
    {
        return stretchesFor(width, height, radius, blur);
    }
    Q_INVOKABLE QUrl exactSource(qreal width, qreal height, qreal radius, qreal blur, const QColor &color) const
    {
        return exactSourceFor(width, height, radius, blur, color);
    }

    // The image behind source(): (2 * border + 1) pixels square, or with a
    // caster size the caster grown by extent() on every side; the caster's
    // shape starts extent() pixels in from each edge. Null once `stopped`
    // says so.
    static QImage render(int radius, int blur, const QColor &color, QSize caster = {}, const std::function<bool()> &stopped = {});
    // The inverse of source()'s id; an id that is not one gives a null image.
    static QImage renderId(const QString &id, const std::function<bool()> &stopped = {});
};

} // namespace brisolt
