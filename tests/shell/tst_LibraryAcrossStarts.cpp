#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "capture/CapturePipeline.h"
#include "capture/FolderReach.h"
#include "library/LibraryViewModel.h"
#include "platform/LibraryStore.h"
#include "platform/UserDefaults.h"

#include "ImageFixtures.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QtTest>

#include <csignal>
#include <functional>
#include <sqlite3.h>

using namespace brisolt;

namespace {

constexpr char kShowLibrary[] = "--show-library";
constexpr char kDeleteAllKilled[] = "--delete-all-killed";
constexpr char kSendAllKilled[] = "--send-all-killed";
constexpr int kLaunchTimeoutMs = 60000;

struct Launched {
    test::ProgramWindows program;
    LibraryViewModel *grid = nullptr;
    QQuickItem *view = nullptr;
};

// The program's library window over the home in the environment, once its
// grid is there.
bool showLibrary(Launched &launched)
{
    if (!launched.program.loaded())
        return false;
    QQuickWindow *window = launched.program.window("library");
    if (!window)
        return false;
    QQuickItem *&view = launched.view;
    const bool found = QTest::qWaitFor([&] { return (view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"))) != nullptr; },
                                       kLaunchTimeoutMs);
    launched.grid = found ? view->property("viewModel").value<LibraryViewModel *>() : nullptr;
    return launched.grid != nullptr;
}

// One start of the program with its windows, until the log line `awaited`;
// prints what it then saw as JSON.
int showLibraryOnce(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Owned as the program owns it: its reads end before the application
    // does, a scan under way at exit included.
    Library::Owner library;
    test::RecordingLogSink log;
    Launched launched;
    if (!showLibrary(launched))
        return 2;
    const QString awaited = QString::fromUtf8(argv[2]);
    if (!QTest::qWaitFor([&] { return log.contains(awaited); }, kLaunchTimeoutMs))
        return 3;
    auto *banner = launched.view->findChild<QQuickItem *>(QStringLiteral("watchedFolderBanner"));
    const QJsonObject seen{
        {QStringLiteral("rows"), int(Library::context().fetchCount<Screenshot>().value_or(-1))},
        {QStringLiteral("watching"), launched.program.steps.isWatching()},
        {QStringLiteral("banner"), banner && banner->isVisible()},
        {QStringLiteral("pipeline"), QJsonArray::fromStringList(log.messages(QStringLiteral("pipeline")))},
    };
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

int commits = 0;

int killAtSecondCommit(void *)
{
    if (++commits == 2)
        std::raise(SIGKILL);
    return 0;
}

// Every connection opened from now on, as the one the bulk delete writes through.
int hookCommits(sqlite3 *db, const char **, const struct sqlite3_api_routines *)
{
    sqlite3_commit_hook(db, &killAtSecondCommit, nullptr);
    return SQLITE_OK;
}

// One start in which the user selects every shot and confirms "Delete" (or
// sends them all to "Needs Screening"), and the program is killed in the
// middle of it: at the second commit, once that chunk is written but not
// committed (for a delete, its files gone but not its rows).
int actOnAllKilled(int argc, char **argv, bool remove)
{
    QApplication app(argc, argv);
    Library::Owner library;
    Launched launched;
    if (!showLibrary(launched))
        return 2;
    LibraryViewModel *grid = launched.grid;
    const int count = QByteArray(argv[2]).toInt();
    if (!QTest::qWaitFor([&] { return grid->totalCount() == count; }, kLaunchTimeoutMs))
        return 3;
    grid->setSelection(SidebarSelection::all());
    // The write goes off the GUI thread, on a connection of its own.
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hookCommits));
    grid->picking()->selectAll();
    if (!QTest::qWaitFor([&] { return grid->picking()->selectedCount() == count; }, kLaunchTimeoutMs))
        return 4;
    if (remove) {
        grid->picking()->requestBulkDelete();
        grid->picking()->confirmBulkDelete();
    } else {
        grid->picking()->bulkSendToInbox();
    }
    static_cast<void>(QTest::qWaitFor([] { return false; }, kLaunchTimeoutMs));
    return 5; // not killed: the write took fewer than two commits
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// `count` small PNGs in `folder`, each with a stored row that `shape` may fill in.
bool storeShots(test::TestEnvironment &env, const QString &folder, int count, const std::function<void(Screenshot *)> &shape)
{
    const QByteArray png = test::flatPng(8, 6);
    LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
    if (!store.open())
        return false;
    for (int i = 0; i < count; ++i) {
        const QString file = folder + QStringLiteral("/shot %1.png").arg(i);
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size())
            return false;
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        shape(shot);
        store.mainContext().insert(shot);
    }
    return store.mainContext().save();
}

} // namespace

// What the library holds across starts of the program, when its watched
// folder's drive is away, when a delete is cut short, and what a start puts
// right once.
class TestLibraryAcrossStarts : public QObject {
    Q_OBJECT

    QProcess::ExitStatus m_exit = QProcess::NormalExit;

