#include "capture/FolderWatcher.h"

#include "RecordingLogSink.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    std::function<void()> onDelivery; // after each file is recorded
    std::unique_ptr<FolderWatcher> watcher;

    Fixture() { QDir().mkpath(folder); }

    QString path(const QString &name) const { return folder + "/" + name; }

    bool start(int incompleteWaitMs = FolderWatcher::defaultIncompleteWaitMs, FolderWatcher::Judge judge = {})
    {
        watcher = std::make_unique<FolderWatcher>(
            QUrl::fromLocalFile(folder),
            [this](const QUrl &url) {
                const QString file = url.toLocalFile();
                delivered.append({url.fileName(), QFileInfo(file).size(), QImageReader(file).size()});
                if (onDelivery)
                    onDelivery();
            },
            FolderWatcher::Reporting{[this](const QString &e) { startFailures << e; }, [this](const QString &m) { unexpectedStops << m; }});
        watcher->setIncompleteWaitMs(incompleteWaitMs);
        if (judge)
            watcher->setJudge(std::move(judge));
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

    // Writes a whole picture and waits until it is handed on: the watcher has
    // then looked again at everything written before it, and handed on what it
    // was going to. The marker is taken out of `delivered` again.
    bool markerHandedOn()
    {
        const QString name = QStringLiteral("marker %1.png").arg(++markers);
        writeFile(path(name), pngBytes(8, 8));
        const auto seen = [&] {
            return std::any_of(delivered.cbegin(), delivered.cend(), [&](const Delivery &d) { return d.name == name; });
        };
        if (!QTest::qWaitFor(seen, 10000))
            return false;
        delivered.removeIf([&](const Delivery &d) { return d.name == name; });
        return true;
    }

private:
    int markers = 0;
};

// Long enough for a coalesced listing plus the settle time to have passed.
constexpr int kQuietMs = 400;

// Holds the judgements that pass it until it is opened.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> waiting = 0;

    void pass()
    {
        ++waiting;
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

} // namespace

