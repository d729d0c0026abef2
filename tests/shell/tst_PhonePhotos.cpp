#include "CardFiling.h"
#include "analysis/OCRService.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "backend/AuthService.h"
#include "platform/HeifReader.h"

#include "ImageFixtures.h"
#include "QuickItems.h"
#include "RecordingLogSink.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

using namespace brisolt;
using test::findVisible;
using test::letGoOf;
using test::shownOnTheCard;
using test::statusOf;
using test::visibleTexts;
using test::windowShowing;

namespace {

// Decodes held where they start, until the test lets them go.
struct HeldDecodes {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;

    void pass()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void letGo()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

// Photos as large as cameras take them, with the program's own limits: a
// phone's HEIC at its full resolution and a 200-megapixel camera's JPEG are
// shown on the card and in the detail sheet, and the HEIC's text is read
// when it is filed from the card. A picture refused for its size that is
// also past the file size read says the first of the two reasons, as the
// card does. The program's own watcher, pipeline, route steps, text
// recognition, card, library window and detail sheet.
class TestPhonePhotos : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    test::NewUserProgram user;
    QString folder;
    QString fixtures; // written once, moved into the watched folder as needed

    // Long enough for a sanitized build on two busy cores to read a phone's
    // photo whole, decoded once for the card and again for its text.
    static constexpr std::chrono::milliseconds kRecognitionLimit{400000};

    // All of each photo but a panel near its foot.
    static constexpr QRgb kGround = qRgb(30, 90, 200);
    static constexpr QSize kPhone{8064, 6048};
    static constexpr QSize kCamera{20000, 10000};

    // A phone's photo as phones store it, in tiles of 512, of one colour but
    // for a tile low down with `word` on it.
    static QByteArray phonePhoto(const QString &word)
    {
        QImage ground(512, 512, QImage::Format_RGB32);
        ground.fill(kGround);
        QImage panel(512, 512, QImage::Format_RGB32);
        panel.fill(Qt::white);
        QPainter p(&panel);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(72);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(panel.rect(), Qt::AlignCenter, word);
        p.end();
        const int row = kPhone.height() / 512 - 2;
        return test::heicOfTiles(kPhone, {ground, panel}, [row](int column, int r) { return r == row && column == 4 ? 1 : 0; });
    }