    QJsonObject launch(const char *mode, const QString &argument)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode), argument});
        if (!child.waitForFinished(2 * kLaunchTimeoutMs))
            return {};
        m_exit = child.exitStatus();
        if (m_exit != QProcess::NormalExit || child.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    }

    static void setUp(test::TestEnvironment &env, const QString &folder, std::optional<quint64> device)
    {
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        defaults.setData(QStringLiteral("brisolt.watchedFolderBookmark"), folder.toUtf8());
        defaults.setBool(QStringLiteral("brisolt.hasCompletedOnboarding"), true);
        if (device)
            defaults.setInteger(QStringLiteral("brisolt.watchedFolderDevice"), qint64(*device));
    }

private Q_SLOTS:
    // The drive of the watched folder is not mounted at a start: its mount
    // point is there, empty, or holds a file written there meanwhile on the
    // file system below. Every row stays, with its placement and description,
    // and the window says the folder is unavailable; once the drive is back,
    // the next start watches it and prunes as usual.
    void aDriveAwayAtLaunchKeepsEveryRow_data()
    {
        QTest::addColumn<quint64>("deviceOffset");
        QTest::addColumn<bool>("stray");
        QTest::newRow("empty mount point") << quint64(0) << false;
        QTest::newRow("another file system below") << quint64(1) << true;
    }

    void aDriveAwayAtLaunchKeepsEveryRow()
    {
        QFETCH(quint64, deviceOffset);
        QFETCH(bool, stray);
        test::TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Drive"));
        const std::optional<quint64> drive = FolderReach::deviceOf(folder);
        QVERIFY(drive);
        setUp(env, folder, *drive + deviceOffset);
        const QUuid capsule = QUuid::createUuid();
        {
            LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
            QVERIFY(store.open());
            for (const char *name : {"one.png", "two.png", "three.png"}) {
                auto *shot = new Screenshot(QUrl::fromLocalFile(folder + "/" + name), Date::now());
                shot->setCapsuleID(capsule);
                shot->setAiDescription(QStringLiteral("A boarding pass."));
                store.mainContext().insert(shot);
            }
            QVERIFY(store.mainContext().save());
        }
        if (stray)
            writeFile(folder + "/meanwhile.png", test::flatPng(8, 6));

        const QJsonObject away = launch(kShowLibrary, QStringLiteral("prune skipped: watched folder unavailable"));
        QCOMPARE(away.value("rows").toInt(), 3);
        QCOMPARE(away.value("watching").toBool(), false);
        QCOMPARE(away.value("banner").toBool(), true);

        // The drive is back (what was written below is hidden under it),
        // without one shot that the user deleted meanwhile.
        if (stray)
            QVERIFY(QFile::remove(folder + "/meanwhile.png"));
        writeFile(folder + "/one.png", test::flatPng(8, 6));
        writeFile(folder + "/two.png", test::flatPng(8, 6));
        setUp(env, folder, *drive);
        const QJsonObject back = launch(kShowLibrary, QStringLiteral("pruned missing-file rows count=1"));
        QCOMPARE(back.value("rows").toInt(), 2);
        QCOMPARE(back.value("watching").toBool(), true);
        QCOMPARE(back.value("banner").toBool(), false);

        LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
        QVERIFY(store.open());
        const auto rows = store.mainContext().fetch<Screenshot>();
        QVERIFY(rows && rows->size() == 2);
        for (Screenshot *shot : *rows) {
            QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule));
            QCOMPARE(shot->aiDescription(), QStringLiteral("A boarding pass."));
        }
    }

    // A library an earlier version left holds sizes stored unturned: the
    // first start turns those its files turn, and notes in the library that
    // it has; the next start reads no file for it (one whose file would
    // turn it now is left alone).
    void sizesStoredUnturnedAreTurnedAtOneStartOnly()
    {
        test::TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        setUp(env, folder, std::nullopt);
        QImage sideways(40, 90, QImage::Format_RGB32);
        sideways.fill(Qt::darkCyan);
        const QByteArray turning = test::jpegWithOrientation(sideways, 6);
        writeFile(folder + "/turned.jpg", turning);
        writeFile(folder + "/upright.jpg", test::jpegWithOrientation(sideways, 1));
        const QString library = env.dataDir() + "/brisolt/library.sqlite";
        {
            // The steps that version knew.
            StoreSchema earlier = Library::schema();
            earlier.migrations = earlier.migrations.mid(0, 9);
            LibraryStore store(library, earlier);
            QVERIFY(store.open());
            for (const char *name : {"turned.jpg", "upright.jpg"}) {
                auto *shot = new Screenshot(QUrl::fromLocalFile(folder + "/" + name), Date::now());
                shot->setPixelWidth(40);
                shot->setPixelHeight(90);
                store.mainContext().insert(shot);
            }
            QVERIFY(store.mainContext().save());
        }
        const auto widths = [&] {
            LibraryStore store(library, Library::schema());
            QMap<QString, qint64> width;
            if (!store.open())
                return width;
            for (Screenshot *shot : store.mainContext().fetch<Screenshot>().value_or(QList<Screenshot *>()))
                width.insert(shot->fileURL().fileName(), shot->pixelWidth().value_or(0));
            return width;
        };

        const QJsonObject first = launch(kShowLibrary, QStringLiteral("launch upkeep done"));
        QVERIFY(first.value("pipeline").toArray().contains(QStringLiteral("turned dimensions upright count=1")));
        QCOMPARE(widths(), (QMap<QString, qint64>{{"turned.jpg", 90}, {"upright.jpg", 40}}));

        writeFile(folder + "/upright.jpg", turning);
        const QJsonObject second = launch(kShowLibrary, QStringLiteral("launch upkeep done"));
        QVERIFY(!second.isEmpty());
        for (const QJsonValue &line : second.value("pipeline").toArray())
            QVERIFY2(!line.toString().contains(QStringLiteral("dimensions upright")), qPrintable(line.toString()));
        QCOMPARE(widths(), (QMap<QString, qint64>{{"turned.jpg", 90}, {"upright.jpg", 40}}));
    }

    // The user deletes every shot and the program is killed half-way: the
    // files of the rows already gone are gone, and the rows whose file went
    // but whose delete was not committed are pruned by the next start, which
    // takes no deleted shot in again.
    void aBulkDeleteKilledHalfWayBringsNothingBack()
    {
        test::TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        setUp(env, folder, std::nullopt);
        const int count = 2 * CapturePipeline::deleteChunk + 50;
        QVERIFY(storeShots(env, folder, count, [](Screenshot *) {}));

        QVERIFY(launch(kDeleteAllKilled, QString::number(count)).isEmpty());
        QCOMPARE(m_exit, QProcess::CrashExit);
        const QStringList left = QDir(folder).entryList(QDir::Files);
        QCOMPARE(left.size(), count - 2 * CapturePipeline::deleteChunk);
        {
            LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
            QVERIFY(store.open());
            QCOMPARE(store.mainContext().fetchCount<Screenshot>(), std::optional<int>(count - CapturePipeline::deleteChunk));
            for (const QString &name : left)
                QVERIFY2(store.mainContext().fetchCount<Screenshot>(
                             FetchDescriptor(Field(QStringLiteral("fileURL")) == QUrl::fromLocalFile(folder + "/" + name)))
                             == std::optional<int>(1),
                         qPrintable(name + " has no row"));
        }

        const QJsonObject next =
            launch(kShowLibrary, QStringLiteral("pruned missing-file rows count=%1").arg(CapturePipeline::deleteChunk));
        QCOMPARE(next.value("rows").toInt(), int(left.size()));
        QCOMPARE(QDir(folder).entryList(QDir::Files), left);
        LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
        QVERIFY(store.open());
        const auto rows = store.mainContext().fetch<Screenshot>();
        QVERIFY(rows);
        QCOMPARE(rows->size(), left.size());
        for (Screenshot *shot : *rows)
            QVERIFY(left.contains(shot->fileURL().fileName()));
    }

    // Every shot sent to "Needs Screening" and the program killed half-way:
    // each row is either moved whole or as it was, and none is lost.
    void aBulkMoveKilledHalfWayLeavesEachRowMovedOrNot()
    {
        test::TestEnvironment env;
        const QString folder = env.makeDir(QStringLiteral("Shots"));
        setUp(env, folder, std::nullopt);
        const int count = 2 * CapturePipeline::deleteChunk + 50;
        const QUuid capsule = QUuid::createUuid();
        QVERIFY(storeShots(env, folder, count, [&capsule](Screenshot *shot) {
            shot->setCapsuleID(capsule);
            shot->setGroupName(QStringLiteral("Work"));
            shot->setItemName(QStringLiteral("Invoices"));
        }));

        QVERIFY(launch(kSendAllKilled, QString::number(count)).isEmpty());
        QCOMPARE(m_exit, QProcess::CrashExit);
        LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
        QVERIFY(store.open());
        const auto rows = store.mainContext().fetch<Screenshot>();
        QVERIFY(rows);
        QCOMPARE(rows->size(), count);
        int moved = 0;
        for (Screenshot *shot : *rows) {
            if (!shot->capsuleID()) {
                QVERIFY(!shot->groupName() && !shot->itemName() && !shot->folderID());
                ++moved;
            } else {
                QCOMPARE(shot->capsuleID(), std::optional<QUuid>(capsule));
                QCOMPARE(shot->groupName(), std::optional<QString>(QStringLiteral("Work")));
                QCOMPARE(shot->itemName(), std::optional<QString>(QStringLiteral("Invoices")));
            }
        }
        QCOMPARE(moved, CapturePipeline::deleteChunk);
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], kShowLibrary) == 0)
        return showLibraryOnce(argc, argv);
    if (argc > 2 && qstrcmp(argv[1], kDeleteAllKilled) == 0)
        return actOnAllKilled(argc, argv, true);
    if (argc > 2 && qstrcmp(argv[1], kSendAllKilled) == 0)
        return actOnAllKilled(argc, argv, false);
    QApplication app(argc, argv);
    TestLibraryAcrossStarts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LibraryAcrossStarts.moc"
