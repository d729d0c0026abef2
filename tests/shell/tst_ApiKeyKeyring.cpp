#include "ProgramWindows.h"
#include "app/Keychain.h"
#include "app/Log.h"
#include "backend/AuthService.h"
#include "settings/IntegrationsSettingsModel.h"
#include "shell/BrisoltApp.h"

#include "ProgramChild.h"
#include "QuickItems.h"
#include "TestEnvironment.h"
#include "TestKeyring.h"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QtTest>

using namespace brisolt;

namespace {

const QString kLeftAtQuit = QStringLiteral("sk-ant-api03-LeftInTheField42");

// What the program does once its settings show the Integrations tab: type a
// key and leave it in the field ("type"), the same and then press Ctrl+Q
// ("type-and-quit"), or say what the field's error line reads ("read").
QByteArray g_act = "type";

// In the program itself: opens its settings on the Integrations tab, as the
// user would, and types a key into the field without ending the edit.
void typeKeyOnceShown()
{
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        static bool asked = false;
        for (QWindow *top : QGuiApplication::topLevelWindows()) {
            auto *window = qobject_cast<QQuickWindow *>(top);
            if (!window)
                continue;
            if (!asked) {
                auto *engine = qobject_cast<QQmlApplicationEngine *>(qmlEngine(window->contentItem()));
                QObject *root = engine && !engine->rootObjects().isEmpty() ? engine->rootObjects().first() : nullptr;
                if (QObject *controller = root ? root->property("controller").value<QObject *>() : nullptr)
                    asked = QMetaObject::invokeMethod(controller, "openSettings");
                continue;
            }
            QQuickItem *field = test::findShownItem(window->contentItem(), QStringLiteral("apiKeyField"));
            if (!field) {
                if (QQuickItem *tab = test::findShownItem(window->contentItem(), QStringLiteral("settingsTabIntegrations")))
                    QTest::mouseClick(window, Qt::LeftButton, {}, tab->mapToScene(QPointF(tab->width() / 2, tab->height() / 2)).toPoint());
                continue;
            }
            if (g_act == "read") {
                poll->stop();
                QQuickItem *error = test::findShownItem(window->contentItem(), QStringLiteral("keyError"));
                Log::info(Log::startup(),
                          QStringLiteral("key error shown text=%1").arg(error ? error->property("text").toString() : QString()));
                return;
            }
            field->forceActiveFocus();
            if (!field->hasActiveFocus())
                return;
            poll->stop();
            for (char typed : kLeftAtQuit.toLatin1())
                QTest::keyClick(window, typed);
            const bool whole = field->property("text").toString() == kLeftAtQuit;
            Log::info(Log::startup(), QStringLiteral("key typed text=%1").arg(whole ? "whole" : "other"));
            if (g_act == "type-and-quit")
                QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
            return;
        }
    });
    poll->start(20);
}

} // namespace