    // A photo's grain over the ground colour: work for the decoder, as a
    // camera's noise is, and the ground colour still where it is drawn.
    static QImage grain(QSize size, quint32 seed)
    {
        QImage image(size, QImage::Format_RGB32);
        QRandomGenerator random(seed);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const int noise = int(random.bounded(41)) - 20;
                line[x] = qRgb(qBound(0, qRed(kGround) + noise, 255), qBound(0, qGreen(kGround) + noise, 255),
                               qBound(0, qBlue(kGround) + noise, 255));
            }
        }
        return image;
    }

    static bool stored(const QString &path)
    {
        const FetchDescriptor byFile(Field(QStringLiteral("fileURL")) == QUrl::fromLocalFile(path));
        return Library::context().fetchCount<Screenshot>(byFile).value_or(0) > 0;
    }

    // A 200-megapixel camera's photo, baseline, of one colour.
    static QByteArray cameraPhoto()
    {
        return test::jpegOfRows(kCamera, [](int, uchar *row) {
            for (int x = 0; x < kCamera.width(); ++x, row += 3)
                row[0] = uchar(qRed(kGround)), row[1] = uchar(qGreen(kGround)), row[2] = uchar(qBlue(kGround));
        });
    }

    void writeFixture(const QString &name, const QByteArray &bytes)
    {
        QVERIFY2(!bytes.isEmpty(), qPrintable(name));
        QFile file(fixtures + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Moved into the watched folder whole, as a file manager moves one.
    void arrives(const QString &name) { QVERIFY(QFile::rename(fixtures + u'/' + name, folder + u'/' + name)); }

    // The card draws the photo, and nowhere says it is too large.
    static void cardDrawsThePhoto(const Screenshot *shot)
    {
        test::cardDrawsColour(shot, kGround);
        if (QTest::currentTestFailed())
            return;
        QQuickWindow *card = windowShowing(QStringLiteral("captureCard0"));
        QVERIFY(card);
        QCOMPARE(visibleTexts(card->contentItem()).filter(QStringLiteral("Too large")), QStringList());
    }

private Q_SLOTS:
    void initTestCase()
    {
        fixtures = env.makeDir(QStringLiteral("fixtures"));
        writeFixture(QStringLiteral("Phone photo.heic"), phonePhoto(QStringLiteral("lighthouse")));
        writeFixture(QStringLiteral("Camera photo.jpg"), cameraPhoto());
        QByteArray single;
        QVERIFY(test::writeHeic(grain({1920, 1440}, 1), {}, 90, &single));
        writeFixture(QStringLiteral("Grainy photo.heic"), single);
        const QList<QImage> tiles{grain({512, 512}, 2), grain({512, 512}, 3), grain({512, 512}, 4)};
        writeFixture(QStringLiteral("Grainy phone photo.heic"),
                     test::heicOfTiles(kPhone, tiles, [](int column, int row) { return (column * 7 + row * 3) % 3; }));
        folder = env.makeDir(QStringLiteral("Brisolt"));
        QVERIFY(user.start(folder, test::messages::classification(QStringLiteral("A photo."), {}, {}, {QStringLiteral("photo")}),
                           kRecognitionLimit));
    }

    // A phone's 48-megapixel HEIC, which libheif decodes whole, and a
    // 200-megapixel camera's JPEG, which the card and the sheet need only
    // scaled down: each on the card and in the sheet, nowhere said to be too
    // large; filed from the card, the HEIC's word is in its stored text.
    void photosAsLargeAsCamerasTakeAreShown_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word"); // none: not filed
        QTest::newRow("phone's heic") << QStringLiteral("Phone photo.heic") << QStringLiteral("lighthouse");
        QTest::newRow("200-megapixel jpeg") << QStringLiteral("Camera photo.jpg") << QString();
    }
    void photosAsLargeAsCamerasTakeAreShown()
    {
        QFETCH(QString, name);
        QFETCH(QString, word);
        arrives(name);
        Screenshot *shot = shownOnTheCard(name);
        QVERIFY(shot);
        const auto done = qScopeGuard([shot] { letGoOf(shot); });
        cardDrawsThePhoto(shot);
        if (QTest::currentTestFailed())
            return;
        if (!word.isEmpty()) {
            // Its reading begins once its picture is decoded: the time the
            // reading is given goes to reading.
            test::RecordingLogSink log;
            auto readingBegun = std::make_shared<std::atomic<int>>(-1);
            HeifReader::setDecodeGate([&log, readingBegun] {
                int first = -1;
                readingBegun->compare_exchange_strong(
                    first, int(log.messages(QStringLiteral("ocr")).filter(QStringLiteral("start name=")).size()));
            });
            const auto noGate = qScopeGuard([] { HeifReader::setDecodeGate({}); });
            QVERIFY(user.fileFromTheCard(name));
            QCOMPARE(readingBegun->load(), 0);
            QCOMPARE(shot->analysisFailure(), std::optional<QString>(QStringLiteral("no-model")));
            QVERIFY2(!shot->ocrCut(), qPrintable(shot->ocrCut().value_or(QString())));
            QVERIFY2(shot->ocrText().contains(word), qPrintable(shot->ocrText()));
        }
        const QUuid id = shot->id();
        letGoOf(shot);
        test::sheetDrawsColour(*user.program, id, kGround);
    }

    // A phone's photo with a photo's grain, as desktops store one (a single
    // picture) and as phones do (tiles): its row comes from its boxes alone,
    // while no decode may start, and the card and the detail sheet show it
    // from one decode, which a sheet opened before it ends waits for.
    void aHeicIsDecodedOnceForItsCardAndSheet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("one picture") << QStringLiteral("Grainy photo.heic");
        QTest::newRow("tiles") << QStringLiteral("Grainy phone photo.heic");
    }
    void aHeicIsDecodedOnceForItsCardAndSheet()
    {
        QFETCH(QString, name);
        auto held = std::make_shared<HeldDecodes>();
        HeifReader::setDecodeGate([held] { held->pass(); });
        const auto letGo = qScopeGuard([held] {
            held->letGo();
            HeifReader::setDecodeGate({});
        });
        const int before = HeifReader::decodesStarted();
        arrives(name);
        QTRY_VERIFY_WITH_TIMEOUT(stored(folder + u'/' + name), 60000);
        QCOMPARE(HeifReader::decodesStarted(), before);
        // Its sheet, opened while the picture is still to come, says it is coming.
        Screenshot *shot = shownOnTheCard(name);
        QVERIFY(shot);
        const auto done = qScopeGuard([shot] { letGoOf(shot); });
        QVERIFY(test::openDetailSheet(*user.program, shot->id()));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = windowShowing(QStringLiteral("detailImageLoading"))));
        QMetaObject::invokeMethod(sheet, "close");
        held->letGo();
        cardDrawsThePhoto(shot);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(HeifReader::decodesStarted(), before + 1);
        const QUuid id = shot->id();
        letGoOf(shot);
        test::sheetDrawsColour(*user.program, id, kGround);
        QCOMPARE(HeifReader::decodesStarted(), before + 1);
    }

    // A page far too long to read whose file is also past the size read:
    // its note says it is too large to show, the reason the card gives and
    // the first the route meets, whichever road the analysis would take.
    void aPictureRefusedForTwoReasonsSaysTheFirst_data()
    {
        QTest::addColumn<bool>("ownKey");
        QTest::newRow("without a model") << false;
        QTest::newRow("with the user's own key") << true;
    }
    void aPictureRefusedForTwoReasonsSaysTheFirst()
    {
        QFETCH(bool, ownKey);
        if (ownKey)
            QVERIFY(QCoro::waitFor(AuthService::shared().setCloudAPIKey(QStringLiteral("sk-test"))).ok);
        const auto noKey = qScopeGuard([ownKey] {
            if (ownKey)
                QCoro::waitFor(AuthService::shared().setCloudAPIKey(QString()));
        });
        const QString name = QStringLiteral("Endless page %1.png").arg(ownKey);
        // Its header claims 1,920 x 80,000; a chunk of its own makes it 21 MiB.
        writeFixture(name,
                     test::pngHeader(1920, 80000) + test::pngChunk("prVt", QByteArray(21 << 20, '\0'))
                         + test::pngChunk("IDAT", QByteArray(16, '\0')) + test::pngChunk("IEND", {}));
        QVERIFY(QFileInfo(fixtures + u'/' + name).size() > OCRService::maxFileSize);
        arrives(name);
        Screenshot *shot = shownOnTheCard(name);
        QVERIFY(shot);
        const auto done = qScopeGuard([shot] { letGoOf(shot); });
        QVERIFY(user.fileFromTheCard(name));
        QCOMPARE(shot->analysisFailure(), std::optional<QString>(QStringLiteral("image-too-large:1920x80000")));
        const QString said = QStringLiteral("Too large to show · 1,920 × 80,000 pixels");
        QQuickWindow *note = nullptr;
        QTRY_VERIFY((note = windowShowing(QStringLiteral("analysisNote"))));
        QTRY_COMPARE(visibleTexts(note->contentItem()).count(said), 2); // where the picture would be, and the note
    }

    void cleanupTestCase() { user.end(); }
};

QTEST_MAIN(TestPhonePhotos)
#include "tst_PhonePhotos.moc"
