#include "ShadowImages.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <memory>
#include <vector>

namespace brisolt {

namespace {

int clampedRadius(qreal radius)
{
    return std::isfinite(radius) ? qBound(0, int(std::lround(radius)), ShadowImages::maxRadius) : 0;
}

int clampedBlur(qreal blur)
{
    return std::isfinite(blur) ? qBound(0, int(std::lround(blur)), ShadowImages::maxBlur) : 0;
}

// Gaussian blur of the alpha channel, in two passes. The blur of a drop
// shadow is read as twice the standard deviation, as style sheets do.
// Stops between lines once `stopped` says so; the result is then unusable.
void blurAlpha(std::vector<float> &alpha, int w, int h, int blur, const std::function<bool()> &stopped)
{
    if (blur <= 0)
        return;
    const double sigma = blur / 2.0;
    const int reach = int(std::ceil(sigma * 3));
    std::vector<float> kernel(2 * reach + 1);
    float sum = 0;
    for (int i = -reach; i <= reach; ++i)
        sum += kernel[i + reach] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float &k : kernel)
        k /= sum;

    // One pass along rows, one along columns: lines of `length` samples
    // `step` apart, the lines themselves `stride` apart.
    const auto pass = [&](const std::vector<float> &from, std::vector<float> &to, int lines, int length, int stride, int step) {
        for (int line = 0; line < lines; ++line) {
            if (stopped && stopped())
                return;
            const size_t base = size_t(line) * stride;
            for (int at = 0; at < length; ++at) {
                float v = 0;
                for (int i = std::max(-reach, -at); i <= reach && at + i < length; ++i)
                    v += from[base + size_t(at + i) * step] * kernel[i + reach];
                to[base + size_t(at) * step] = v;
            }
        }
    };
    std::vector<float> rows(alpha.size());
    pass(alpha, rows, h, w, w, 1);
    if (stopped && stopped())
        return;
    pass(rows, alpha, w, h, 1, w);
}

class ShadowImageCache {
public:
    QImage find(const QString &id)
    {
        QMutexLocker lock(&m_mutex);
        const QImage *cached = m_images.object(id);
        return cached ? *cached : QImage();
    }

    void insert(const QString &id, const QImage &image)
    {
        QMutexLocker lock(&m_mutex);
        m_images.insert(id, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    }

private:
    QMutex m_mutex;
    QCache<QString, QImage> m_images{4096}; // kilobytes
};

class ShadowImageJob : public QObject, public QRunnable {
    Q_OBJECT
public:
    using Flag = std::shared_ptr<std::atomic<bool>>;
    ShadowImageJob(QString id, std::shared_ptr<ShadowImageCache> cache, Flag cancelled, Flag closing)
        : m_id(std::move(id))
        , m_cache(std::move(cache))
        , m_cancelled(std::move(cancelled))
        , m_closing(std::move(closing))
    {
    }

    void run() override
    {
        const auto stopped = [this] { return m_cancelled->load() || m_closing->load(); };
        QImage image = m_cache->find(m_id);
        if (image.isNull()) {
            image = ShadowImages::renderId(m_id, stopped);
            if (stopped())
                return;
            if (!image.isNull())
                m_cache->insert(m_id, image);
        }
        Q_EMIT done(image);
    }

Q_SIGNALS:
    void done(const QImage &image);

private:
    QString m_id;
    std::shared_ptr<ShadowImageCache> m_cache;
    Flag m_cancelled;
    Flag m_closing;
};

class ShadowImageResponse : public QQuickImageResponse {
    Q_OBJECT
public:
    ShadowImageResponse(const QString &id, const std::shared_ptr<ShadowImageCache> &cache, const ShadowImageJob::Flag &closing,
                        QThreadPool &pool)
    {
        auto *job = new ShadowImageJob(id, cache, m_cancelled, closing);
        // Queued: the image is taken, and finished() told, on this object's thread.
        connect(job, &ShadowImageJob::done, this, &ShadowImageResponse::deliver, Qt::QueuedConnection);
        pool.start(job);
    }

    ~ShadowImageResponse() override { m_cancelled->store(true); }

    QQuickTextureFactory *textureFactory() const override { return QQuickTextureFactory::textureFactoryForImage(m_image); }
    QString errorString() const override { return m_image.isNull() ? QStringLiteral("not a shadow image") : QString(); }
    void cancel() override { m_cancelled->store(true); }

private:
    void deliver(const QImage &image)
    {
        m_image = image;
        Q_EMIT finished();
    }

    ShadowImageJob::Flag m_cancelled = std::make_shared<std::atomic<bool>>(false);
    QImage m_image;
};

// Blurring a large shadow takes long enough to hold up the windows (and a
// quit asked for while they load), so images are made on threads of their
// own and the QML shows each once it is there. A request the engine gives up
// on, as it does when it is torn down, stops at the next line of the blur.
class ShadowImageProvider : public QQuickAsyncImageProvider {
public:
    ShadowImageProvider() { m_pool.setObjectName(QStringLiteral("shadow images")); }
    // The engine goes: every job still out stops at its next line.
    ~ShadowImageProvider() override
    {
        m_closing->store(true);
        m_pool.waitForDone();
    }

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &) override
    {
        return new ShadowImageResponse(id, m_cache, m_closing, m_pool);
    }

private:
    std::shared_ptr<ShadowImageCache> m_cache = std::make_shared<ShadowImageCache>();
    ShadowImageJob::Flag m_closing = std::make_shared<std::atomic<bool>>(false);
    QThreadPool m_pool;
};

} // namespace