// The API-key field of the program's settings window against a real keyring
// daemon (tools/with-test-keyring.sh --no-keyring): it starts with no keyring
// at all, and every prompt it raises is counted and dismissed, as a user who
// does not want to deal with it now would. A key typed with the keyring
// locked asks once, however long the key.
class TestApiKeyKeyring : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    std::unique_ptr<test::StandInPrompter> prompter;
    std::unique_ptr<test::TestKeyringDaemon> daemon;
    QString keyring; // the default one, once made

    static inline const QString key = QStringLiteral("sk-ant-api03-AbCdEfGh12345678");
    static inline const QString account = QStringLiteral("byok.cloud_api_key");

    static void click(QQuickWindow *window, QQuickItem *item)
    {
        QTest::mouseClick(window, Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    static QQuickItem *shown(QQuickWindow *window, const QString &name) { return test::findShownItem(window->contentItem(), name); }

    // The settings window on its Integrations tab, the key typed into the field.
    static void typeKey(test::ProgramWindows &program, QQuickWindow *&settings)
    {
        QVERIFY(program.loaded());
        settings = program.window("settings");
        program.controller.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QQuickItem *tab = nullptr;
        QTRY_VERIFY((tab = shown(settings, QStringLiteral("settingsTabIntegrations"))));
        click(settings, tab);
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = shown(settings, QStringLiteral("apiKeyField"))));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        for (char typed : key.toLatin1())
            QTest::keyClick(settings, typed);
        QCOMPARE(field->property("text").toString(), key);
    }
    // Every write asked so far has been answered: the keyring's calls run in order.
    static void keyringAnswered() { QCoro::waitFor(Keychain::get(account)); }
    static QString errorShown(QQuickWindow *settings)
    {
        QQuickItem *error = shown(settings, QStringLiteral("keyError"));
        return error ? error->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("BRISOLT_TEST_KEYRING"))
            QSKIP("needs a private keyring daemon: run through ctest (tools/with-test-keyring.sh --no-keyring)");
        prompter = std::make_unique<test::StandInPrompter>();
        QVERIFY(prompter->start());
        daemon = std::make_unique<test::TestKeyringDaemon>();
        QVERIFY2(daemon->defaultKeyring().isEmpty(), "the daemon must start without a keyring (--no-keyring)");
    }

    // First: no keyring has ever been made. The one write asks to create the
    // default keyring; dismissed, the field says so, and nothing is kept.
    void noKeyringYetAndItsCreationDismissed()
    {
        test::ProgramWindows program;
        QQuickWindow *settings = nullptr;
        typeKey(program, settings);
        if (QTest::currentTestFailed())
            return;
        QTest::keyClick(settings, Qt::Key_Return);
        QTRY_COMPARE(errorShown(settings),
                     QStringLiteral("The key wasn't saved: the keyring wasn't created. Type or paste the key again and create the "
                                    "keyring when asked."));
        keyringAnswered();
        QCOMPARE(prompter->prompts(), 1);
        QVERIFY(daemon->defaultKeyring().isEmpty());
        QVERIFY(!AuthService::shared().cloudAPIKey());

        // Closing the window after the refusal asks nothing more.
        settings->close();
        keyringAnswered();
        QCOMPARE(prompter->prompts(), 1);
    }

    void lockedKeyringPromptsOnce_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("Enter") << "Enter";
        QTest::newRow("leaving the field") << "leaving";
        QTest::newRow("closing the window") << "closing";
    }
    void lockedKeyringPromptsOnce()
    {
        QFETCH(QString, ending);
        if (keyring.isEmpty()) {
            keyring = daemon->createKeyring(QStringLiteral("Brisolt test"));
            QVERIFY(!keyring.isEmpty());
            QVERIFY(daemon->setDefault(keyring));
        }
        QVERIFY(daemon->lock(keyring));
        const int before = prompter->prompts();
        test::ProgramWindows program;
        QQuickWindow *settings = nullptr;
        typeKey(program, settings);
        if (QTest::currentTestFailed())
            return;
        keyringAnswered();
        QCOMPARE(prompter->prompts(), before); // nothing asked while typing

        const QString notUnlocked = QStringLiteral(
            "The key wasn't saved: the keyring wasn't unlocked. Type or paste the key again and unlock the keyring when asked.");
        if (ending == QStringLiteral("Enter")) {
            QTest::keyClick(settings, Qt::Key_Return);
            QTRY_COMPARE(errorShown(settings), notUnlocked);
        } else if (ending == QStringLiteral("leaving")) {
            click(settings, shown(settings, QStringLiteral("settingsTabGeneral")));
            QTRY_COMPARE(prompter->prompts(), before + 1);
            click(settings, shown(settings, QStringLiteral("settingsTabIntegrations")));
            QTRY_COMPARE(errorShown(settings), notUnlocked);
        } else {
            settings->close();
        }
        QTRY_COMPARE(prompter->prompts(), before + 1);
        // Editing ending again (the window closing) asks nothing more.
        settings->close();
        keyringAnswered();
        QCOMPARE(prompter->prompts(), before + 1);
        QVERIFY(!AuthService::shared().cloudAPIKey());
    }

    // Unlocked, a key typed and left in the field is kept as the window closes.
    void aKeyTypedIsKeptWhenTheWindowCloses()
    {
        QVERIFY(!keyring.isEmpty());
        QVERIFY(daemon->unlock(keyring));
        const int before = prompter->prompts();
        test::ProgramWindows program;
        QQuickWindow *settings = nullptr;
        typeKey(program, settings);
        if (QTest::currentTestFailed())
            return;
        settings->close();
        QTRY_COMPARE(AuthService::shared().cloudAPIKey(), std::optional<QString>(key));
        QCOMPARE(QCoro::waitFor(Keychain::get(account)), std::optional<QString>(key));
        QCOMPARE(prompter->prompts(), before);
    }

    // The program is ended by a signal while a key it was given sits in the
    // field: the quit waits for its write, and it is kept.
    void aKeyLeftInTheFieldIsKeptAtQuit()
    {
        QVERIFY(!keyring.isEmpty());
        QVERIFY(daemon->unlock(keyring));
        QVERIFY(QCoro::waitFor(Keychain::remove(account)));
        // The write takes its time, as on a busy keyring: the quit waits for it.
        test::ProgramChild program({}, {{QStringLiteral("BRISOLT_DEVELOPER_KEYRING_PAUSE_MS"), QStringLiteral("1000")}});
        QVERIFY2(program.says("key typed"), program.log().constData());
        QVERIFY2(program.log().contains("key typed text=whole"), program.log().constData());
        QVERIFY2(program.endsCleanlyOnSigterm(), program.log().constData());
        QCOMPARE(QCoro::waitFor(Keychain::get(account)), std::optional<QString>(kLeftAtQuit));
    }

    // With no Secret Service at all (here, not even a session bus to find one
    // on), a key typed before Ctrl+Q was never saved: the next start says
    // that there was no keyring to keep it, not that the keyring failed, and
    // the start after it says nothing more.
    void aQuitWithNoKeyringServiceTellsThereWasNone()
    {
        const QList<std::pair<QString, QString>> noBus{
            {QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + env.path(QStringLiteral("no-bus"))}};
        {
            test::ProgramChild program({QStringLiteral("type-and-quit")}, noBus);
            QVERIFY2(program.says("key typed"), program.log().constData());
            QVERIFY2(program.log().contains("key typed text=whole"), program.log().constData());
            QVERIFY2(program.endsCleanly(), program.log().constData());
        }
        test::ProgramChild next({QStringLiteral("read")}, noBus);
        QVERIFY2(next.says("key error shown"), next.log().constData());
        const QString said = IntegrationsSettingsModel::lostAtLastEndText(PreferencesService::UnsavedKey::noKeyring);
        QVERIFY2(next.log().contains("key error shown text=" + said.toUtf8() + '\n'), next.log().constData());
        QVERIFY2(next.endsCleanlyOnSigterm(), next.log().constData());

        test::ProgramChild later({QStringLiteral("read")}, noBus);
        QVERIFY2(later.says("key error shown"), later.log().constData());
        QVERIFY2(later.log().contains("key error shown text=\n"), later.log().constData());
        QVERIFY2(later.endsCleanlyOnSigterm(), later.log().constData());
    }

    // A key typed with the keyring locked, then Ctrl+Q at once, while the
    // prompt to unlock it is up and unanswered: the program ends without
    // waiting for the user, the keyring daemon lives on (a prompt dismissed
    // by its caller brings it down), and the next start says in the field
    // that the key was not saved. Last: the daemon keeps that prompt open.
    void aQuitWithTheUnlockPromptUpTellsTheKeyWasNotSaved()
    {
        QVERIFY(!keyring.isEmpty());
        QVERIFY(daemon->unlock(keyring));
        QVERIFY(QCoro::waitFor(Keychain::remove(account)));
        QVERIFY(daemon->lock(keyring));
        const uint keyringDaemon = test::TestKeyringDaemon::servicePid();
        QVERIFY(keyringDaemon != 0);
        prompter->setHolding(true);
        const int before = prompter->prompts();
        {
            test::ProgramChild program({QStringLiteral("type-and-quit")});
            QVERIFY2(program.says("key typed"), program.log().constData());
            QVERIFY2(program.log().contains("key typed text=whole"), program.log().constData());
            QVERIFY2(program.endsCleanly(), program.log().constData());
            QVERIFY2(program.log().contains("keyring call still waiting at quit"), program.log().constData());
        }
        QCOMPARE(prompter->prompts(), before + 1);
        QCOMPARE(test::TestKeyringDaemon::servicePid(), keyringDaemon);
        QVERIFY(!daemon->defaultKeyring().isEmpty());

        QVERIFY(daemon->unlock(keyring));
        QCOMPARE(QCoro::waitFor(Keychain::get(account)), std::nullopt);
        test::ProgramChild next({QStringLiteral("read")});
        QVERIFY2(next.says("key error shown"), next.log().constData());
        QVERIFY2(next.log().contains("key error shown text="
                                     + IntegrationsSettingsModel::lostAtLastEndText(PreferencesService::UnsavedKey::notTaken).toUtf8()
                                     + '\n'),
                 next.log().constData());
        QVERIFY2(next.endsCleanlyOnSigterm(), next.log().constData());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], test::ProgramChild::programSwitch) == 0) {
        if (argc > 2)
            g_act = argv[2];
        qAddPreRoutine(&typeKeyOnceShown);
        return BrisoltApp::run(1, argv);
    }
    QApplication app(argc, argv);
    TestApiKeyKeyring test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_ApiKeyKeyring.moc"
