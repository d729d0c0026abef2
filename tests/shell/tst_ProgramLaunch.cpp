#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "platform/LibraryStore.h"
#include "platform/UserDefaults.h"
#include "shell/LaunchSequence.h"
#include "shell/ProgramLaunchSteps.h"

#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace brisolt;

namespace {

constexpr char kLaunchSwitch[] = "--launch-once";
// A sanitized launch beside a busy test run took 20 s where a quiet machine
// takes one. Ends only a launch that hangs; the parent waits longer than the
// child, so a slow child says what it saw instead of being cut off.
constexpr int kChildWaitMs = 180000;
constexpr int kParentWaitMs = kChildWaitMs + 60000;

// One start of the program over the home in the environment, as the program
// composes it: the process-wide preferences and library are read afresh, so
// every launch is a process of its own. Prints what it saw as JSON.
int launchOnce(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Owned as the program owns it: its reads end before the application
    // does, a scan under way at exit included.
    Library::Owner library;
    test::RecordingLogSink log;
    PreferencesService &prefs = PreferencesService::shared();
    ProgramLaunchSteps steps;
    LaunchSequence::startUp(prefs, steps);
    QObject window;
    QCoro::waitFor(LaunchSequence::runLaunchTask(prefs, steps, &window));
    // The prune runs on a later turn; the rows are counted once it has said
    // what it did, and once a watched folder's recent files are taken in (a
    // task still under way at exit would leak).
    if (!QTest::qWaitFor(
            [&log, &steps] {
                const bool pruned =
                    log.contains(QStringLiteral("pruned missing-file rows count=")) || log.contains(QStringLiteral("prune skipped"));
                return pruned && (!steps.isWatching() || log.contains(QStringLiteral("recent images taken in count=")));
            },
            kChildWaitMs))
        return 1;
    const QJsonObject seen{
        {QStringLiteral("rows"), int(Library::context().fetchCount<Screenshot>().value_or(-1))},
        {QStringLiteral("watching"), steps.isWatching()},
        {QStringLiteral("missingLines"), log.count(QStringLiteral("watched folder missing, nothing is watched"))},
    };
    std::fputs(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
}

QImage picture()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

} // namespace

class TestProgramLaunch : public QObject {
    Q_OBJECT

    // What a launch saw, or why it saw nothing.
    static QJsonObject launch(QString *failure)
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kLaunchSwitch)});
        if (!child.waitForFinished(kParentWaitMs))
            *failure = QStringLiteral("the launch did not end: ") + child.errorString();
        else if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
            *failure = QStringLiteral("the launch ended with %1 (status %2)").arg(child.exitCode()).arg(int(child.exitStatus()));
        return failure->isEmpty() ? QJsonDocument::fromJson(child.readAllStandardOutput()).object() : QJsonObject();
    }

private Q_SLOTS:
    // A renamed folder or an unmounted drive makes every file look deleted;
    // the rows, with their placement, must outlive the absence.
    void rowsSurviveAWatchedFolderThatIsAway()
    {
        test::TestEnvironment env;
        const QString folder = env.path("Shots");
        QDir().mkpath(folder);
        QVERIFY(picture().save(folder + "/one.png"));
        QVERIFY(picture().save(folder + "/two.png"));
        UserDefaults defaults(env.configDir() + "/brisolt/defaults.json");
        defaults.setData(QStringLiteral("brisolt.watchedFolderBookmark"), folder.toUtf8());
        defaults.setBool(QStringLiteral("brisolt.hasCompletedOnboarding"), true);
        // On disk before the child program reads it.
        defaults.flush();
        const QUuid capsule = QUuid::createUuid();
        {
            LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
            QVERIFY(store.open());
            auto *one = new Screenshot(QUrl::fromLocalFile(folder + "/one.png"), Date::now());
            one->setCapsuleID(capsule);
            one->setAiDescription(QStringLiteral("A boarding pass."));
            store.mainContext().insert(one);
            store.mainContext().insert(new Screenshot(QUrl::fromLocalFile(folder + "/two.png"), Date::now()));
            QVERIFY(store.mainContext().save());
        }

        QVERIFY(QDir().rename(folder, env.path("Shots (old)")));
        QString failure;
        const QJsonObject away = launch(&failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(away.value("rows").toInt(), 2);
        QCOMPARE(away.value("watching").toBool(), false);
        QCOMPARE(away.value("missingLines").toInt(), 1);

        QVERIFY(QDir().rename(env.path("Shots (old)"), folder));
        const QJsonObject back = launch(&failure);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(back.value("rows").toInt(), 2);
        QCOMPARE(back.value("watching").toBool(), true);
        QCOMPARE(back.value("missingLines").toInt(), 0);

        LibraryStore store(env.dataDir() + "/brisolt/library.sqlite", Library::schema());
        QVERIFY(store.open());
        const auto rows = store.mainContext().fetch<Screenshot>(
            FetchDescriptor(Field(QStringLiteral("fileURL")) == QUrl::fromLocalFile(folder + "/one.png")));
        QVERIFY(rows && rows->size() == 1);
        QCOMPARE(rows->first()->capsuleID(), std::optional<QUuid>(capsule));
        QCOMPARE(rows->first()->aiDescription(), QStringLiteral("A boarding pass."));
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kLaunchSwitch) == 0)
        return launchOnce(argc, argv);
    QApplication app(argc, argv);
    TestProgramLaunch test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ProgramLaunch.moc"
