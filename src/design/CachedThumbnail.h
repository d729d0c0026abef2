#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>

namespace brisolt {

class ScreenshotThumbnailCache;

// One screenshot through the thumbnail cache: the cached image at once, else
// a placeholder while it is decoded off the GUI thread, or the "photo" symbol
// when the file cannot be read. A picture too large to read is not drawn
// either: `note` then says so, for the view to show in words. It always shows the image of its current
// `url`: a change of url starts over, and a decode for an older url that
// finishes late is dropped.
//   CachedThumbnail { url: model.fileURL; anchors.fill: parent }
class CachedThumbnail : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QColor placeholderColor READ placeholderColor WRITE setPlaceholderColor NOTIFY placeholderColorChanged)
    Q_PROPERTY(QColor symbolColor READ symbolColor WRITE setSymbolColor NOTIFY symbolColorChanged)
    // Corners of this radius are left transparent.
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Fit shows the whole picture inside the frame; Crop fills the frame and
    // cuts what overflows, as a tile does.
    Q_PROPERTY(Fill fill READ fill WRITE setFill NOTIFY fillChanged)
    // Why the picture is not shown, once its decode has failed for that
    // reason ("Too large to show · 1,920 × 40,000 pixels"); else empty.
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)
    enum class Fill { Fit, Crop };
    Q_ENUM(Fill)

    explicit CachedThumbnail(QQuickItem *parent = nullptr);

    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url);
    Status status() const;
    QImage image() const { return m_image; }
    QColor placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const QColor &color);
    QColor symbolColor() const { return m_symbolColor; }
    void setSymbolColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    Fill fill() const { return m_fill; }
    void setFill(Fill fill);
    QString note() const { return m_note; }

    // Tests use a cache of their own; the default is the shared one.
    void setCache(ScreenshotThumbnailCache *cache) { m_cache = cache; }

    // Makes the thumbnail when none is shown yet.
    void load();

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void urlChanged();
    void statusChanged();
    void placeholderColorChanged();
    void symbolColorChanged();
    void radiusChanged();
    void fillChanged();
    void noteChanged();

protected:
    void componentComplete() override;

private:
    void setState(const QImage &image, bool failed);
    void setNote(const QString &note);
    // After a failed decode: whether the picture was refused, and why.
    void askWhyNotShown();

    ScreenshotThumbnailCache *m_cache;
    QUrl m_url;
    QImage m_image;
    bool m_failed = false;
    QColor m_placeholderColor;
    QColor m_symbolColor;
    qreal m_radius = 0;
    Fill m_fill = Fill::Fit;
    QString m_note;
};

} // namespace brisolt
