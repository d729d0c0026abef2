/*
 * Decodes a screenshot off the GUI thread on a pool of its own, then paints it fitted and clipped
 * to rounded corners. setSource resets the item to Loading and, once the component is complete,
 * calls load; componentComplete makes the first call. Each result passes through setImage, which
 * stores the picture, repaints, and sends statusChanged only when the status or note differs.
 */
#include "library/DetailImage.h"

#include "app/Log.h"
#include "platform/ImageLoader.h"
#include "platform/WorkerPool.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>

namespace brisolt {

namespace {

// Full-size decodes are few and large: one at a time, apart from the thumbnails'.
WorkerPool &decodePool()
{
    static WorkerPool pool("detail decode");
    return pool;
}

struct Decoded {
    QImage image;
    QString note; // why there is none, when it was refused
};

Decoded decode(const QString &path)
{
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_DECODE_PAUSE_MS=n: each decode is said and held n ms
    // before it starts (less when the program ends), so a quit can be
    // placed while one is under way.
    static const int pauseMs = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_DECODE_PAUSE_MS");
    if (pauseMs > 0) {
        Log::info(Log::library(), QStringLiteral("detail decode started"));
        decodePool().rest(pauseMs);
    }
#endif
    // A null image means the decode failed, and only then is the file checked for being too large;
    // that size becomes the note.
    Decoded decoded{ImageLoader::loadWithin(path, DetailImage::maxPixels)};
    if (decoded.image.isNull()) {
        if (const std::optional<QSize> seen = ImageLoader::tooLargeToRead(path))
            decoded.note = ImageLoader::tooLargeText(*seen);
    }
    return decoded;
}

} // namespace

DetailImage::DetailImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void DetailImage::setSource(const QUrl &source)
{
    if (source == m_source)
        return;
    m_source = source;
    // Drops the old picture at once, so it is not painted under the new source while that one
    // decodes.
    setImage({}, Status::Loading);
    Q_EMIT sourceChanged();
    // Before completion the load waits for componentComplete, so a source set among QML
    // declarations decodes once.
    if (isComponentComplete())
        load();
}

void DetailImage::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void DetailImage::load()
{
    // URLs that are not local files are never decoded: an empty one stays Loading, any other is
    // Failed.
    if (!m_source.isLocalFile()) {
        setImage({}, m_source.isEmpty() ? Status::Loading : Status::Failed);
        return;
    }
    const QUrl requested = m_source;
    const QString path = requested.toLocalFile();
    // The watcher is our child: if we go away first, its result goes nowhere.
    auto *watcher = new QFutureWatcher<Decoded>(this);
    connect(watcher, &QFutureWatcher<Decoded>::finished, this, [this, watcher, requested] {
        watcher->deleteLater();
        // A source set meanwhile has started its own load, so this stale result is dropped; the
        // watcher is still deleted.
        if (requested != m_source)
            return;
        const Decoded decoded = watcher->result();
        setImage(decoded.image, decoded.image.isNull() ? Status::Failed : Status::Ready, decoded.note);
    });
    watcher->setFuture(decodePool().run([path] { return decode(path); }));
}

void DetailImage::setImage(const QImage &image, Status status, const QString &note)
{
    m_image = image;
    update();
    // When status and note are unchanged no statusChanged is sent, yet the image is still replaced
    // and repainted.
    if (status != m_status || note != m_note) {
        m_status = status;
        m_note = note;
        Q_EMIT statusChanged();
    }
}

qreal DetailImage::aspectRatio() const
{
    if (m_image.isNull() || m_image.height() == 0)
        return 0;
    return qreal(m_image.width()) / m_image.height();
}

void DetailImage::setPlaceholderColor(const QColor &color)
{
    if (color == m_placeholderColor)
        return;
    m_placeholderColor = color;
    update();
    Q_EMIT placeholderColorChanged();
}

void DetailImage::setRadius(qreal radius)
{
    // qFuzzyCompare fails against zero, so both sides are shifted by one before comparing.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void DetailImage::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    QPainterPath shape;
    shape.addRoundedRect(bounds, m_radius, m_radius);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(shape);
    if (m_image.isNull()) {
        painter->fillRect(bounds, m_placeholderColor);
        return;
    }
    // Fits inside the bounds keeping its aspect, then centres: a 2000×1000 image in a 400×400 item
    // is drawn 400×200 at y 100.
    const QSizeF fitted = QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
    const QRectF target(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
}

} // namespace brisolt
