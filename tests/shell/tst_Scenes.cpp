#include "ProgramWindows.h"
#include "app/ColorScheme.h"
#include "backend/TopUpUIState.h"
#include "onboarding/CapsulesStep.h"
#include "onboarding/OnboardingFlow.h"

#include "GalleryShots.h"
#include "GatedSecretStore.h"
#include "MemorySecretStore.h"
#include "TestEnvironment.h"
#include "app/Keychain.h"
#include "backend/AuthService.h"
#include "platform/LibraryStore.h"
#include "platform/TerminationSignals.h"
#include "shell/LaunchSequence.h"

#include <QApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickStyle>
#include <QSqlQuery>
#include <QtTest>
#include <csignal>
#include <limits>

using namespace brisolt;

// The process-wide preferences are read once, so each case that needs other
// stored values runs the program itself.
class TestScenes : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    MemorySecretStore m_secrets;

    // Repeater delegates hang in the item tree, not under the window's objects.
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (!root)
            return nullptr;
        if (root->objectName() == name)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }

    // Where a settings page starts drawing: the left edge of its leftmost
    // visible text or filled or edged box, leaving out what spans the whole
    // page (bands and dividers).
    static qreal contentLeft(QQuickItem *page, QQuickItem *item)
    {
        qreal left = std::numeric_limits<qreal>::max();
        if (!item->isVisible() || item->opacity() == 0)
            return left;
        const QRectF box = item->mapRectToItem(page, item->boundingRect());
        const bool spans = box.width() >= page->width() - 1;
        const bool text = item->inherits("QQuickText") && !item->property("text").toString().isEmpty();
        const bool filled = item->inherits("QQuickRectangle")
            && (item->property("color").value<QColor>().alpha() > 0
                || item->property("border").value<QObject *>()->property("width").toReal() > 0);
        if ((text || filled) && !spans && box.width() > 0)
            left = box.left();
        for (QQuickItem *child : item->childItems())
            left = std::min(left, contentLeft(page, child));
        return left;
    }

