#include "platform/ImageLoader.h"

#include "ImageFixtures.h"
#include "TestEnvironment.h"

#include <QtTest>

using namespace brisolt;

class TestImageLoader : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void readsEveryFormatWhole_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << QStringLiteral("shot.png");
        QTest::newRow("jpeg") << QStringLiteral("shot.jpg");
        QTest::newRow("tiff") << QStringLiteral("shot.tiff");
        QTest::newRow("heic") << QStringLiteral("shot.heic");
        // Named by habit, not by content.
        QTest::newRow("heic named png") << QStringLiteral("really-heic.png");
    }
    void readsEveryFormatWhole()
    {
        QFETCH(QString, name);
        const QString path = env.path(name);
        const QImage source = test::twoTone(1440, 900);
        if (name.endsWith(u".heic") || name.startsWith(u"really-heic"))
            QVERIFY2(test::writeHeic(source, path), "could not encode a HEIC fixture");
        else
            QVERIFY(source.save(path));

        QCOMPARE(ImageLoader::pixelSize(path), std::optional<QSize>(QSize(1440, 900)));
        const QImage whole = ImageLoader::load(path);
        QCOMPARE(whole.size(), QSize(1440, 900));
        QVERIFY(whole.pixelColor(720, 20).red() > 180 && whole.pixelColor(720, 880).blue() > 180);
        const QImage bounded = ImageLoader::load(path, 1024);
        QCOMPARE(bounded.size(), QSize(1024, 640));
    }

    void smallImagesAreNeverEnlarged()
    {
        const QString path = env.path(QStringLiteral("small.heic"));
        QVERIFY(test::writeHeic(test::twoTone(300, 200), path));
        QCOMPARE(ImageLoader::load(path, 1024).size(), QSize(300, 200));
    }

    void unreadableFilesGiveNothing_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("text") << QByteArray("plain words, not an image");
        // A HEIF header with nothing behind it.
        QTest::newRow("truncated heic") << QByteArray::fromHex("00000018667479706865696300000000");
    }
    void unreadableFilesGiveNothing()
    {
        QFETCH(QByteArray, contents);
        QString path = env.path(QStringLiteral("broken-%1.heic").arg(QTest::currentDataTag()).replace(u' ', u'-'));
        if (!contents.isNull())
            path = env.writeFile(QFileInfo(path).fileName(), contents);
        QVERIFY(ImageLoader::load(path).isNull());
        QCOMPARE(ImageLoader::pixelSize(path), std::nullopt);
        // A folder with an image's name is not an image either.
        QVERIFY(ImageLoader::load(env.home()).isNull());
    }
};

QTEST_MAIN(TestImageLoader)
#include "tst_ImageLoader.moc"
