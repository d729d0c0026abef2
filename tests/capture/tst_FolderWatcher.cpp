#include "capture/FolderWatcher.h"

#include "RecordingLogSink.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace brisolt;

namespace {

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // Noise does not compress, so the file is big enough to be written in parts.
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = random->generate();
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// What the receiver saw at the moment each file was handed on.
struct Delivery {
    QString name;
    qint64 size;
    QSize pixelSize;
};

struct Fixture {
    QTemporaryDir root;
    QString folder = root.filePath("Shots");
    QList<Delivery> delivered;
    QStringList startFailures;
    QStringList unexpectedStops;
    std::unique_ptr<FolderWatcher> watcher;

    Fixture() { QDir().mkpath(folder); }

    QString path(const QString &name) const { return folder + "/" + name; }

    bool start()
    {
        watcher = std::make_unique<FolderWatcher>(
            QUrl::fromLocalFile(folder),
            [this](const QUrl &url) {
                const QString file = url.toLocalFile();
                delivered.append({url.fileName(), QFileInfo(file).size(), QImageReader(file).size()});
            },
            FolderWatcher::Reporting{[this](const QString &e) { startFailures << e; },
                                     [this](const QString &m) { unexpectedStops << m; }});
        return watcher->start();
    }

    QStringList deliveredNames() const
    {
        QStringList names;
        for (const Delivery &d : delivered)
            names << d.name;
        names.sort();
        return names;
    }
};

// Long enough for a coalesced listing plus the settle time to have passed.
constexpr int kQuietMs = 400;

} // namespace

class TestFolderWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slowWriteIsHandedOnOnceWhenComplete()
    {
        Fixture f;
        QVERIFY(f.start());
        const QByteArray png = pngBytes(320, 200);
        QVERIFY(png.size() > 4000);

        QFile file(f.path("Screenshot 1.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const qsizetype chunk = png.size() / 4 + 1;
        for (qsizetype at = 0; at < png.size(); at += chunk) {
            file.write(png.mid(at, chunk));
            file.flush();
            QTest::qWait(200); // well past the settle time, with the file still open
            QVERIFY2(f.delivered.isEmpty(), "handed on before the writer closed the file");
        }
        file.close();

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 1, 10000);
        QTest::qWait(kQuietMs);
        QCOMPARE(f.delivered.size(), 1);
        QCOMPARE(f.delivered[0].name, QStringLiteral("Screenshot 1.png"));
        QCOMPARE(f.delivered[0].size, png.size());
        QCOMPARE(f.delivered[0].pixelSize, QSize(320, 200));
    }

    void fileMovedInIsTakenIn()
    {
        Fixture f;
        const QString outside = f.root.filePath("elsewhere.png");
        writeFile(outside, pngBytes(20, 10));
        QVERIFY(f.start());

        QVERIFY(QFile::rename(outside, f.path("moved.png")));
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"moved.png"}, 10000);
        QCOMPARE(f.delivered[0].pixelSize, QSize(20, 10));
    }

    void onlyRegularVisibleImageFilesCount()
    {
        Fixture f;
        QVERIFY(f.start());
        for (const char *name : {".hidden.png", "a.tif", "b.gif", "c.txt", "noextension", "d.heif", "png"})
            writeFile(f.path(name));
        QVERIFY(QDir(f.folder).mkdir("folder.png"));
        for (const char *name : {"UPPER.PNG", "Mixed.Jpeg", "e.jpg", "f.heic", "g.tiff"})
            writeFile(f.path(name));

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 5, 10000);
        QTest::qWait(kQuietMs);
        QCOMPARE(f.deliveredNames(), (QStringList{"Mixed.Jpeg", "UPPER.PNG", "e.jpg", "f.heic", "g.tiff"}));
    }

    void burstGivesOneListingAndEveryFile()
    {
        Fixture f;
        const QString source = f.root.filePath("source.png");
        writeFile(source, pngBytes(30, 30));
        QVERIFY(f.start());
        test::RecordingLogSink log;

        for (int i = 0; i < 10; ++i)
            QVERIFY(QFile::copy(source, f.path(QStringLiteral("copy %1.png").arg(i))));

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 10, 10000);
        QTest::qWait(kQuietMs);
        QCOMPARE(f.delivered.size(), 10);
        QCOMPARE(log.count("fired total=10 new=10"), 1);
        QCOMPARE(log.count("fired "), 1);
        QCOMPARE(log.count("new files="), 1);
    }

    void filesPresentAtStartAreNeverReported()
    {
        Fixture f;
        writeFile(f.path("old.png"));
        QVERIFY(f.start());
        writeFile(f.path("new.png"));
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"new.png"}, 10000);

        // Overwriting a known file in place reports nothing either.
        writeFile(f.path("old.png"), "changed");
        writeFile(f.path("other.txt"));
        QTest::qWait(kQuietMs);
        QCOMPARE(f.deliveredNames(), QStringList{"new.png"});
    }

    void deletedThenRestoredFileIsReportedAgain()
    {
        Fixture f;
        writeFile(f.path("shot.png"));
        QVERIFY(f.start());
        test::RecordingLogSink log;

        QVERIFY(QFile::remove(f.path("shot.png")));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=0 new=0"), 10000);
        QTest::qWait(kQuietMs);
        QVERIFY(f.delivered.isEmpty());

        writeFile(f.path("shot.png"));
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"shot.png"}, 10000);
    }

    void startFailsForMissingFolder()
    {
        Fixture f;
        f.folder = f.root.filePath("missing");
        test::RecordingLogSink log;
        QString error;
        f.watcher = std::make_unique<FolderWatcher>(QUrl::fromLocalFile(f.folder), nullptr,
                                                    FolderWatcher::Reporting{[&](const QString &e) { f.startFailures << e; }, {}});
        QVERIFY(!f.watcher->start(&error));
        QCOMPARE(error, QStringLiteral("Could not open folder"));
        QCOMPARE(f.startFailures, QStringList{"Could not open folder"});
        QVERIFY(!f.watcher->isRunning());
        // Stopping a watcher that never ran does nothing and reports nothing.
        f.watcher->stop();
        f.watcher->stop();
        QVERIFY(log.entries().isEmpty());
    }

    void folderRemovedWhileWatchingIsAnUnexpectedStop()
    {
        Fixture f;
        QVERIFY(f.start());
        test::RecordingLogSink log;
        QVERIFY(QDir(f.folder).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(f.unexpectedStops.size(), 1, 10000);
        QCOMPARE(log.count("watcher cancelled unexpectedly"), 1);
        QVERIFY(!f.watcher->isRunning());
        f.watcher->stop();
        QCOMPARE(f.unexpectedStops.size(), 1);
    }

    void orderedStopIsSilent()
    {
        Fixture f;
        QVERIFY(f.start());
        test::RecordingLogSink log;
        f.watcher->stop();
        QVERIFY(QDir(f.folder).removeRecursively());
        QTest::qWait(200);
        QVERIFY(f.unexpectedStops.isEmpty());
        QCOMPARE(log.count("watcher cancelled unexpectedly"), 0);
    }

    void releasedWatcherDeliversNothingMore()
    {
        Fixture f;
        QVERIFY(f.start());
        test::RecordingLogSink log;
        writeFile(f.path("late.png"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=1 new=1"), 10000); // listed, waiting to settle
        f.watcher.reset();
        QTest::qWait(kQuietMs);
        QVERIFY(f.delivered.isEmpty());
    }

    void stoppedWatcherStillDeliversAFileAlreadyClosed()
    {
        Fixture f;
        QVERIFY(f.start());
        test::RecordingLogSink log;
        writeFile(f.path("closed.png"));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=1 new=1"), 10000);
        f.watcher->stop();
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"closed.png"}, 10000);
    }
};

QTEST_GUILESS_MAIN(TestFolderWatcher)
#include "tst_FolderWatcher.moc"