class TestFolderWatcher : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void slowWriteIsHandedOnOnceWhole()
    {
        Fixture f;
        QVERIFY(f.start());
        const QByteArray png = pngBytes(320, 200);
        QVERIFY(png.size() > 4000);

        QFile file(f.path("Screenshot 1.png"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        const qsizetype chunk = png.size() / 4 + 1;
        qsizetype at = 0;
        for (; at + chunk < png.size(); at += chunk) {
            file.write(png.mid(at, chunk));
            file.flush();
            QVERIFY(f.markerHandedOn()); // looked at again, with the file still open
            QVERIFY2(f.delivered.isEmpty(), "handed on before the whole picture was written");
        }
        file.write(png.mid(at));
        file.close();

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 1, 10000);
        QVERIFY(f.markerHandedOn());
        QCOMPARE(f.delivered.size(), 1);
        QCOMPARE(f.delivered[0].name, QStringLiteral("Screenshot 1.png"));
        QCOMPARE(f.delivered[0].size, png.size());
        QCOMPARE(f.delivered[0].pixelSize, QSize(320, 200));
    }

    // A writer that closes the file after each part and opens it again for
    // the next: every close looks like the end of writing.
    void reopeningWriterIsHandedOnOnceWhole()
    {
        Fixture f;
        QVERIFY(f.start());
        const QByteArray png = pngBytes(400, 300);
        const qsizetype chunk = png.size() / 5 + 1;
        for (qsizetype at = 0; at < png.size(); at += chunk) {
            QFile file(f.path("reopened.png"));
            QVERIFY(file.open(QIODevice::Append));
            file.write(png.mid(at, chunk));
            file.close();
            if (at + chunk < png.size()) {
                QVERIFY(f.markerHandedOn());
                QVERIFY2(f.delivered.isEmpty(), "handed on after a part");
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 1, 10000);
        QVERIFY(f.markerHandedOn());
        QCOMPARE(f.delivered.size(), 1);
        QCOMPARE(f.delivered[0].size, png.size());
        QCOMPARE(f.delivered[0].pixelSize, QSize(400, 300));
    }

    // A file that never becomes a whole picture is taken as it is once it has
    // stopped changing for the wait; one that is no picture at all, at once.
    void incompleteFileIsTakenAfterTheWait()
    {
        Fixture f;
        QVERIFY(f.start(600));
        const QByteArray png = pngBytes(200, 100);
        QElapsedTimer sinceWritten;
        writeFile(f.path("cut.png"), png.left(png.size() / 2));
        writeFile(f.path("notes.png"), "plain text");
        sinceWritten.start();
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"notes.png"}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), (QStringList{"cut.png", "notes.png"}), 10000);
        QVERIFY(sinceWritten.elapsed() >= 600);
        QCOMPARE(f.delivered.last().size, png.size() / 2);
    }

    // Each file is judged on its own: files whose judgement takes long (here
    // held until the test lets them go: a look at them hangs, as on a drive
    // that stopped answering) hold up no file that comes after them.
    void aFileSlowToJudgeHoldsUpNoOther()
    {
        const int odd = FolderWatcher::longLane;
        const int held = FolderWatcher::longLane; // judgements held at once
        auto gate = std::make_shared<Gate>();
        const auto letGo = qScopeGuard([gate] { gate->release(); });
        Fixture f;
        QVERIFY(f.start(FolderWatcher::defaultIncompleteWaitMs, [gate](const QString &path) {
            if (!QFileInfo(path).fileName().startsWith(u"odd"))
                return imageCompleteness(path);
            gate->pass();
            return ImageCompleteness::Complete;
        }));
        for (int i = 0; i < odd; ++i)
            writeFile(f.path(QStringLiteral("odd %1.heic").arg(i)));
        QTRY_COMPARE_WITH_TIMEOUT(gate->waiting.load(), held, 10000);

        writeFile(f.path("screenshot.png"), pngBytes(64, 48));
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"screenshot.png"}, 10000);
        QCOMPARE(gate->waiting.load(), held);

        gate->release();
        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), odd + 1, 10000);
    }

    // The files of a burst are judged while the program stores the first of
    // them: the watcher's thread is busy then, and a judgement that waited on
    // it to start the next left the rest to come a few at a time, each few
    // stored in a save of its own.
    void aBurstIsJudgedWhileTheFirstIsStored()
    {
        constexpr int files = 40;
        struct Burst {
            std::mutex mutex;
            std::condition_variable changed;
            int passed = 0; // judged before anything was handed on
            int judged = 0;
            bool storing = false;
        };
        auto burst = std::make_shared<Burst>();
        Fixture f;
        QVERIFY(f.start(FolderWatcher::defaultIncompleteWaitMs, [burst](const QString &path) {
            {
                // Two go through; the rest wait until the first are being stored.
                std::unique_lock lock(burst->mutex);
                if (burst->passed < 2)
                    ++burst->passed;
                else
                    burst->changed.wait(lock, [&] { return burst->storing; });
            }
            const ImageCompleteness completeness = imageCompleteness(path);
            {
                std::lock_guard lock(burst->mutex);
                ++burst->judged;
            }
            burst->changed.notify_all();
            return completeness;
        }));
        bool judgedWhileStoring = false;
        bool stored = false;
        f.onDelivery = [&] {
            if (stored)
                return;
            stored = true;
            // Storing the first, without a turn of the event loop.
            std::unique_lock lock(burst->mutex);
            burst->storing = true;
            burst->changed.notify_all();
            judgedWhileStoring = burst->changed.wait_for(lock, std::chrono::seconds(10), [&] { return burst->judged == files; });
        };
        // Moved in at once, so that one listing takes them all.
        const QString outside = f.root.filePath(QStringLiteral("burst"));
        QVERIFY(QDir().mkpath(outside));
        for (int i = 0; i < files; ++i)
            writeFile(outside + QStringLiteral("/shot %1.png").arg(i), pngBytes(16, 16));
        for (int i = 0; i < files; ++i)
            QVERIFY(QFile::rename(outside + QStringLiteral("/shot %1.png").arg(i), f.path(QStringLiteral("shot %1.png").arg(i))));

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), files, 30000);
        QVERIFY2(judgedWhileStoring, "the rest of the burst waited for the first to be stored");
    }

    // Two quick looks run side by side, and the later file's may end first:
    // here the look at each even file waits until the odd one after it is
    // judged. The card shows the files in the order they were handed on,
    // which must be the order they came in.
    void aBurstIsHandedOnInTheOrderItCame()
    {
        constexpr int files = 12;
        struct Pairs {
            std::mutex mutex;
            std::condition_variable changed;
            QSet<int> judged;
        };
        auto pairs = std::make_shared<Pairs>();
        const auto number = [](const QString &path) { return QFileInfo(path).completeBaseName().section(u' ', -1).toInt(); };
        Fixture f;
        QVERIFY(f.start(FolderWatcher::defaultIncompleteWaitMs, [pairs, number](const QString &path) {
            const int n = number(path);
            if (n % 2 == 0) {
                // Bounded: with one worker only, the odd one comes after.
                std::unique_lock lock(pairs->mutex);
                pairs->changed.wait_for(lock, std::chrono::seconds(5), [&] { return pairs->judged.contains(n + 1); });
            }
            const ImageCompleteness completeness = imageCompleteness(path);
            {
                std::lock_guard lock(pairs->mutex);
                pairs->judged.insert(n);
            }
            pairs->changed.notify_all();
            return completeness;
        }));
        // However busy the machine, no look here counts as one that ran long.
        f.watcher->setLongJudgementMs(60000);
        const QString outside = f.root.filePath(QStringLiteral("burst"));
        QVERIFY(QDir().mkpath(outside));
        QStringList names;
        for (int i = 0; i < files; ++i) {
            names << QStringLiteral("shot %1.png").arg(i);
            writeFile(outside + u'/' + names.last(), pngBytes(16, 16));
        }
        for (const QString &name : std::as_const(names))
            QVERIFY(QFile::rename(outside + u'/' + name, f.path(name)));

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), files, 30000);
        QStringList inOrder;
        for (const Delivery &d : std::as_const(f.delivered))
            inOrder << d.name;
        QCOMPARE(inOrder, names);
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
        // Links are never followed, whatever they point at; nor are other
        // kinds of entries taken.
        writeFile(f.root.filePath("outside.png"), pngBytes(10, 10));
        QVERIFY(QFile::link(f.root.filePath("outside.png"), f.path("link.png")));
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), f.path("passwd.png")));
        QVERIFY(QFile::link(f.root.filePath("nowhere"), f.path("dangling.png")));
        QCOMPARE(::mkfifo(QFile::encodeName(f.path("pipe.png")).constData(), 0600), 0);
        for (const char *name : {"UPPER.PNG", "Mixed.Jpeg", "e.jpg", "f.heic", "g.tiff"})
            writeFile(f.path(name));

        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 5, 10000);
        QVERIFY(f.markerHandedOn());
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
        QCOMPARE(log.count("fired total=10 new=10"), 1);
        QCOMPARE(log.count("fired "), 1);
        QCOMPARE(log.count("new files="), 1);
        // Nothing more comes of the burst: the next listing is the marker's.
        QVERIFY(f.markerHandedOn());
        QCOMPARE(f.delivered.size(), 10);
        QCOMPARE(log.count("fired total=10 "), 1);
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
        QVERIFY(f.markerHandedOn());
        QCOMPARE(f.deliveredNames(), QStringList{"new.png"});
    }

    // A writer that finishes under a temporary name and renames the file
    // gives a new file; a file moved over a known one changes that one.
    void renamesCountByTheNameTheyLeave()
    {
        Fixture f;
        writeFile(f.path("known.png"), pngBytes(20, 10));
        QVERIFY(f.start());
        writeFile(f.path("shot.png.part"), pngBytes(20, 10));
        QVERIFY(QFile::rename(f.path("shot.png.part"), f.path("shot.png")));
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"shot.png"}, 10000);

        test::RecordingLogSink log;
        writeFile(f.root.filePath("replacement.png"), pngBytes(30, 10));
        QVERIFY(
            ::rename(QFile::encodeName(f.root.filePath("replacement.png")).constData(), QFile::encodeName(f.path("known.png")).constData())
            == 0);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=2 new=0"), 10000);
        QCOMPARE(f.deliveredNames(), QStringList{"shot.png"});
    }

    // The first listing is read while the watch already runs: a file written
    // meanwhile is new whether or not that listing already holds it, and the
    // files that were there stay unreported.
    void fileArrivingDuringTheFirstListingIsReported()
    {
        Fixture f;
        for (int i = 0; i < 4000; ++i)
            writeFile(f.path(QStringLiteral("old %1.png").arg(i)));
        for (int round = 0; round < 3; ++round) {
            f.delivered.clear();
            const QString name = QStringLiteral("new %1.png").arg(round);
            QVERIFY(f.start());
            writeFile(f.path(name));
            QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{name}, 10000);
            QVERIFY(f.markerHandedOn());
            QCOMPARE(f.deliveredNames(), QStringList{name});
            f.watcher.reset();
        }
    }

    void deletedThenRestoredFileIsReportedAgain()
    {
        Fixture f;
        writeFile(f.path("shot.png"));
        QVERIFY(f.start());
        test::RecordingLogSink log;

        QVERIFY(QFile::remove(f.path("shot.png")));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=0 new=0"), 10000);
        QVERIFY(f.markerHandedOn());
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

    // Removing the folder is the user's choice, not a fault to report.
    void folderRemovedWhileWatchingEndsQuietly()
    {
        Fixture f;
        writeFile(f.path("shot.png"));
        QVERIFY(f.start());
        QSignalSpy gone(f.watcher.get(), &FolderWatcher::folderGone);
        test::RecordingLogSink log;
        QVERIFY(QDir(f.folder).removeRecursively());
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 1, 10000);
        QVERIFY(!f.watcher->isRunning());
        QCOMPARE(log.count("watched folder gone, watching stopped"), 1);
        QCOMPARE(log.count("watcher cancelled unexpectedly"), 0);
        QVERIFY(f.unexpectedStops.isEmpty());

        // A folder made again at that path is not this watcher's.
        QDir().mkpath(f.folder);
        writeFile(f.path("later.png"));
        QTest::qWait(kQuietMs);
        QVERIFY(f.delivered.isEmpty());
        f.watcher->stop();
        QVERIFY(f.unexpectedStops.isEmpty());
    }

    void nameThatIsNotUtf8IsLoggedOnce()
    {
        Fixture f;
        QVERIFY(f.start());
        test::RecordingLogSink log;
        const QByteArray raw = QFile::encodeName(f.folder) + "/caf\xe9.png";
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "x", 1) == 1);
        ::close(fd);
        writeFile(f.path("plain.png"));
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"plain.png"}, 10000);
        writeFile(f.path("another.png"));
        QTRY_COMPARE_WITH_TIMEOUT(f.delivered.size(), 2, 10000);
        QVERIFY(f.markerHandedOn());
        QCOMPARE(f.delivered.size(), 2);
        QCOMPARE(log.count("skipped file whose name is not valid UTF-8"), 1);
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
        QVERIFY(f.start(300));
        test::RecordingLogSink log;
        const QByteArray png = pngBytes(100, 100);
        writeFile(f.path("late.png"), png.left(png.size() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=1 new=1"), 10000); // listed, waiting for the rest
        f.watcher.reset();
        QTest::qWait(kQuietMs + 300);
        QVERIFY(f.delivered.isEmpty());
    }

    void stoppedWatcherStillDeliversAFileItWasWaitingFor()
    {
        Fixture f;
        QVERIFY(f.start());
        test::RecordingLogSink log;
        const QByteArray png = pngBytes(100, 100);
        writeFile(f.path("closed.png"), png.left(png.size() / 2));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("fired total=1 new=1"), 10000);
        f.watcher->stop();
        writeFile(f.path("closed.png"), png);
        QTRY_COMPARE_WITH_TIMEOUT(f.deliveredNames(), QStringList{"closed.png"}, 10000);
        QCOMPARE(f.delivered[0].size, png.size());
    }
};

QTEST_GUILESS_MAIN(TestFolderWatcher)
#include "tst_FolderWatcher.moc"
