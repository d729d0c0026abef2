#include "ProgramWindows.h"
#include "app/Library.h"
#include "library/LibraryViewModel.h"
#include "platform/LibraryStore.h"
#include "platform/TerminationSignals.h"
#include "platform/UserDefaults.h"
#include "shell/LibraryUpgradeScene.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQuickItem>
#include <QSemaphore>
#include <QSqlQuery>
#include <QtTest>

#include <csignal>
#include <cstdlib>
#include <sqlite3.h>

using namespace brisolt;

namespace {

constexpr char kStartSwitch[] = "--start";
constexpr char kDiskFull[] = "disk-full";
constexpr int kLaunchTimeoutMs = 60000;

// A disk that fills up: no connection of the process may grow the file by
// more than a few pages, and SQLite answers a write past that as it answers a
// full disk (SQLITE_FULL). The steps that only add a column or a small table
// fit; one that copies the screenshots does not.
int fillTheDisk(sqlite3 *db, const char **, const sqlite3_api_routines *)
{
    sqlite3_int64 pages = 0;
    sqlite3_exec(
        db, "PRAGMA page_count",
        [](void *out, int, char **values, char **) {
            *static_cast<sqlite3_int64 *>(out) = values[0] ? std::atoll(values[0]) : 0;
            return 0;
        },
        &pages, nullptr);
    const QByteArray limit = "PRAGMA max_page_count = " + QByteArray::number(pages + 16);
    sqlite3_exec(db, limit.constData(), nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

QString libraryPath()
{
    return LibraryStore::standardPath();
}

// A library as a program of `version` steps left it: `rows` screenshots, each
// holding about 3 KB as a vector, with their long values in the shot's own row.
bool makeOlderLibrary(const QString &path, int version, int rows)
{
    StoreSchema older = Library::schema();
    older.migrations = older.migrations.mid(0, version);
    LibraryStore store(path, older);
    if (!store.open())
        return false;
    QSqlQuery q(store.database());
    return q.exec(QStringLiteral(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1)
        INSERT INTO "Screenshot" ("id", "fileURL", "capturedAt", "ocrText", "aiDescription", "embeddingData", "intentRaw")
        SELECT printf('%08X-0000-4000-8000-000000000000', i), printf('file:///shots/%d.png', i), i, 'receipt ' || i,
               'A receipt.', randomblob(3000), 'keep' FROM n)")
                      .arg(rows));
}

struct FileState {
    int version = -1;
    int rows = -1;
    QString integrity;
};

FileState fileState(const QString &path)
{
    FileState state;
    const QString connection = QStringLiteral("tst-library-upgrade-check");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                state.version = q.value(0).toInt();
            if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
                state.integrity = q.value(0).toString();
            if (q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot")")) && q.next())
                state.rows = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return state;
}

// Whether the text item is drawn: shown, inside the window, and with pixels
// on it other than the window's own colour.
bool drawn(QQuickWindow *window, QQuickItem *text)
{
    if (!window || !text || !text->isVisible() || text->width() <= 0)
        return false;
    const QRectF box = text->mapRectToScene(text->boundingRect());
    if (!QRectF(0, 0, window->width(), window->height()).contains(box))
        return false;
    const QImage image = window->grabWindow();
    const QColor background = window->color();
    const qreal ratio = image.width() / qreal(window->width());
    const QRect pixels = QRectF(box.topLeft() * ratio, box.size() * ratio).toRect() & image.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (image.pixelColor(x, y) != background)
                return true;
    return false;
}

