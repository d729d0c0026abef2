#include "app/Library.h"
#include "app/PreferencesService.h"
#include "platform/LibraryStore.h"
#include "shell/BrisoltApp.h"

#include "ManyShots.h"
#include "ProgramChild.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QtTest>

using namespace brisolt;

namespace {

constexpr int kShots = 2000;
// Each row the build reads is held this long: the whole build outlasts the
// child's termination grace many times over, so a quit that waited for it
// would end with the watchdog's 143.
constexpr int kRowPauseMs = 100;

} // namespace

// A quit while the launch builds the search index: the build stops between
// two rows and the program ends by itself with status 0, no sanitizer
// finding and no crash; the next start builds the index whole.
class TestQuitDuringIndexBuild : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    QString libraryPath() const { return LibraryStore::standardPath(); }
    QString reportsFolder() const { return env.dataDir() + QStringLiteral("/brisolt/crash-reports"); }

    // kShots shots with their text and their files, which the launch's
    // tidy then leaves alone.
    bool makeLibrary()
    {
        env.makeDir(QStringLiteral("shots"));
        for (int i = 1; i <= kShots; ++i)
            env.writeFile(QStringLiteral("shots/%1.png").arg(i), {});
        LibraryStore store(libraryPath(), Library::schema());
        return store.open() && test::storeShots(store.database(), kShots, env.path(QStringLiteral("shots")));
    }

    // Ends the program as logout does and says how it went: empty when it
    // ended by itself with status 0 and nothing went wrong on the way.
    QByteArray quitCleanly(test::ProgramChild &program)
    {
        if (!program.endsCleanlyOnSigterm())
            return "no clean end: " + program.log();
        if (!QDir(reportsFolder()).entryList({QStringLiteral("crash-*")}).isEmpty())
            return "crash report: " + program.log();
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        PreferencesService::shared().setHasCompletedOnboarding(true);
        // No launch tidy: the shots' files are nowhere.
        PreferencesService::shared().setWatchedFolder(QUrl());
        QVERIFY(makeLibrary());
    }

    void theBuildStopsAndTheNextStartBuildsItWhole()
    {
        {
            test::ProgramChild first({},
                                     {{QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")},
                                      {QStringLiteral("BRISOLT_DEVELOPER_INDEX_ROW_PAUSE_MS"), QString::number(kRowPauseMs)}});
            QVERIFY2(first.says("search index build started"), first.log().constData());
            // The "no crash report" below means something only with the handler in place.
            QVERIFY2(first.log().contains("crash handler installed"), first.log().constData());
            const QByteArray wrong = quitCleanly(first);
            QVERIFY2(wrong.isEmpty(), wrong.constData());
            QVERIFY2(first.log().contains("search index build stopped"), first.log().constData());
            QVERIFY2(!first.log().contains("search index built"), first.log().constData());
        }

        {
            LibraryStore store(libraryPath(), Library::schema());
            QVERIFY(store.open());
            QSqlQuery q(store.database());
            QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
            QVERIFY(q.exec(QStringLiteral(R"(SELECT count(*) FROM "Screenshot")")) && q.next());
            QCOMPARE(q.value(0).toInt(), kShots);
        }

        test::ProgramChild next({}, {{QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1")}});
        QVERIFY2(next.says("search index built rows="), next.log().constData());
        const QRegularExpressionMatch built =
            QRegularExpression(QStringLiteral("search index built rows=(\\d+)")).match(QString::fromUtf8(next.log()));
        QVERIFY2(built.hasMatch(), next.log().constData());
        QCOMPARE(built.captured(1).toInt(), kShots);
        const QByteArray wrong = quitCleanly(next);
        QVERIFY2(wrong.isEmpty(), wrong.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], test::ProgramChild::programSwitch) == 0)
        return BrisoltApp::run(1, argv);
    QApplication app(argc, argv);
    TestQuitDuringIndexBuild test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_QuitDuringIndexBuild.moc"
