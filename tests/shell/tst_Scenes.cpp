#include "ProgramWindows.h"
#include "app/ColorScheme.h"
#include "backend/TopUpUIState.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QProcess>
#include <QtTest>

using namespace brisolt;

// The process-wide preferences are read once, so each case that needs other
// stored values runs the program itself.
class TestScenes : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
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

    void secondStartRaisesTheFirstAndExits()
    {
        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(first.waitForStarted());
        QTest::qWait(1500);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.start(QStringLiteral(BRISOLT_EXECUTABLE), {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        first.waitForFinished(5000);
    }
};

QTEST_MAIN(TestScenes)
#include "tst_Scenes.moc"
