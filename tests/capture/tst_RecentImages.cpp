/*
 * Tests for recentImages, which lists the image files directly inside a local folder, newest
 * first, capped at a count and limited to a window of days. Each test builds its files in a fresh
 * QTemporaryDir. Most tests pass their own date reader and clock so that the dates deciding order
 * and recency are fixed rather than read from disk. The last test runs the listing on a WorkerPool
 * and checks that a stop requested mid-run ends it early.
 */
#include "capture/RecentImages.h"
#include "platform/WorkerPool.h"

#include "RecordingLogSink.h"
#include "TestClock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

using namespace brisolt;

namespace {

// Milliseconds in one day, 86,400,000, used to turn the day counts in the test rows into offsets
// from the test clock.
constexpr qint64 kDayMs = 86400LL * 1000;

// Creates the file holding one byte; a failed open fails the test but only returns from this
// helper.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// Reduces URLs to bare file names, so comparisons ignore the temporary folder's path.
QStringList names(const QList<QUrl> &urls)
{
    QStringList out;
    for (const QUrl &u : urls)
        out << u.fileName();
    return out;
}

} // namespace

class TestRecentImages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void takesTheNewestUpToTheLimit()
    {
        QTemporaryDir dir;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
        // The files are one minute apart, from 30 days ago upward. With a limit of 500, the newest
        // are kept: i = 599 down to 600 − 500 = 100. Zero-padding makes name order match date
        // order, which the loop below relies on.
        for (int i = 0; i < 600; ++i) {
            QFile file(dir.filePath(QStringLiteral("shot %1.png").arg(i, 3, 10, QLatin1Char('0'))));
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(base.addSecs(i * 60), QFileDevice::FileModificationTime));
        }
        // Birth times cannot be set, so date these files by their modification times.
        const auto modifiedOnly = [](const QString &path) {
            FileDates d = readFileDates(path);
            d.created.reset();
            return d;
        };
        // A 3650-day window covers files that are 30 days old, so only the count limit trims the
        // list.
        const QList<QUrl> urls = recentImages(QUrl::fromLocalFile(dir.path()), 500, 3650, Clock::system(), modifiedOnly);
        QCOMPARE(urls.size(), 500);
        QCOMPARE(urls.first().fileName(), QStringLiteral("shot 599.png"));
        QCOMPARE(urls.last().fileName(), QStringLiteral("shot 100.png"));
        for (int i = 1; i < urls.size(); ++i)
            QVERIFY(urls[i - 1].fileName() > urls[i].fileName());
        QVERIFY(urls.first().isLocalFile());
        QCOMPARE(urls.first().toLocalFile(), dir.filePath("shot 599.png"));
    }

    // Each row sets the two dates in days before the clock's now, against a 10-day window. The
    // rows show that a creation date overrides the modification date, that the boundary is
    // inclusive (10 days is kept), and that a file with no dates is dropped.
    void datesDecideWhatIsRecent_data()
    {
        QTest::addColumn<QVariant>("createdDaysAgo");  // null: none recorded
        QTest::addColumn<QVariant>("modifiedDaysAgo"); // null: none recorded
        QTest::addColumn<bool>("kept");
        QTest::newRow("created recently") << QVariant(1) << QVariant(1) << true;
        QTest::newRow("creation wins over a recent modification") << QVariant(11) << QVariant(1) << false;
        QTest::newRow("no creation date, modified recently") << QVariant() << QVariant(2) << true;
        QTest::newRow("no creation date, modified long ago") << QVariant() << QVariant(11) << false;
        QTest::newRow("exactly at the cut-off") << QVariant(10) << QVariant() << true;
        QTest::newRow("no date at all") << QVariant() << QVariant() << false;
    }

    void datesDecideWhatIsRecent()
    {
        QFETCH(QVariant, createdDaysAgo);
        QFETCH(QVariant, modifiedDaysAgo);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        touch(dir.filePath("a.png"));
        test::TestClock clock;
        const auto ago = [&](const QVariant &days) -> std::optional<QDateTime> {
            if (days.isNull())
                return std::nullopt;
            // Derived from the same clock passed to recentImages, so "days ago" is measured from
            // the instant it compares against.
            return QDateTime::fromMSecsSinceEpoch(clock.nowMs() - days.toInt() * kDayMs, Qt::UTC);
        };
        const FileDates dates{ago(createdDaysAgo), ago(modifiedDaysAgo)};
        // The reader ignores the path and returns the row's fixed dates.
        const QList<QUrl> urls = recentImages(QUrl::fromLocalFile(dir.path()), 500, 10, clock, [&](const QString &) { return dates; });
        QCOMPARE(urls.size(), kept ? 1 : 0);
    }

    void equalDatesKeepTheListingOrder()
    {
        QTemporaryDir dir;
        for (const char *name : {"c.png", "a.png", "b.png", "d.png"})
            touch(dir.filePath(name));
        const QDateTime same = QDateTime::currentDateTimeUtc();
        // Every file gets the same date, so only tie handling decides the order.
        const QList<QUrl> urls = recentImages(QUrl::fromLocalFile(dir.path()), 10, 1, Clock::system(), [&](const QString &) {
            return FileDates{same, same};
        });
        // The order the directory itself gives.
        QStringList listing;
        // The expected order is raw readdir order with dot entries skipped, not alphabetical, so
        // any re-sorting of ties would fail the comparison.
        DIR *d = ::opendir(QFile::encodeName(dir.path()).constData());
        QVERIFY(d);
        while (const dirent *entry = ::readdir(d)) {
            if (entry->d_name[0] != '.')
                listing << QFile::decodeName(entry->d_name);
        }
        ::closedir(d);
        QCOMPARE(names(urls), listing);
    }

    void onlyVisibleImageFilesOfTheFolderItself()
    {
        QTemporaryDir dir;
        // Extension matching ignores case. The hidden file, the .txt file and the .tif file are
        // all expected to be left out, while .tiff is kept.
        for (const char *name : {"A.PNG", "b.Heic", "c.jpeg", "d.JPG", "e.tiff", ".hidden.png", "f.tif", "g.txt"})
            touch(dir.filePath(name));
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        touch(dir.filePath("sub/inner.png"));
        QVERIFY(QDir(dir.path()).mkpath("folder.png"));
        // Regular files only: no link, whatever it points at, and no pipe.
        QVERIFY(QFile::link(QStringLiteral("/etc/passwd"), dir.filePath("passwd.png")));
        QVERIFY(QFile::link(dir.filePath("A.PNG"), dir.filePath("again.png")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);
        // A name that cannot be named again to read the file is left out, and said so.
        const QByteArray raw = QFile::encodeName(dir.path()) + "/caf\xe9.png";
        QFile undecodable;
        // fopen takes the raw bytes directly, avoiding QFile's name encoding.
        QVERIFY(undecodable.open(::fopen(raw.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
        undecodable.close();
        test::RecordingLogSink log;

        // Uses the default clock and date reader.
        QStringList found = names(recentImages(QUrl::fromLocalFile(dir.path()), 500, 3650));
        found.sort();
        QCOMPARE(found, (QStringList{"A.PNG", "b.Heic", "c.jpeg", "d.JPG", "e.tiff"}));
        QCOMPARE(log.count("skipped file whose name is not valid UTF-8"), 1);
    }

    void emptyResults()
    {
        QTemporaryDir dir;
        QVERIFY(recentImages(QUrl::fromLocalFile(dir.path()), 500, 3650).isEmpty());
        // A missing folder gives an empty list, not an error.
        QVERIFY(recentImages(QUrl::fromLocalFile(dir.filePath("missing")), 500, 3650).isEmpty());
        touch(dir.filePath("a.png"));
        // A limit of zero returns nothing, even with a matching file present.
        QVERIFY(recentImages(QUrl::fromLocalFile(dir.path()), 0, 3650).isEmpty());
        QCOMPARE(recentImages(QUrl::fromLocalFile(dir.path()), 1, 3650).size(), 1);
    }

    // A folder of many files takes seconds to date: a pool's stop asked for
    // meanwhile ends the job at the next file, not after the last.
    void givesUpAtThePoolsStop()
    {
        QTemporaryDir dir;
        for (int i = 0; i < 20; ++i)
            touch(dir.filePath(QStringLiteral("shot %1.png").arg(i)));
        WorkerPool pool("recent files");
        std::atomic<int> dated = 0;
        QFuture<QList<QUrl>> listing = pool.run([&] {
            return recentImages(
                QUrl::fromLocalFile(dir.path()), 500, 3650, Clock::system(),
                [&](const QString &path) {
                    // The first file is held until the stop is asked for.
                    if (++dated == 1) {
                        while (!pool.stopping())
                            QThread::yieldCurrentThread();
                    }
                    return readFileDates(path);
                },
                &pool.stopFlag());
        });
        // Waits until the worker is blocked inside the first date read.
        QTRY_COMPARE(dated.load(), 1);
        pool.stop();
        // Expects stop to return only after the running job has ended.
        QVERIFY(listing.isFinished());
        // No second file was dated, so the stop flag is checked before each file.
        QCOMPARE(dated.load(), 1);
        // A stopped listing returns nothing, not the files dated so far.
        QVERIFY(listing.result().isEmpty());
    }
};

// Runs the tests without creating a GUI application.
QTEST_GUILESS_MAIN(TestRecentImages)
#include "tst_RecentImages.moc"
