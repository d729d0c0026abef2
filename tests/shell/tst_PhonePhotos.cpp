#include "CardFiling.h"
#include "analysis/OCRService.h"
#include "backend/AuthService.h"

#include "ImageFixtures.h"
#include "QuickItems.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QCoroTask>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

using namespace brisolt;
using test::findVisible;
using test::letGoOf;
using test::shownOnTheCard;
using test::statusOf;
using test::visibleTexts;
using test::windowShowing;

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
            QVERIFY(user.fileFromTheCard(name));
            QCOMPARE(shot->analysisFailure(), std::optional<QString>(QStringLiteral("no-model")));
            QVERIFY2(!shot->ocrCut(), qPrintable(shot->ocrCut().value_or(QString())));
            QVERIFY2(shot->ocrText().contains(word), qPrintable(shot->ocrText()));
        }
        const QUuid id = shot->id();
        letGoOf(shot);
        test::sheetDrawsColour(*user.program, id, kGround);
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
