#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "library/LibrarySearchService.h"
#include "library/SidebarSelection.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "ImageFixtures.h"
#include "LoopbackPeer.h"
#include "MemorySecretStore.h"
#include "ShownItems.h"
#include "TestEnvironment.h"

#include <QBuffer>
#include <QCoroTask>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QQuickItem>
#include <QtTest>

#include <memory>

using namespace brisolt;
using test::findVisible;
using test::visibleTexts;
using test::windowShowing;

// Full-page captures far taller than a screen, and a picture that cannot be
// read, each filed from the card by a new user (no API key, no local model).
// The words far down the page are found by the library's search; the broken
// picture is filed saying it could not be read. The program's own watcher,
// pipeline, route steps, text recognition, card, search and library window.
// Qt's decode limit is lowered so that a small page is past it, as a
// 1920x20000 capture is past the real one.
class TestBigPictures : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    MemorySecretStore secrets; // no key stored
    std::unique_ptr<test::ProgramWindows> program;
    Capsule work;
    QString folder;

    // A page of text lines at its top and one far down.
    static QImage page(QSize size, const QString &farDown)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(22);
        p.setFont(font);
        p.setPen(QColor(20, 20, 20));
        p.drawText(24, 48, QStringLiteral("Account statement for December"));
        p.drawText(24, size.height() - 120, farDown);
        return image;
    }

    // Files the card's current shot, once it is the one of `name`, in the capsule.
    Screenshot *fileFromTheCard(const QString &name)
    {
        CaptureHUDController &hud = CaptureHUDController::shared();
        const auto shown = [&] { return hud.currentShot() && hud.view() && hud.currentShot()->fileURL().fileName() == name; };
        if (!QTest::qWaitFor(shown, 20000))
            return nullptr;
        Screenshot *shot = hud.currentShot();
        hud.view()->routeTapped(uuidString(work.id));
        // Without a model every filing ends on the card's note of why.
        if (!QTest::qWaitFor([&] { return hud.view()->hasAnalysisNote(); }, 120000))
            return nullptr;
        return shot;
    }

private Q_SLOTS:
    void initTestCase()
    {
        Keychain::setStore(&secrets);
        // Where a local model server would listen, nothing does.
        UserDefaults::standard().setString(QStringLiteral("brisolt.localModelURL"), test::closedPortURL().toString());
        QImageReader::setAllocationLimit(16); // about four million pixels

        folder = env.makeDir(QStringLiteral("Brisolt"));
        PreferencesService &prefs = PreferencesService::shared();
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
        prefs.setCapsules({work});
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        program = std::make_unique<test::ProgramWindows>();
        QVERIFY(program->loaded());
        QTRY_VERIFY_WITH_TIMEOUT(program->steps.isWatching(), 20000);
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
        QImageWriter writer(folder + u'/' + name);
        if (name.endsWith(u".tiff"))
            writer.setCompression(1); // LZW
        QVERIFY2(writer.write(tall), qPrintable(writer.errorString()));
        Screenshot *shot = fileFromTheCard(name);
        QVERIFY(shot);
        QVERIFY2(shot->ocrText().contains(word), qPrintable(shot->ocrText()));
        const QUuid id = shot->id();
        CaptureHUDController::shared().view()->noteDoneTapped();

        // Only the page's own text holds the word.
        const auto found = QCoro::waitFor(LibrarySearchService::shared().ranked(word, SidebarSelection::all(), {}));
        QCOMPARE(found.value_or(QList<QUuid>{}), QList<QUuid>{id});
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
        Screenshot *shot = fileFromTheCard(QStringLiteral("Broken.png"));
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
        QVERIFY(test::openDetailSheet(*program, id));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = windowShowing(QStringLiteral("analysisFailureNote"))));
        const QStringList shown = visibleTexts(sheet->contentItem());
        QVERIFY2(shown.contains(reason), qPrintable(shown.join(u'|')));
        QVERIFY(!findVisible(sheet->contentItem(), QStringLiteral("ocrText")));
    }

    void cleanupTestCase()
    {
        CaptureHUDController::shared().shutDown();
        program.reset();
        Keychain::setStore(nullptr);
    }
};

QTEST_MAIN(TestBigPictures)
#include "tst_BigPictures.moc"
