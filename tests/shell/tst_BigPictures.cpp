#include "CardFiling.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "backend/AuthService.h"
#include "design/CachedThumbnail.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/DetailImage.h"
#include "library/LibrarySearchService.h"
#include "library/SidebarSelection.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "DrawnTexts.h"
#include "ImageFixtures.h"
#include "QuickItems.h"
#include "RecordingLogSink.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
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

// Full-page captures far taller than a screen, and a picture that cannot be
// read, each filed from the card by a new user (no API key, no local model),
// and pictures too large to read, which say so.
// The words far down the page are found by the library's search; the broken
// picture is filed saying it could not be read. The program's own watcher,
// pipeline, route steps, text recognition, card, search and library window.
// Qt's decode limit is lowered so that a small page is past it, as a
// 1920x20000 capture is past the real one.
class TestBigPictures : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    test::NewUserProgram user;
    QString folder;

    // Long enough for a sanitized build on two busy cores to read every page
    // here whole (the longest took 160 s so).
    static constexpr std::chrono::milliseconds kRecognitionLimit{400000};

    // Across a page from a twentieth of its height down to a quarter.
    static constexpr QRgb kBand = qRgb(30, 90, 200);

    // A page of text lines at its top and one far down, with a band of
    // colour across it in between.
    static QImage page(QSize size, const QString &farDown)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(0, size.height() / 20, size.width(), size.height() / 5, QColor::fromRgb(kBand));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(QColor(20, 20, 20));
        p.drawText(24, 48, QStringLiteral("Account statement for December"));
        p.drawText(24, size.height() - 120, farDown);
        return image;
    }

    static void writePage(const QString &path, const QImage &page)
    {
        QImageWriter writer(path);
        if (path.endsWith(u".tiff"))
            writer.setCompression(1); // LZW, as image editors save one
        QVERIFY2(writer.write(page), qPrintable(writer.errorString()));
    }

    // A long page captured whole on a screen at twice its size, as a browser
    // saves one: white, with a narrow band across it where drawsTheBand
    // looks, and each of `lines` drawn in dark from its top row down.
    // Written a row at a time.
    static QByteArray tallPage(QSize size, const QList<std::pair<int, QString>> &lines)
    {
        QList<std::pair<int, QImage>> drawn;
        for (const auto &[top, text] : lines) {
            QImage strip(size.width(), 64, QImage::Format_RGB888);
            strip.fill(Qt::white);
            QPainter p(&strip);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(40);
            p.setFont(font);
            p.setPen(QColor(20, 20, 20));
            p.drawText(48, 46, text);
            drawn.append({top, strip});
        }
        const qsizetype bytes = qsizetype(size.width()) * 3;
        const QByteArray white(bytes, char(0xff));
        QByteArray band;
        for (int x = 0; x < size.width(); ++x)
            band.append(char(qRed(kBand))).append(char(qGreen(kBand))).append(char(qBlue(kBand)));
        const int bandTop = size.height() / 10;
        const int bandEnd = bandTop + size.height() / 25;
        return test::pngOfRows(size.width(), size.height(), test::PngColours::rgb, [&](quint32 row, uchar *out) {
            const int y = int(row);
            for (const auto &[top, strip] : std::as_const(drawn)) {
                if (y >= top && y < top + strip.height()) {
                    std::memcpy(out, strip.constScanLine(y - top), size_t(bytes));
                    return;
                }
            }
            std::memcpy(out, (y >= bandTop && y < bandEnd ? band : white).constData(), size_t(bytes));
        });
    }

    void writeBytes(const QString &name, const QByteArray &bytes)
    {
        QFile file(folder + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Whether a window shows `said`, and reads it in light and dark alike.
    static QString saysLegibly(QQuickWindow *window, const QString &said)
    {
        if (!window || !visibleTexts(window->contentItem()).contains(said))
            return QStringLiteral("not shown");
        const QStringList illegible = test::illegibleTextsInLightAndDark(window).filter(said.left(17));
        return illegible.join(u'\n');
    }

private Q_SLOTS:
    void initTestCase()
    {
        QImageReader::setAllocationLimit(16); // about four million pixels
        folder = env.makeDir(QStringLiteral("Brisolt"));
        QVERIFY(user.start(folder,
                           test::messages::classification(QStringLiteral("A bank statement."), {}, {}, {QStringLiteral("statement")}),
                           kRecognitionLimit));
    }

    // A PNG, and an LZW TIFF as image editors save one.
    void wordsFarDownAFullPageAreFound_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word");
        QTest::newRow("png") << QStringLiteral("Full page.png") << QStringLiteral("zanzibar");
        QTest::newRow("lzw tiff") << QStringLiteral("Full page.tiff") << QStringLiteral("marmalade");
    }
    void wordsFarDownAFullPageAreFound()
    {
        QFETCH(QString, name);
        QFETCH(QString, word);
        const QImage tall = page({1000, 6000}, QStringLiteral("Refund %1 approved").arg(word));
        QVERIFY(qint64(tall.width()) * tall.height() * 4 > qint64(QImageReader::allocationLimit()) * 1024 * 1024);
        writePage(folder + u'/' + name, tall);
        Screenshot *shot = user.fileFromTheCard(name);
        QVERIFY(shot);
        QVERIFY2(shot->ocrText().contains(word), qPrintable(shot->ocrText()));
        const QUuid id = shot->id();
        CaptureHUDController::shared().view()->noteDoneTapped();

        // Only the page's own text holds the word.
        const auto found = QCoro::waitFor(LibrarySearchService::shared().ranked(word, SidebarSelection::all(), {}));
        QCOMPARE(found.value_or(QList<QUuid>{}), QList<QUuid>{id});
    }

    // With the user's own key: the card shows the page, the model is sent
    // it, and the detail sheet shows it, each scaled down from a read that
    // never holds it whole.
    void aFullPageIsShownAndSentToTheModel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << QStringLiteral("Sent page.png");
        QTest::newRow("lzw tiff") << QStringLiteral("Sent page.tiff");
    }
    void aFullPageIsShownAndSentToTheModel()
    {
        QFETCH(QString, name);
        user.model.requests.clear();
        // Typed into the settings, as a user does.
        QVERIFY(QCoro::waitFor(AuthService::shared().setCloudAPIKey(QStringLiteral("sk-test"))).ok);
        const auto noKey = qScopeGuard([] { QCoro::waitFor(AuthService::shared().setCloudAPIKey(QString())); });

        const QImage tall = page({1000, 6000}, QStringLiteral("Closing balance"));
        writePage(folder + u'/' + name, tall);
        Screenshot *shot = shownOnTheCard(name);
        QVERIFY(shot);
        test::cardDrawsColour(shot, kBand);
        if (QTest::currentTestFailed())
            return;

        const QUuid id = shot->id();
        CaptureHUDController::shared().view()->routeTapped(uuidString(user.work.id));
        QTRY_VERIFY_WITH_TIMEOUT(!shot->aiDescription().isEmpty() || shot->analysisFailure(), 120000);
        QCOMPARE(shot->analysisFailure(), std::nullopt);
        QCOMPARE(shot->aiDescription(), QStringLiteral("A bank statement."));
        QCOMPARE(user.model.requests.size(), 1);
        const QJsonArray content = user.model.requests.first()
                                       .json()
                                       .value(QStringLiteral("messages"))
                                       .toArray()
                                       .first()
                                       .toObject()
                                       .value(QStringLiteral("content"))
                                       .toArray();
        const QJsonObject source = content.first().toObject().value(QStringLiteral("source")).toObject();
        const QImage sent = QImage::fromData(QByteArray::fromBase64(source.value(QStringLiteral("data")).toString().toLatin1()));
        QCOMPARE(sent.size(), QSize(1000, 6000).scaled(1024, 1024, Qt::KeepAspectRatio));
        const QRgb seen = sent.pixel(sent.width() / 2, sent.height() / 8);
        QVERIFY2(qAbs(qBlue(seen) - qBlue(kBand)) < 30 && qAbs(qRed(seen) - qRed(kBand)) < 30, qPrintable(QColor::fromRgb(seen).name()));

        test::sheetDrawsColour(*user.program, id, kBand);
    }

    // A long page captured whole on a screen at twice its size, past what
    // Qt decodes whole many times over: the card shows it, and the word on
    // its last line is in its stored text.
    void aFullPageOfATwiceSizedScreenIsShownAndRead()
    {
        const QString name = QStringLiteral("Full page at 2x.png");
        const QSize size(2880, 24000);
        writeBytes(name,
                   tallPage(size,
                            {{40, QStringLiteral("Account statement for December")},
                             {size.height() - 160, QStringLiteral("Refund gondolier approved")}}));
        Screenshot *shot = shownOnTheCard(name);
        QVERIFY(shot);
        // The next test's picture must find the card free, whatever happens here.
        const auto done = qScopeGuard([shot] { letGoOf(shot); });
        test::cardDrawsColour(shot, kBand);
        if (QTest::currentTestFailed())
            return;

        QVERIFY(user.fileFromTheCard(name));
        QVERIFY2(shot->ocrText().contains(QStringLiteral("December")), qPrintable(shot->ocrText()));
        // Read whole: this program's limit leaves a sanitized build on a busy
        // machine the time it needs.
        QCOMPARE(shot->ocrCut(), std::optional<QString>());
        QVERIFY2(shot->ocrText().contains(QStringLiteral("gondolier")), qPrintable(shot->ocrText().right(200)));
    }

    // A page far too long to read in the time a user waits: the card, its
    // tile and the detail sheet say so where the picture would be, legibly
    // in light and dark, and the note of its filing says the same.
    void aPictureTooLargeToReadSaysSoWhereItWouldShow()
    {
        const QString name = QStringLiteral("Endless page.png");
        // Its header is all that is read of it.
        writeBytes(name, test::pngHeader(1920, 80000) + test::pngChunk("IDAT", QByteArray(16, '\0')) + test::pngChunk("IEND", {}));
        const QString said = QStringLiteral("Too large to show · 1,920 × 80,000 pixels");
        const Screenshot *shown = shownOnTheCard(name);
        QVERIFY(shown);
        const auto done = qScopeGuard([shown] { letGoOf(shown); });
        QQuickWindow *card = nullptr;
        QTRY_VERIFY((card = windowShowing(QStringLiteral("captureCard0"))) && visibleTexts(card->contentItem()).contains(said));
        QCOMPARE(saysLegibly(card, said), QString());

        Screenshot *shot = user.fileFromTheCard(name);
        QVERIFY(shot);
        QCOMPARE(shot->analysisFailure(), std::optional<QString>(QStringLiteral("image-too-large:1920x80000")));
        QTRY_VERIFY((card = windowShowing(QStringLiteral("analysisNote"))));
        QTRY_COMPARE(visibleTexts(card->contentItem()).count(said), 2); // where the picture would be, and the note
        const QUuid id = shot->id();
        letGoOf(shot);

        QQuickWindow *library = user.program->window("library");
        QTRY_VERIFY(visibleTexts(library->contentItem()).contains(said));
        QCOMPARE(saysLegibly(library, said), QString());

        QVERIFY(test::openDetailSheet(*user.program, id));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = windowShowing(QStringLiteral("analysisFailureNote"))) && visibleTexts(sheet->contentItem()).count(said) == 2);
        QCOMPARE(saysLegibly(sheet, said), QString());
        QMetaObject::invokeMethod(sheet, "close");
    }

    void aPictureThatCannotBeReadSaysSo()
    {
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && page({800, 600}, QStringLiteral("Receipt")).save(&buffer, "PNG"));
        const QByteArray broken = test::damagedPng(png, test::PngDamage::badChecksum);
        QVERIFY(!broken.isEmpty());
        QFile file(folder + QStringLiteral("/Broken.png"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(broken) == broken.size());
        file.close();
        Screenshot *shot = user.fileFromTheCard(QStringLiteral("Broken.png"));
        QVERIFY(shot);

        // Recorded as a picture that could not be read, not as one without text.
        QCOMPARE(shot->analysisFailure(), std::optional<QString>(QStringLiteral("unreadable-image")));
        QCOMPARE(shot->ocrText(), QString());
        const QString reason = QStringLiteral("The image couldn't be read.");
        QQuickWindow *card = nullptr;
        QTRY_VERIFY((card = windowShowing(QStringLiteral("analysisNote"))));
        QTRY_VERIFY(visibleTexts(card->contentItem()).contains(reason));
        const QUuid id = shot->id();
        CaptureHUDController::shared().view()->noteDoneTapped();

        // The detail sheet says so too.
        QVERIFY(test::openDetailSheet(*user.program, id));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = windowShowing(QStringLiteral("analysisFailureNote"))));
        const QStringList shown = visibleTexts(sheet->contentItem());
        QVERIFY2(shown.contains(reason), qPrintable(shown.join(u'|')));
        QVERIFY(!findVisible(sheet->contentItem(), QStringLiteral("ocrText")));
    }

    // A picture of more pixels than are worth reading (a billion, in a file
    // of a hundred kilobytes, whose completeness took most of a minute to
    // judge row by row) holds up nothing: the screenshot that comes while it
    // is judged has its row and its card at once, and filed from the card
    // the large one says at once that it could not be read.
    void aPictureTooLargeToReadHoldsUpNothing()
    {
        test::RecordingLogSink log;
        const QString large = env.writeFile(QStringLiteral("Brisolt/Billion.tiff"), test::sharedStripTiff(1, 1u << 30, 1u << 16));
        // Taken for judging.
        QTRY_VERIFY(log.contains(QStringLiteral(" new=1")));

        const QString shot = folder + QStringLiteral("/Screenshot after.png");
        QVERIFY(page({800, 500}, QStringLiteral("Order confirmed")).save(shot));
        const auto stored = [](const QString &path) {
            return Library::context()
                       .fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("fileURL")) == QUrl::fromLocalFile(path)))
                       .value_or(0)
                > 0;
        };
        QTRY_VERIFY(stored(shot));
        QVERIFY(stored(large));
        // Its card waits behind the large one's.
        const auto onTheCards = [&shot] {
            const CaptureHUDController &hud = CaptureHUDController::shared();
            const QList<Screenshot *> queued = hud.queue();
            return std::any_of(queued.cbegin(), queued.cend(),
                               [&shot](const Screenshot *s) { return s->fileURL() == QUrl::fromLocalFile(shot); });
        };
        QTRY_VERIFY(onTheCards());

        Screenshot *filed = user.fileFromTheCard(QStringLiteral("Billion.tiff"));
        QVERIFY(filed);
        QCOMPARE(filed->analysisFailure(), std::optional<QString>(QStringLiteral("image-too-large:1x1073741824")));
        CaptureHUDController::shared().view()->noteDoneTapped();
        QVERIFY(user.fileFromTheCard(QStringLiteral("Screenshot after.png")));
        CaptureHUDController::shared().view()->noteDoneTapped();
    }

    void cleanupTestCase() { user.end(); }
};

QTEST_MAIN(TestBigPictures)
#include "tst_BigPictures.moc"
