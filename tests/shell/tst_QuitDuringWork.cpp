#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/LibraryStore.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "shell/BrisoltApp.h"

#include "ImageFixtures.h"
#include "LoopbackPeer.h"
#include "ProgramChild.h"
#include "QuitFixtures.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace brisolt;

namespace {

constexpr char kShotId[] = "7C1D2E3F-0000-4000-8000-000000000001";
const QUuid kRoutedShot = QUuid::fromString(QStringLiteral("{7C1D2E3F-0000-4000-8000-000000000002}"));
const QUuid kCapsule = QUuid::fromString(QStringLiteral("{7C1D2E3F-0000-4000-8000-00000000000C}"));
constexpr char kTidied[] = "left drop copies removed count=";

QByteArray g_action;
QString g_file;
QString g_elsewhere;

// The temporary files of copies in `folder`, as the program names them.
QStringList partsIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".brisolt-drop-*.part")}, QDir::Files | QDir::Hidden);
}

// Once the copy under way has its temporary file in the watched folder, the
// watch moves to another folder and back, as two choices in the settings do.
void moveTheWatchAwayAndBack()
{
    const QUrl folder = PreferencesService::shared().watchedFolder();
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, folder] {
        if (partsIn(folder.toLocalFile()).isEmpty())
            return;
        poll->deleteLater();
        PreferencesService::shared().setWatchedFolder(QUrl::fromLocalFile(g_elsewhere));
        // Posted after the program's own handling of that choice, which is
        // queued too: the watch has moved before it is chosen back.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [folder] { PreferencesService::shared().setWatchedFolder(folder); }, Qt::QueuedConnection);
    });
    poll->start(20);
}

// Once the library window is up, starts what the parent asked for, as the
// window's own controls start it: a click on a tile, or a drop on the grid.
void startActionOnceShown()
{
    test::whenTheGridIsUp([](QObject *grid) {
        if (g_action == "detail")
            QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, QString::fromLatin1(kShotId)), Q_ARG(bool, false),
                                      Q_ARG(bool, false));
        else if (g_action.startsWith("drop"))
            QMetaObject::invokeMethod(grid, "handleDrop", Q_ARG(QList<QUrl>, {QUrl::fromLocalFile(g_file)}));
        if (g_action == "drop-rewatch")
            moveTheWatchAwayAndBack();
    });
}

// Threads left at the end that are not the program's to end. GLib starts its
// own for the secret store's link to the session bus and keeps them for the
// life of the process, with no call that stops them. Qt's D-Bus manager is a
// global of Qt's that Qt itself quits and joins as the process exits; no call
// ends it sooner. And the termination watchdog, once a signal has armed it,
// stays on purpose: it bounds the rest of the way out.
bool leftByDesign(const QByteArray &name)
{
    static const QByteArrayList names{"gmain", "gdbus", "pool", "pool-spawner", "QDBusConnection", "quit watchdog"};
    return names.contains(name);
}

// The names of the threads still there besides this one.
QByteArrayList otherThreads()
{
    QByteArrayList names;
    const QString self = QString::number(::gettid());
    for (const QString &task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task == self)
            continue;
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names.append(comm.readAll().trimmed());
    }
    return names;
}

// The program itself, as main() runs it, with one action started in it;
// then every thread it left running once it has returned.
int runProgram(int argc, char **argv)
{
    g_action = argc > 2 ? QByteArray(argv[2]) : QByteArray();
    g_file = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    g_elsewhere = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    qAddPreRoutine(&startActionOnceShown);
    const int status = BrisoltApp::run(1, argv);
    // Qt's threads are detached: one that was waited for may still be
    // leaving the system's list for a moment. One never stopped stays, and
    // is listed below whether or not the wait ran out.
    QByteArrayList left;
    (void)QTest::qWaitFor(
        [&left] {
            left = otherThreads();
            return std::all_of(left.cbegin(), left.cend(), leftByDesign);
        },
        10000);
    std::fprintf(stderr, "threads after the end: [%s]\n", left.join(", ").constData());
    return status;
}

} // namespace

