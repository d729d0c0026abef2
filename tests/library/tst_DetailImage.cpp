#include "library/DetailImage.h"

#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QPainter>
#include <QtTest>

using namespace brisolt;

namespace {

// As QML makes one: properties first, then completion starts the decode.
std::unique_ptr<DetailImage> showing(const QString &path)
{
    auto image = std::make_unique<DetailImage>();
    image->setSize(QSizeF(200, 200));
    image->setPlaceholderColor(Qt::red);
    static_cast<QQmlParserStatus *>(image.get())->classBegin();
    image->setSource(QUrl::fromLocalFile(path));
    static_cast<QQmlParserStatus *>(image.get())->componentComplete();
    return image;
}

QImage painted(DetailImage &item)
{
    QImage canvas(200, 200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    item.paint(&painter);
    return canvas;
}

} // namespace

class TestDetailImage : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    // 64 megapixels, far past what Qt decodes whole: the sheet shows it
    // scaled down, as the grid's tile does, instead of a grey placeholder.
    void aPictureOfAnySizeShows()
    {
        const QString path = env.writeFile(QStringLiteral("vast.png"), test::flatPng(8000, 8000));
        const auto image = showing(path);
        QTRY_VERIFY_WITH_TIMEOUT(image->status() != DetailImage::Status::Loading, 120000);
        QCOMPARE(image->status(), DetailImage::Status::Ready);
        QCOMPARE(image->aspectRatio(), 1.0);
        const QImage canvas = painted(*image);
        QVERIFY(qGray(canvas.pixel(100, 10)) < 64);   // the dark band on top
        QVERIFY(qGray(canvas.pixel(100, 190)) > 160); // the grey below
    }

    void aFileThatLiesAboutItsSizeFails()
    {
        const QString path = env.writeFile(QStringLiteral("lying.png"), test::pngWithText(0x7ffffff0));
        const auto image = showing(path);
        QTRY_COMPARE_WITH_TIMEOUT(image->status(), DetailImage::Status::Failed, 20000);
        QCOMPARE(painted(*image).pixelColor(100, 100), QColor(Qt::red));
    }
};

QTEST_MAIN(TestDetailImage)
#include "tst_DetailImage.moc"
