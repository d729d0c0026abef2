#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "library/LibraryViewModel.h"

#include "DiskFull.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

using namespace brisolt;

// The library window of the program as it is built, over a library whose disk
// fills up while it runs.
class TestFullLibraryDisk : public QObject {
    Q_OBJECT

    test::TestEnvironment env; // before any shared service reads its files

    static bool writePng(const QString &path)
    {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        return image.save(path, "PNG");
    }

    // Files whose ingest failed, alone or in a batch.
    static int failedFiles(const test::RecordingLogSink &log)
    {
        static const QRegularExpression batch(QStringLiteral("ingest batch save failed count=(\\d+)"));
        int failed = log.count(QStringLiteral("ingest save failed"));
        for (const QString &line : log.messages())
            if (const QRegularExpressionMatch m = batch.match(line); m.hasMatch())
                failed += m.captured(1).toInt();
        return failed;
    }

private Q_SLOTS:
    // While nothing can be stored, the window says so for as long as it lasts;
    // once a save works again, the files that came meanwhile arrive, each once.
    void aBannerTellsWhileTheDiskIsFullAndTheMissedShotsArriveOnce()
    {
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        // Once it is in, the start's scan of the folder is over: later files come through the watcher alone.
        QVERIFY(writePng(folder + QStringLiteral("/before.png")));
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setWatchedFolder(QUrl::fromLocalFile(folder));
        prefs.setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(window && window->isVisible());
        QQuickItem *view = nullptr;
        QTRY_VERIFY((view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))));
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        auto *banner = window->findChild<QQuickItem *>(QStringLiteral("notRecordingBanner"));
        auto *reason = window->findChild<QQuickItem *>(QStringLiteral("notRecordingReason"));
        QVERIFY(grid && banner && reason);
        QTRY_VERIFY(program.steps.isWatching());
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 1, 20000);
        QVERIFY(!banner->isVisible());
        // No try of its own within the test: space returns with the next file.
        program.steps.library().storeFullRetry().setDelays(3'600'000, 3'600'000);

        test::RecordingLogSink log;
        QVERIFY(test::fillDisk(Library::store().database()));
        const QStringList missed{QStringLiteral("one.png"), QStringLiteral("two.png"), QStringLiteral("three.png")};
        for (const QString &name : missed)
            QVERIFY(writePng(folder + QLatin1Char('/') + name));
        QTRY_VERIFY_WITH_TIMEOUT(banner->isVisible(), 20000);
        QVERIFY2(reason->property("text").toString().contains(QLatin1String("disk that holds the library is full")),
                 qPrintable(reason->property("text").toString()));
        QTRY_COMPARE_WITH_TIMEOUT(log.count(QStringLiteral("new file from watcher")), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(failedFiles(log), 3, 20000);
        QCOMPARE(grid->totalCount(), 1);
        QVERIFY(!log.contains(QStringLiteral("shot lookup returned nil")));
        QVERIFY(banner->isVisible());

        // Space is back; the next screenshot is stored, and with it the ones missed.
        test::freeDisk(Library::store().database());
        QVERIFY(writePng(folder + QStringLiteral("/after.png")));
        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 5, 20000);
        QTRY_VERIFY(!banner->isVisible());
        const auto rows = Library::context().fetch<Screenshot>();
        QVERIFY(rows);
        QSet<QString> names;
        for (Screenshot *shot : *rows)
            names.insert(shot->fileURL().fileName());
        QCOMPARE(rows->size(), 5);
        QCOMPARE(names, (QSet<QString>{"before.png", "one.png", "two.png", "three.png", "after.png"}));
    }
};

QTEST_MAIN(TestFullLibraryDisk)
#include "tst_FullLibraryDisk.moc"