// A quit while the program works off the GUI thread on the user's behalf: a
// large picture decoded for the detail sheet, a large file dropped on the
// library copied into the watched folder, a local model asked about a shot.
// The program ends by itself with status 0, no sanitizer finding and no
// crash, no thread it started is left once it has returned, and the watched
// folder holds no part of a copy. A copy the program was killed during is
// removed at the next start, and never one still under way.
class TestQuitDuringWork : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    QString shotsFolder() const { return env.path(QStringLiteral("shots")); }
    QString tallShot() const { return env.path(QStringLiteral("tall.png")); }
    QString bigDrop() const { return env.writeFile(QStringLiteral("dropped/big.png"), QByteArray(16 << 20, 'x')); }

    // Ended by SIGTERM, with nothing left behind: no crash report, and no
    // thread but those left by design.
    void endsCleanly(test::ProgramChild &program)
    {
        const QString reports = env.dataDir() + QStringLiteral("/brisolt/crash-reports");
        QVERIFY2(program.endsCleanlyOnSigterm(), program.log().constData());
        // The "no crash report" below means something only with the handler in place.
        QVERIFY2(program.log().contains("crash handler installed"), program.log().constData());
        QVERIFY(QDir(reports).entryList({QStringLiteral("crash-*")}).isEmpty());
        const QByteArray &log = program.log();
        const QByteArray heading = "threads after the end: [";
        const qsizetype after = log.indexOf(heading);
        QVERIFY2(after >= 0, log.constData());
        const qsizetype from = after + heading.size();
        const QByteArray listed = log.mid(from, log.indexOf("]\n", from) - from);
        QByteArrayList left;
        for (const QByteArray &name : listed.split(','))
            if (!name.trimmed().isEmpty() && !leftByDesign(name.trimmed()))
                left << name.trimmed();
        QVERIFY2(left.isEmpty(), "left running: " + left.join(", "));
    }