private Q_SLOTS:
    // A keyring that asks to be unlocked (here: one that does not answer at
    // all) must not keep the window from showing. Runs first: the session is
    // made once per process.
    void windowShowsWhileTheSecretStoreDoesNotAnswer()
    {
        test::GatedSecretStore keyring;
        keyring.items.items["byok.cloud_api_key"] = "sk-1";
        Keychain::setStore(&keyring);
        PreferencesService &prefs = PreferencesService::shared();
        test::ProgramWindows program;
        QCoro::Task<> startUp = LaunchSequence::startUp(prefs, program.steps);
        QVERIFY(program.loaded());
        // The windows' standard controls come from the program's own style.
        QCOMPARE(QQuickStyle::name(), QStringLiteral("Brisolt.Style"));
        QQuickWindow *library = program.window("library");
        QVERIFY(library && library->isVisible());
        QVERIFY(QTest::qWaitForWindowExposed(library));
        QTRY_VERIFY(keyring.calls() > 0);
        QVERIFY(!startUp.isReady());
        QVERIFY(!AuthService::shared().storedValuesKnown());

        keyring.open();
        QTRY_VERIFY(AuthService::shared().storedValuesKnown());
        QCOMPARE(AuthService::shared().cloudAPIKey(), std::optional<QString>("sk-1"));
        QCoro::waitFor(std::move(startUp));
        Keychain::setStore(&m_secrets);
    }

    void firstRunShowsOnboardingThenLibraryInTheSameWindow()
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setAppearance(PreferencesService::Appearance::Light);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        AppController &controller = program.controller;

        QQuickWindow *library = program.window("library");
        QVERIFY(library && library->isVisible());
        QVERIFY(library->findChild<QObject *>("onboardingFlow"));
        QVERIFY(!library->findChild<QObject *>("contentView"));
        QTRY_VERIFY(library->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(library->minimumSize(), QSize(1100, 760));
        // The flow is dark whatever the appearance.
        QVERIFY(ColorScheme::shared().dark());

        // The composer inside the capsules step needs a taller panel: the
        // window grows to hold it rather than cutting it off.
        auto *flow = library->findChild<OnboardingFlow *>();
        QVERIFY(flow);
        while (flow->step() < 3)
            flow->advance();
        QTRY_VERIFY(library->findChild<CapsulesStep *>());
        library->findChild<CapsulesStep *>()->openComposer();
        QTRY_VERIFY(library->findChild<QObject *>("capsuleComposer"));
        QTRY_VERIFY(library->height() > 760);
        QCOMPARE(library->height(), library->minimumHeight());

        // Finishing the flow gives the window back its chrome and the library's minimum.
        prefs.setHasCompletedOnboarding(true);
        QTRY_VERIFY(library->findChild<QObject *>("contentView"));
        QTRY_VERIFY(!library->flags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(library->minimumSize(), QSize(960, 620));
        QTRY_VERIFY(!ColorScheme::shared().dark());
        QCOMPARE(program.window("library"), library);

        // The credits sheets come up over the library window with their flag.
        QObject *outOfCredits = library->findChild<QObject *>("outOfCreditsSheet");
        QVERIFY(outOfCredits);
        QVERIFY(!outOfCredits->property("visible").toBool());
        TopUpUIState::shared().setShowOutOfCreditsModal(true);
        QTRY_VERIFY(outOfCredits->property("opened").toBool());
        TopUpUIState::shared().setShowOutOfCreditsModal(false);
        QTRY_VERIFY(!outOfCredits->property("visible").toBool());

        QQuickWindow *settings = program.window("settings");
        QVERIFY(!settings->isVisible());
        controller.openSettings();
        QVERIFY(settings->isVisible());
        QTRY_VERIFY(settings->findChild<QObject *>("settingsView"));
        QCOMPARE(settings->findChild<QObject *>("settingsView")->property("selectedTab").toString(), QStringLiteral("General"));

        // Every open window follows the appearance at once.
        prefs.setAppearance(PreferencesService::Appearance::Dark);
        const QColor darkLibrary = library->color();
        const QColor darkSettings = settings->color();
        prefs.setAppearance(PreferencesService::Appearance::Light);
        QVERIFY(!ColorScheme::shared().dark());
        QVERIFY(library->color().lightness() > darkLibrary.lightness());
        QVERIFY(settings->color().lightness() > darkSettings.lightness());
    }

    void settingsOpenOnGeneralFromTheTrayAndOnTheAskedTabInTheLibrary()
    {
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        AppController &controller = program.controller;

        // The settings window: General each time it comes on screen.
        QQuickWindow *settings = program.window("settings");
        controller.openSettings();
        QObject *view = nullptr;
        QTRY_VERIFY((view = settings->findChild<QObject *>("settingsView")));
        QCOMPARE(view->property("selectedTab").toString(), QStringLiteral("General"));
        const QStringList tabNames{"General", "Integrations", "Capsules", "Folders", "Prompts", "Advanced"};
        QObject *foldersTab = findItem(settings->contentItem(), QStringLiteral("settingsTabFolders"));
        QVERIFY(foldersTab);
        QMetaObject::invokeMethod(foldersTab, "clicked");
        QCOMPARE(view->property("selectedTab").toString(), QStringLiteral("Folders"));
        QTRY_VERIFY(findItem(settings->contentItem(), QStringLiteral("foldersEditor")));
        for (const char *name : {"General", "Integrations", "Capsules", "Folders", "Prompts", "Advanced"}) {
            const QString tab = QString::fromLatin1(name);
            test::saveGalleryShots(settings, QStringLiteral("settings-") + tab.toLower(), [&] {
                QMetaObject::invokeMethod(findItem(settings->contentItem(), QStringLiteral("settingsTab") + tab), "clicked");
            });
        }
        // Every tab's content starts at the same distance from the left.
        for (int index = 0; index < 6; ++index) {
            QMetaObject::invokeMethod(findItem(settings->contentItem(), QStringLiteral("settingsTab") + tabNames[index]), "clicked");
            QQuickItem *page = nullptr;
            QTRY_VERIFY((page = findItem(settings->contentItem(), QStringLiteral("settingsPage%1").arg(index)))
                        && page->property("item").value<QQuickItem *>());
            QTRY_COMPARE_WITH_TIMEOUT(contentLeft(page, page), 24.0, 20000);
        }
        // Closing lets the page go; the next showing is a fresh one.
        settings->close();
        QTRY_VERIFY(!settings->findChild<QObject *>("settingsView"));
        controller.openSettings();
        QVERIFY(settings->isVisible());
        QTRY_VERIFY((view = settings->findChild<QObject *>("settingsView")));
        QCOMPARE(view->property("selectedTab").toString(), QStringLiteral("General"));

        // The library window's settings page opens on the tab the sidebar asked for.
        QQuickWindow *library = program.window("library");
        QTRY_VERIFY(library->findChild<QObject *>("contentView"));
        QObject *content = library->findChild<QObject *>("contentView")->property("contentModel").value<QObject *>();
        QVERIFY(QMetaObject::invokeMethod(content, "openSettings", Q_ARG(int, 4)));
        QObject *page = nullptr;
        QTRY_VERIFY((page = library->findChild<QObject *>("settingsView")));
        QCOMPARE(page->property("selectedTab").toString(), QStringLiteral("Prompts"));
        QTRY_VERIFY(findItem(library->contentItem(), QStringLiteral("promptsSettings")));
    }

    // In the smallest library window the top-up explainer keeps both its
    // buttons inside the window, and its list scrolls instead.
    void topUpExplainerFitsTheSmallestLibraryWindow()
    {
        PreferencesService::shared().setHasCompletedOnboarding(true);
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QTRY_VERIFY(library->findChild<QObject *>("contentView"));
        QVERIFY(QTest::qWaitForWindowExposed(library));
        library->resize(library->minimumSize());
        QTRY_COMPARE(library->contentItem()->size(), QSizeF(960, 620));
        TopUpUIState::shared().openTopUpExplainer(TopUpSource::Settings);
        QObject *sheet = library->findChild<QObject *>("topUpExplainerSheet");
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());

        const QRectF inside(0, 0, library->width(), library->height());
        QQuickItem *topUp = nullptr;
        QQuickItem *notNow = nullptr;
        QTRY_VERIFY((topUp = findItem(library->contentItem(), QStringLiteral("explainerTopUp")))
                    && (notNow = findItem(library->contentItem(), QStringLiteral("explainerNotNow"))));
        QCOMPARE(findItem(topUp, QStringLiteral("explainerTopUpLabel"))->property("text").toString(), QStringLiteral("Top up £10"));
        QCOMPARE(notNow->property("contentItem").value<QQuickItem *>()->property("text").toString(), QStringLiteral("Not now"));
        for (QQuickItem *button : {topUp, notNow}) {
            const QRectF drawn = button->mapRectToScene(button->boundingRect());
            QTRY_VERIFY2(inside.contains(drawn),
                         qPrintable(QStringLiteral("%1 at %2,%3 %4x%5")
                                        .arg(button->objectName())
                                        .arg(drawn.x())
                                        .arg(drawn.y())
                                        .arg(drawn.width())
                                        .arg(drawn.height())));
        }
        QQuickItem *list = findItem(library->contentItem(), QStringLiteral("explainerList"));
        QVERIFY(list);
        QVERIFY(list->property("interactive").toBool());
        test::saveGalleryShots(library, QStringLiteral("top-up-explainer-960x620"), [] {});

        // "Not now" takes a click where it is drawn.
        QTest::mouseClick(library, Qt::LeftButton, {}, notNow->mapToScene(QPointF(notNow->width() / 2, notNow->height() / 2)).toPoint());
        QTRY_VERIFY(!TopUpUIState::shared().showTopUpExplainer());
        QTRY_VERIFY(!sheet->property("visible").toBool());
    }

    void secondStartRaisesTheFirstAndExits()
    {
        QTemporaryDir runtime;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));
        QProcess first;
        first.setProcessEnvironment(environment);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(first.waitForStarted());
        // The first copy is there for others once its socket is.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(runtime.path()).entryList({"org.brisolt.Brisolt-*.socket"}, QDir::System).size(), 1, 60000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(second.waitForFinished(60000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(60000));
    }

    // Logout sends SIGTERM: the program leaves through its event loop, with
    // status 0, and takes its single-instance socket with it.
    void terminationQuitsCleanly()
    {
        QTemporaryDir runtime;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // The clean path is what is checked here, however slow the machine.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_TERMINATION_GRACE_MS"), QStringLiteral("60000"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(QDir(runtime.path()).entryList({"org.brisolt.Brisolt-*.socket"}, QDir::System).size(), 1, 60000);
        program.terminate();
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QDir(runtime.path()).entryList(QDir::System | QDir::Files).isEmpty());
    }

    // A GUI thread that never returns to its event loop, halfway through a
    // write to the library, cannot quit; the program ends all the same, soon
    // after the signal. What the library had committed is there and whole;
    // the unfinished write is not.
    void terminationEndsAStuckProgram()
    {
        test::TestEnvironment home; // a library of this case's own
        const QString path = home.dataDir() + QStringLiteral("/brisolt/library.sqlite");
        {
            LibraryStore store(path, Library::schema());
            QVERIFY(store.open());
            for (int i = 0; i < 3; ++i)
                store.mainContext().insert(new Screenshot(QUrl::fromLocalFile(home.path(QStringLiteral("%1.png").arg(i))), Date::now()));
            QVERIFY(store.mainContext().save());
        }
        QTemporaryDir runtime;
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_STALL_GUI"), QStringLiteral("1"));
        // A crash on the way out would leave its report.
        environment.insert(QStringLiteral("BRISOLT_DEVELOPER_CRASH_HANDLER"), QStringLiteral("1"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(program.waitForStarted());
        QByteArray log;
        QTRY_VERIFY2_WITH_TIMEOUT((log += program.readAllStandardError()).contains("GUI thread stalled on purpose write_open=1")
                                      || program.state() != QProcess::Running,
                                  log.constData(), 60000);
        QCOMPARE(program.state(), QProcess::Running);
        QVERIFY2(log.contains("crash handler installed"), log.constData());
        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        // Without its watchdog a stuck program never ends.
        QVERIFY(program.waitForFinished(int(TerminationSignals::programGrace.count()) + 2500));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        QCOMPARE(program.exitCode(), SIGTERM);
        log += program.readAllStandardError();
        QVERIFY2(log.contains("did not end within"), log.constData());
        QVERIFY2(!QByteArray(log).replace("crash handler installed", "").contains("crash"), log.constData());

        LibraryStore store(path, Library::schema());
        QVERIFY2(store.open(), qPrintable(store.error()));
        QSqlQuery q(store.database());
        QVERIFY(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("ok"));
        QCOMPARE(store.mainContext().fetchCount<Screenshot>(), 3);
        QVERIFY(q.exec(QStringLiteral(R"(SELECT count(*) FROM "Bucket" WHERE "name" = 'unfinished')")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(QDir(home.dataDir() + QStringLiteral("/brisolt/crash-reports")).entryList({QStringLiteral("crash-*")}).isEmpty());
    }
};

QTEST_MAIN(TestScenes)
#include "tst_Scenes.moc"