ShadowImages::ShadowImages(QQmlEngine *engine)
{
    // Qt Quick settles which renderer draws the windows the first time it is
    // asked, and not under a lock. Its image thread asks as it takes a shadow
    // from the provider; a first window made on this thread at that moment
    // could find no renderer settled yet and fall back to OpenGL, which
    // aborts the program where there is none. Asked here first, on this
    // thread, before any shadow can be requested.
    delete QQuickTextureFactory::textureFactoryForImage(QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
    // One provider per engine, installed by the first QML that asks for a shadow.
    if (engine && !engine->imageProvider(QLatin1String(providerId)))
        engine->addImageProvider(QLatin1String(providerId), new ShadowImageProvider);
}

ShadowImages *ShadowImages::create(QQmlEngine *engine, QJSEngine *)
{
    return new ShadowImages(engine);
}

int ShadowImages::extentFor(qreal blur)
{
    return int(std::ceil(clampedBlur(blur) * 1.5));
}

int ShadowImages::borderFor(qreal radius, qreal blur)
{
    // From the outer edge: the blur outside the shape, the corner, and the
    // blur reaching inside; past that the shadow is flat and can stretch.
    return 2 * extentFor(blur) + clampedRadius(radius) + 1;
}

QUrl ShadowImages::sourceFor(qreal radius, qreal blur, const QColor &color)
{
    return QUrl(QStringLiteral("image://%1/%2/%3/%4")
                    .arg(QLatin1String(providerId))
                    .arg(clampedRadius(radius))
                    .arg(clampedBlur(blur))
                    .arg(color.rgba(), 8, 16, QLatin1Char('0')));
}

bool ShadowImages::stretchesFor(qreal width, qreal height, qreal radius, qreal blur)
{
    const int middle = 2 * (borderFor(radius, blur) - extentFor(blur));
    return width >= middle && height >= middle;
}

QUrl ShadowImages::exactSourceFor(qreal width, qreal height, qreal radius, qreal blur, const QColor &color)
{
    const auto side = [](qreal v) { return std::isfinite(v) ? qBound(1, int(std::ceil(v)), int(maxSide)) : 1; };
    return QUrl(sourceFor(radius, blur, color).toString() + QStringLiteral("/%1x%2").arg(side(width)).arg(side(height)));
}

QImage ShadowImages::render(int radius, int blur, const QColor &color, QSize caster, const std::function<bool()> &stopped)
{
    radius = qBound(0, radius, int(maxRadius));
    blur = qBound(0, blur, int(maxBlur));
    const int reach = extentFor(blur);
    const int square = 2 * borderFor(radius, blur) + 1;
    const QSize size = caster.isValid() ? caster.boundedTo(QSize(maxSide, maxSide)) + QSize(2 * reach, 2 * reach) : QSize(square, square);
    const int w = size.width(), h = size.height();

    QImage shape(size, QImage::Format_Alpha8);
    shape.fill(0);
    {
        QPainter painter(&shape);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        const QRectF body(reach, reach, w - 2 * reach, h - 2 * reach);
        const qreal r = qMin<qreal>(radius, qMin(body.width(), body.height()) / 2);
        painter.drawRoundedRect(body, r, r);
    }
    std::vector<float> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const uchar *line = shape.constScanLine(y);
        for (int x = 0; x < w; ++x)
            alpha[y * w + x] = line[x] / 255.0f;
    }
    blurAlpha(alpha, w, h, blur, stopped);
    if (stopped && stopped())
        return {};

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const QColor rgb = color.toRgb();
    for (int y = 0; y < h; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const float a = qBound(0.0f, alpha[y * w + x], 1.0f) * float(rgb.alphaF());
            line[x] = qPremultiply(qRgba(rgb.red(), rgb.green(), rgb.blue(), int(std::lround(a * 255))));
        }
    }
    return image;
}

QImage ShadowImages::renderId(const QString &id, const std::function<bool()> &stopped)
{
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() != 3 && parts.size() != 4)
        return {};
    QSize caster;
    if (parts.size() == 4) {
        const QStringList wh = parts[3].split(QLatin1Char('x'));
        bool okW = false, okH = false;
        caster = wh.size() == 2 ? QSize(wh[0].toInt(&okW), wh[1].toInt(&okH)) : QSize();
        if (!okW || !okH || caster.width() < 1 || caster.height() < 1 || caster.width() > maxSide || caster.height() > maxSide)
            return {};
    }
    bool okRadius = false, okBlur = false, okColor = false;
    const int radius = parts[0].toInt(&okRadius);
    const int blur = parts[1].toInt(&okBlur);
    const uint argb = parts[2].toUInt(&okColor, 16);
    if (!okRadius || !okBlur || !okColor || parts[2].size() != 8 || radius < 0 || blur < 0 || radius > maxRadius || blur > maxBlur)
        return {};
    return render(radius, blur, QColor::fromRgba(argb), caster, stopped);
}

} // namespace brisolt

#include "ShadowImages.moc"