private Q_SLOTS:
    void initTestCase()
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        env.makeDir(QStringLiteral("shots"));
        env.makeDir(QStringLiteral("elsewhere"));
        prefs.setWatchedFolder(QUrl::fromLocalFile(shotsFolder()));

        // A full-page capture: tall, and busy enough to take its time.
        QImage page(1920, 8000, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        for (int y = 0; y < page.height(); y += 24)
            painter.drawText(8, y + 18,
                             QStringLiteral("Line %1 of a long page, with words to read and a number %2").arg(y / 24).arg(y * 7));
        painter.end();
        QVERIFY(page.save(tallShot()));

        LibraryStore store(LibraryStore::standardPath(), Library::schema());
        QVERIFY(store.open());
        QSqlQuery q(store.database());
        q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw", "pixelWidth", "pixelHeight")
            VALUES (1, ?, ?, 1, 'keep', 1920, 8000))"));
        q.addBindValue(QString::fromLatin1(kShotId));
        q.addBindValue(QUrl::fromLocalFile(tallShot()).toString());
        QVERIFY(q.exec());
    }

    // Each case starts with nothing in the watched folder.
    void cleanup()
    {
        for (const QString &name : QDir(shotsFolder()).entryList(QDir::Files | QDir::Hidden))
            QFile::remove(shotsFolder() + QLatin1Char('/') + name);
    }

    void sigtermDuringWork_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("underWay");
        QTest::newRow("detail-image decode") << QStringLiteral("detail") << QByteArray("detail decode started");
        QTest::newRow("drop-in copy") << QStringLiteral("drop") << QByteArray("drop copy chunk written");
    }

    void sigtermDuringWork()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, underWay);
        // Many chunks, each held far longer than a quit takes.
        test::ProgramChild program({action, bigDrop()},
                                   {{QStringLiteral("BRISOLT_DEVELOPER_DECODE_PAUSE_MS"), QStringLiteral("20000")},
                                    {QStringLiteral("BRISOLT_DEVELOPER_COPY_PAUSE_MS"), QStringLiteral("20000")},
                                    {QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")}});
        QVERIFY2(program.says(underWay), program.log().constData());
        // A copy under way has no name the watcher would take in.
        QCOMPARE(QDir(shotsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        endsCleanly(program);
        if (QTest::currentTestFailed())
            return;

        // No part of the copy, under its own name or any other, and nothing
        // was taken in from the folder.
        QCOMPARE(QDir(shotsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QVERIFY2(!program.log().contains("new files="), program.log().constData());
    }

    // A phone's photo dropped on the library, its picture decoded for the
    // card: a decode that takes seconds and that the decoder cannot be asked
    // to cut short. The quit does not wait for it.
    void sigtermDuringAHeicDecode()
    {
        QImage grain(512, 512, QImage::Format_RGB32);
        for (int y = 0; y < grain.height(); ++y)
            for (int x = 0; x < grain.width(); ++x)
                grain.setPixel(x, y, qRgb((x * 7 + y * 3) & 0xff, (x ^ y) & 0xff, (x * y) & 0xff));
        const QByteArray heic = test::heicOfTiles({8064, 6048}, {grain}, [](int, int) { return 0; });
        QVERIFY(!heic.isEmpty());
        const QString photo = env.writeFile(QStringLiteral("dropped/phone.heic"), heic);
        // Taken in, it has a row: the cases after this one start without it.
        const auto forget = qScopeGuard([] {
            LibraryStore store(LibraryStore::standardPath(), Library::schema());
            if (store.open())
                QSqlQuery(store.database()).exec(QStringLiteral(R"(DELETE FROM "Screenshot" WHERE pk <> 1)"));
        });
        test::ProgramChild program({QStringLiteral("drop"), photo},
                                   {{QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")}});
        QVERIFY2(program.says("heif decode started"), program.log().constData());
        endsCleanly(program);
        QVERIFY2(program.log().contains("heif decode cut short at the program's end"), program.log().constData());
    }

    // A route resumed at launch asks a model on this machine, which does not
    // answer: the program's network manager, its HTTP thread and the call
    // still out end with the program.
    void sigtermWhileAModelIsAsked()
    {
        test::LoopbackPeer model;
        QVERIFY(model.isListening());
        model.answerUnscripted(test::LoopbackPeer::Unscripted::silent);
        UserDefaults::standard().setString(QStringLiteral("brisolt.localModelURL"), model.baseUrl().toString());
        Capsule capsule;
        capsule.id = kCapsule;
        capsule.name = QStringLiteral("Bills");
        PreferencesService::shared().setCapsules({capsule});
        // A route the last run did not finish, resumed at launch.
        const QString page = env.path(QStringLiteral("page.png"));
        QImage blank(640, 200, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(blank.save(page));
        {
            LibraryStore store(LibraryStore::standardPath(), Library::schema());
            QVERIFY(store.open());
            QSqlQuery q(store.database());
            q.prepare(QStringLiteral(R"(INSERT INTO "Screenshot" (pk, "id", "fileURL", "capturedAt", "intentRaw", "pixelWidth",
                "pixelHeight", "routingTargetCapsuleID", "routingAttempts") VALUES (2, ?, ?, 2, 'keep', 640, 200, ?, 0))"));
            q.addBindValue(uuidString(kRoutedShot));
            q.addBindValue(QUrl::fromLocalFile(page).toString());
            q.addBindValue(uuidString(kCapsule));
            QVERIFY(q.exec());
        }
        const auto forget = qScopeGuard([] {
            UserDefaults::standard().remove(QStringLiteral("brisolt.localModelURL"));
            PreferencesService::shared().setCapsules({});
            LibraryStore store(LibraryStore::standardPath(), Library::schema());
            if (store.open())
                QSqlQuery(store.database()).exec(QStringLiteral(R"(DELETE FROM "Screenshot" WHERE pk = 2)"));
        });

        test::ProgramChild program({}, {{QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")}});
        QTRY_VERIFY2_WITH_TIMEOUT(!model.requests.isEmpty(), program.log().constData(), test::ProgramChild::timeoutMs);
        endsCleanly(program);
    }

    // A copy the program was killed during leaves its temporary file; the
    // next start removes it and keeps the shot beside it.
    void aKilledCopyIsRemovedAtTheNextStart()
    {
        const QString dropped = bigDrop();
        {
            test::ProgramChild killed({QStringLiteral("drop"), dropped},
                                      {{QStringLiteral("BRISOLT_DEVELOPER_COPY_PAUSE_MS"), QStringLiteral("20000")}});
            QVERIFY2(killed.says("drop copy chunk written"), killed.log().constData());
        } // killed here, as a kill -9 does
        QCOMPARE(partsIn(shotsFolder()).size(), 1);
        QImage shot(40, 30, QImage::Format_RGB32);
        shot.fill(Qt::darkCyan);
        QVERIFY(shot.save(shotsFolder() + QStringLiteral("/shot.png")));

        test::ProgramChild next({}, {{QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")}});
        QVERIFY2(next.says(QByteArray(kTidied) + "1"), next.log().constData());
        QCOMPARE(QDir(shotsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("shot.png")});
        endsCleanly(next);
    }

    // The tidy runs again when the watch moves (a choice in the settings);
    // a copy of this run under way then is not taken for a left one.
    void aCopyUnderWayIsKeptWhenTheWatchMoves()
    {
        test::ProgramChild program({QStringLiteral("drop-rewatch"), bigDrop(), env.path(QStringLiteral("elsewhere"))},
                                   {{QStringLiteral("BRISOLT_DEVELOPER_COPY_PAUSE_MS"), QStringLiteral("20000")},
                                    {QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")}});
        // At launch, in the other folder, and in this one again.
        QVERIFY2(program.says(kTidied, test::ProgramChild::timeoutMs, 3), program.log().constData());
        QVERIFY2(!program.log().contains(QByteArray(kTidied) + "1"), program.log().constData());
        QCOMPARE(partsIn(shotsFolder()).size(), 1);
        endsCleanly(program);
        if (QTest::currentTestFailed())
            return;
        // Cut short by the quit, it removed its own.
        QCOMPARE(QDir(shotsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], test::ProgramChild::programSwitch) == 0)
        return runProgram(argc, argv);
    QApplication app(argc, argv);
    TestQuitDuringWork test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringWork.moc"