// One start of the program as main() composes it, over the home in the
// environment: the upgrade's window while it runs (its first step held until
// the window has been looked at), then the program's own windows. Prints what
// it saw as JSON.
int startOnce(int argc, char **argv)
{
    const bool diskFull = argc > 2 && qstrcmp(argv[2], kDiskFull) == 0;
    if (diskFull)
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&fillTheDisk));
    QApplication app(argc, argv);
    test::RecordingLogSink log;
    TerminationSignals termination;
    QJsonObject seen;
    seen.insert(QStringLiteral("needed"), LibraryUpgradeScene::needed());
    if (LibraryUpgradeScene::needed()) {
        LibraryUpgradeScene scene;
        QSemaphore looked;
        bool held = false;
        // On the upgrade's thread, before its first step writes anything.
        QObject::connect(
            &scene.upgrade(), &LibraryStoreUpgrade::stepStarted, &scene.upgrade(),
            [&looked, &held](int, int) {
                if (!std::exchange(held, true))
                    looked.acquire();
            },
            Qt::DirectConnection);
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, &app, [&] {
            QQuickWindow *window = scene.window();
            QQuickItem *title = window ? window->findChild<QQuickItem *>(QStringLiteral("libraryUpgradeTitle")) : nullptr;
            QQuickItem *progress = window ? window->findChild<QQuickItem *>(QStringLiteral("libraryUpgradeProgress")) : nullptr;
            if (!window || !window->isVisible() || !title || !progress || !drawn(window, title) || !drawn(window, progress))
                return;
            look.stop();
            seen.insert(QStringLiteral("windowTitle"), window->title());
            seen.insert(QStringLiteral("title"), title->property("text").toString());
            seen.insert(QStringLiteral("progress"), progress->property("text").toString());
            seen.insert(QStringLiteral("size"), QJsonArray{window->width(), window->height()});
            seen.insert(QStringLiteral("otherWindows"), int(QGuiApplication::topLevelWindows().size()) - 1);
            looked.release();
        });
        look.start();
        seen.insert(QStringLiteral("goesOn"), scene.run(termination));
        if (!held)
            looked.release();
        seen.insert(QStringLiteral("upgradeWindowVisibleAfter"), scene.window() && scene.window()->isVisible());
    }

    PreferencesService::shared().setHasCompletedOnboarding(true);
    {
        test::ProgramWindows program;
        QQuickWindow *window = program.window("library");
        QQuickItem *view = nullptr;
        if (!window
            || !QTest::qWaitFor(
                [&] {
                    view = window->findChild<QQuickItem *>(QStringLiteral("libraryView"));
                    if (!view)
                        view = window->findChild<QQuickItem *>(QStringLiteral("libraryUnavailableView"));
                    return view != nullptr;
                },
                kLaunchTimeoutMs))
            return 2;
        seen.insert(QStringLiteral("view"), view->objectName());
        seen.insert(QStringLiteral("libraryShown"), window->isVisible());
        if (auto *grid = view->property("viewModel").value<LibraryViewModel *>()) {
            if (!QTest::qWaitFor([grid] { return grid->totalCount() > 0; }, kLaunchTimeoutMs))
                return 3;
            seen.insert(QStringLiteral("shots"), grid->totalCount());
        }
        for (const char *name : {"libraryUnavailableReason", "libraryUnavailableChanges"}) {
            if (auto *text = window->findChild<QQuickItem *>(QLatin1String(name)))
                seen.insert(QLatin1String(name), drawn(window, text) ? text->property("text").toString() : QStringLiteral("(not drawn)"));
        }
    }
    QJsonArray lines;
    for (const QString &line : log.messages(QStringLiteral("library")))
        lines.append(line);
    seen.insert(QStringLiteral("log"), lines);
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

bool logHas(const QJsonObject &seen, const QString &fragment)
{
    for (const QJsonValue &line : seen.value(QStringLiteral("log")).toArray())
        if (line.toString().contains(fragment))
            return true;
    return false;
}

} // namespace

// A library made by an earlier version of the program, opened by this one.
class TestLibraryUpgrade : public QObject {
    Q_OBJECT

    static QJsonObject startOnce(const char *mode = "")
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kStartSwitch), QString::fromLatin1(mode)});
        if (!child.waitForFinished(4 * kLaunchTimeoutMs) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            return {};
        return QJsonDocument::fromJson(child.readAllStandardOutput()).object();
    }

