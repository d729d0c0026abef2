/*
 * Holds an image, a failed flag and a note, and derives the status from them: an image means
 * Ready, else the flag picks Failed or Loading. A new url first takes the cache's synchronous
 * image. When that is null, load() asks the cache for an asynchronous decode. A null result marks
 * failure and then asks the cache why, which may fill the note. Every asynchronous answer is kept
 * only if the url is still the one it was asked for. paint() draws the image, the symbol or a
 * plain fill from this state.
 */
#include "CachedThumbnail.h"

#include "design/Icons.h"
#include "design/ScreenshotThumbnailCache.h"
#include "design/Theme.h"

#include <QFutureWatcher>
#include <QPainter>
#include <QPainterPath>

namespace brisolt {

CachedThumbnail::CachedThumbnail(QQuickItem *parent)
    : QQuickPaintedItem(parent)
    , m_cache(&ScreenshotThumbnailCache::shared())
{
    setAntialiasing(true);
    // The fallback colours come from the theme when none is set, so a palette change must repaint.
    connect(&Theme::shared(), &Theme::paletteChanged, this, [this] { update(); });
}

CachedThumbnail::Status CachedThumbnail::status() const
{
    if (!m_image.isNull())
        return Status::Ready;
    return m_failed ? Status::Failed : Status::Loading;
}

void CachedThumbnail::setState(const QImage &image, bool failed)
{
    // Status is compared rather than the fields, so statusChanged is not emitted for a url change
    // that goes from Loading to Loading.
    const Status before = status();
    m_image = image;
    m_failed = failed;
    update();
    if (status() != before)
        Q_EMIT statusChanged();
}

void CachedThumbnail::setNote(const QString &note)
{
    if (note == m_note)
        return;
    m_note = note;
    update();
    Q_EMIT noteChanged();
}

void CachedThumbnail::askWhyNotShown()
{
    const QUrl requested = m_url;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, requested] {
        watcher->deleteLater();
        // The reason is dropped if the url changed, a later load succeeded, or the future ended
        // without a result.
        if (requested == m_url && m_failed && !watcher->future().isCanceled() && watcher->future().resultCount() > 0)
            setNote(watcher->result());
    });
    watcher->setFuture(m_cache->whyNotShownAsync(requested));
}

void CachedThumbnail::setUrl(const QUrl &url)
{
    if (url == m_url)
        return;
    m_url = url;
    // Cleared before the state, so the old url's reason is never shown beside the new url's
    // status.
    setNote(QString());
    // A cache miss gives a null image here, which means Loading and clears any earlier failure.
    setState(m_cache->cached(url), false);
    Q_EMIT urlChanged();
    // Before completion the load waits for componentComplete(), which calls it once.
    if (isComponentComplete())
        load();
}

void CachedThumbnail::componentComplete()
{
    QQuickPaintedItem::componentComplete();
    load();
}

void CachedThumbnail::load()
{
    // A cache hit needs no decode. An empty url stays Loading and draws the placeholder fill.
    if (!m_image.isNull() || m_url.isEmpty())
        return;
    const QUrl requested = m_url;
    // The watcher is our child: if we go away first, its result goes nowhere.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, requested] {
        watcher->deleteLater();
        if (requested != m_url)
            return;
        const QImage result = watcher->result();
        // A null result is the failure signal; Failed then draws the symbol until a note arrives.
        setState(result, result.isNull());
        if (result.isNull())
            askWhyNotShown();
    });
    watcher->setFuture(m_cache->thumbnailAsync(requested));
}

void CachedThumbnail::setPlaceholderColor(const QColor &color)
{
    if (color == m_placeholderColor)
        return;
    m_placeholderColor = color;
    update();
    Q_EMIT placeholderColorChanged();
}

void CachedThumbnail::setSymbolColor(const QColor &color)
{
    if (color == m_symbolColor)
        return;
    m_symbolColor = color;
    update();
    Q_EMIT symbolColorChanged();
}

void CachedThumbnail::setRadius(qreal radius)
{
    // Adding 1 to both sides lets qFuzzyCompare, which cannot compare against zero, handle radius
    // 0.
    if (qFuzzyCompare(radius + 1, m_radius + 1))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

void CachedThumbnail::setFill(Fill fill)
{
    if (m_fill == fill)
        return;
    m_fill = fill;
    update();
    Q_EMIT fillChanged();
}

void CachedThumbnail::paint(QPainter *painter)
{
    const QRectF bounds(0, 0, width(), height());
    if (m_radius > 0) {
        // Rounding here costs nothing extra; a mask would need an offscreen layer per item.
        QPainterPath shape;
        shape.addRoundedRect(bounds, m_radius, m_radius);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setClipPath(shape);
    }
    if (!m_image.isNull()) {
        // With a 200×100 image in a 100×100 item, Fit gives 100×50 drawn at y 25, and Crop gives
        // 200×100 drawn at x −50. In both cases it is centred.
        QSizeF fitted =
            QSizeF(m_image.size()).scaled(bounds.size(), m_fill == Fill::Crop ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
        const QRectF target(bounds.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(target, m_image);
    } else if (m_failed && m_note.isEmpty()) {
        const QColor color = m_symbolColor.isValid() ? m_symbolColor : Theme::shared().textSecondary();
        // At most 24 pixels, less in a smaller item; a zero-sized item draws nothing.
        const int side = int(qMin<qreal>(24, qMin(width(), height())));
        if (side > 0)
            painter->drawPixmap(QPointF((width() - side) / 2, (height() - side) / 2), Icons::pixmap(QStringLiteral("photo"), side, color));
    } else {
        painter->fillRect(bounds, m_placeholderColor.isValid() ? m_placeholderColor : Theme::shared().quaternaryFill());
    }
}

} // namespace brisolt
