#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

// A screenshot at full size, decoded off the GUI thread (HEIC included),
// fitted to the item keeping its aspect and clipped to rounded corners. A
// picture of more than maxPixels is decoded scaled down to that, so one of any
// size shows (a full-size decode of it would be refused). Until
// it has arrived, and when the file cannot be read, the item is filled with
// the placeholder colour; of one too large to read, `note` says so. `aspectRatio`
// (width / height) is 0 until then.
//   DetailImage { source: model.fileURL; width: parent.width
//                 height: status === DetailImage.Ready ? width / aspectRatio : 400 }
class DetailImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(qreal aspectRatio READ aspectRatio NOTIFY statusChanged)
    Q_PROPERTY(QColor placeholderColor READ placeholderColor WRITE setPlaceholderColor NOTIFY placeholderColorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    // Why the picture is not shown, once it has failed for that reason
    // ("Too large to show · 1,920 × 40,000 pixels"); else empty.
    Q_PROPERTY(QString note READ note NOTIFY statusChanged)
public:
    enum class Status { Loading, Ready, Failed };
    Q_ENUM(Status)

    // Every screen up to 5K at full size; within Qt's decode limit also at
    // eight bytes a pixel (16-bit PNG).
    static constexpr qint64 maxPixels = qint64(1) << 24;

    explicit DetailImage(QQuickItem *parent = nullptr);

    QUrl source() const { return m_source; }
    void setSource(const QUrl &source);
    Status status() const { return m_status; }
    qreal aspectRatio() const;
    QColor placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(const QColor &color);
    qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    QString note() const { return m_note; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();
    void placeholderColorChanged();
    void radiusChanged();

protected:
    void componentComplete() override;

private:
    void load();
    void setImage(const QImage &image, Status status, const QString &note = {});

    QUrl m_source;
    QImage m_image;
    Status m_status = Status::Loading;
    QString m_note;
    QColor m_placeholderColor = Qt::lightGray;
    qreal m_radius = 0;
};

} // namespace brisolt