private Q_SLOTS:
    // The window says what is going on from the start, alone; the log says
    // when it started, each step and when it ended; then the program goes on
    // as usual, with every shot.
    void anOlderLibraryIsUpdatedInAWindowOfItsOwn()
    {
        test::TestEnvironment env;
        QVERIFY(makeOlderLibrary(libraryPath(), 5, 300));
        const QJsonObject seen = startOnce();
        QVERIFY2(seen.value("needed").toBool(), qPrintable(QJsonDocument(seen).toJson()));
        QCOMPARE(seen.value("title").toString(), QStringLiteral("Updating your library…"));
        QCOMPARE(seen.value("windowTitle").toString(), QStringLiteral("Brisolt"));
        QCOMPARE(seen.value("progress").toString(), QStringLiteral("Step 1 of 3"));
        QCOMPARE(seen.value("otherWindows").toInt(), 0);
        QVERIFY(seen.value("goesOn").toBool());
        QVERIFY(!seen.value("upgradeWindowVisibleAfter").toBool());
        QVERIFY(logHas(seen, "library upgrade started from_schema=5 to_schema=8"));
        for (int step : {6, 7, 8})
            QVERIFY(logHas(seen, QStringLiteral("library upgrade step %1 committed ms=").arg(step)));
        QVERIFY(logHas(seen, "library upgrade finished schema=8 ms="));
        QCOMPARE(seen.value("view").toString(), QStringLiteral("libraryView"));
        QVERIFY(seen.value("libraryShown").toBool());
        QCOMPARE(seen.value("shots").toInt(), 300);
        const FileState file = fileState(libraryPath());
        QCOMPARE(file.version, 8);
        QCOMPARE(file.integrity, QStringLiteral("ok"));

        // The next start has nothing to update.
        const QJsonObject again = startOnce();
        QVERIFY(!again.value("needed").toBool());
        QVERIFY(!logHas(again, "library upgrade"));
        QCOMPARE(again.value("shots").toInt(), 300);
    }

    // The disk fills during the last step: the steps before it are kept, the
    // window says so and how much room the update needs; with room again the
    // next start carries on from there.
    void aFullDiskKeepsTheStepsDoneAndSaysWhatRoomIsNeeded()
    {
        test::TestEnvironment env;
        QVERIFY(makeOlderLibrary(libraryPath(), 5, 2000));
        const qint64 size = QFileInfo(libraryPath()).size();
        const QJsonObject full = startOnce(kDiskFull);
        QVERIFY2(full.value("goesOn").toBool(), qPrintable(QJsonDocument(full).toJson()));
        QVERIFY(logHas(full, "library upgrade failed at step 8"));
        QVERIFY(logHas(full, "steps_kept=2"));
        QCOMPARE(full.value("view").toString(), QStringLiteral("libraryUnavailableView"));
        const QString reason = full.value("libraryUnavailableReason").toString();
        const QString needed = QLocale().formattedDataSize(size * 2, 1);
        QVERIFY2(reason.contains(QStringLiteral("disk that holds it is full")) && reason.contains(needed),
                 qPrintable(reason + " / " + needed));
        const QString changes = full.value("libraryUnavailableChanges").toString();
        QVERIFY2(!changes.contains(QStringLiteral("Nothing in it was changed")), qPrintable(changes));
        QVERIFY2(changes.contains(QStringLiteral("Part of its update")), qPrintable(changes));
        FileState file = fileState(libraryPath());
        QCOMPARE(file.version, 7);
        QCOMPARE(file.integrity, QStringLiteral("ok"));
        QCOMPARE(file.rows, 2000);

        const QJsonObject roomy = startOnce();
        QVERIFY(logHas(roomy, "library upgrade started from_schema=7 to_schema=8"));
        QVERIFY(logHas(roomy, "library upgrade finished schema=8"));
        QCOMPARE(roomy.value("progress").toString(), QStringLiteral("Step 1 of 1"));
        QCOMPARE(roomy.value("shots").toInt(), 2000);
        file = fileState(libraryPath());
        QCOMPARE(file.version, 8);
        QCOMPARE(file.integrity, QStringLiteral("ok"));
    }

    // Logout during the update: the program ends at once, through its own
    // way out; the step under way is rolled back, nothing else is lost, and
    // the next start does it again to the end.
    void terminationStopsTheUpdateAndTheNextStartResumesIt()
    {
        test::TestEnvironment env;
        constexpr int rows = 50000;
        QVERIFY(makeOlderLibrary(libraryPath(), 7, rows));
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // The update's own way out is checked here, not the watchdog's bound,
        // which a sanitizer build on a loaded machine can overrun.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));

        QProcess program;
        program.setProcessEnvironment(environment);
        program.setReadChannel(QProcess::StandardError);
        program.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());
        QByteArray log;
        while (!log.contains("library upgrade started") && program.state() == QProcess::Running)
            if (program.waitForReadyRead(kLaunchTimeoutMs))
                log += program.readAllStandardError();
        QVERIFY2(log.contains("library upgrade started from_schema=7 to_schema=8"), log.constData());
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(program.waitForFinished(kLaunchTimeoutMs));
        log += program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY2(log.contains("library upgrade stopped at step 8"), log.constData());
        FileState file = fileState(libraryPath());
        QCOMPARE(file.version, 7);
        QCOMPARE(file.integrity, QStringLiteral("ok"));
        QCOMPARE(file.rows, rows);

        QProcess next;
        next.setProcessEnvironment(environment);
        next.setReadChannel(QProcess::StandardError);
        next.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(next.waitForStarted());
        log.clear();
        while (!log.contains("library upgrade finished") && next.state() == QProcess::Running)
            if (next.waitForReadyRead(4 * kLaunchTimeoutMs))
                log += next.readAllStandardError();
        QVERIFY2(log.contains("library upgrade started from_schema=7 to_schema=8"), log.constData());
        QVERIFY2(log.contains("library upgrade finished schema=8"), log.constData());
        next.terminate();
        QVERIFY(next.waitForFinished(kLaunchTimeoutMs));
        file = fileState(libraryPath());
        QCOMPARE(file.version, 8);
        QCOMPARE(file.integrity, QStringLiteral("ok"));
        QCOMPARE(file.rows, rows);
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kStartSwitch) == 0)
        return startOnce(argc, argv);
    QApplication app(argc, argv);
    TestLibraryUpgrade test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_LibraryUpgrade.moc"
