/*
 * Tests GeneralSettingsModel against a SettingsFixture rebuilt by init for every test. model()
 * builds the model with a fake folder chooser that records each dialog's start directory and
 * returns dialogAnswer, where an empty answer means cancelled. The tests cover how paths under
 * home are shown with a tilde and how the watched folder row follows the preference. They also
 * cover picking through the chooser, how the retention and auto-skip steppers clamp and log, and
 * the preview and notification switches, including a model built without preview support.
 */
#include "settings/GeneralSettingsModel.h"

#include "SettingsFixture.h"

#include <QDir>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestGeneralSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsFixture> f;
    // Start directory of every chooser call, in call order.
    QStringList dialogStarts;
    // What the chooser returns; init resets it to empty, which the model sees as a cancel.
    std::optional<QUrl> dialogAnswer;

    // previewAvailable defaults to true; false builds a model for a desktop tool without a
    // preview.
    std::unique_ptr<GeneralSettingsModel> model(bool previewAvailable = true)
    {
        auto choose = [this](const QString &title, const QString &start) -> QCoro::Task<std::optional<QUrl>> {
            Q_UNUSED(title);
            dialogStarts << start;
            co_return dialogAnswer;
        };
        return std::make_unique<GeneralSettingsModel>(f->prefs, f->tracker(), choose, previewAvailable, f->env.home());
    }

private Q_SLOTS:
    void init()
    {
        f = std::make_unique<test::SettingsFixture>();
        dialogStarts.clear();
        dialogAnswer.reset();
    }

    // Every occurrence of the home path becomes "~", not only the leading one. In the last row
    // both copies are replaced, giving "~/mnt~/Shots". A path outside home is shown unchanged.
    void homeReadsAsTilde_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside home") << "/home/ada/Brisolt"
                                     << "~/Brisolt";
        QTest::newRow("home itself") << "/home/ada"
                                     << "~";
        QTest::newRow("outside home") << "/srv/shots"
                                      << "/srv/shots";
        QTest::newRow("home twice") << "/home/ada/mnt/home/ada/Shots"
                                    << "~/mnt~/Shots";
    }
    void homeReadsAsTilde()
    {
        QFETCH(QString, path);
        QFETCH(QString, shown);
        // displayPath is static and takes home explicitly, so no fixture is involved.
        QCOMPARE(GeneralSettingsModel::displayPath(path, QStringLiteral("/home/ada")), shown);
    }

    void watchedFolderRowFollowsThePreference()
    {
        auto general = model();
        QCOMPARE(general->watchedFolderText(), QStringLiteral("Not set"));
        QSignalSpy changed(general.get(), &GeneralSettingsModel::watchedFolderChanged);
        QDir().mkpath(f->env.home() + "/Shots");
        f->prefs.setWatchedFolder(QUrl::fromLocalFile(f->env.home() + "/Shots"));
        // Setting the preference directly, not through the model, still emits watchedFolderChanged
        // once and turns the text into the tilde form.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(general->watchedFolderText(), QStringLiteral("~/Shots"));
    }

    void changeRunsTheDialogAndSetsTheChosenFolder()
    {
        auto general = model();
        // Nothing set: the dialog opens at home; cancelling changes nothing.
        general->pickWatchedFolder();
        // With nothing set the dialog starts at home, and a cancel leaves the preference empty.
        QCOMPARE(dialogStarts, QStringList{f->env.home()});
        QVERIFY(f->prefs.watchedFolder().isEmpty());

        const QString chosen = f->env.home() + "/Elsewhere";
        QDir().mkpath(chosen);
        dialogAnswer = QUrl::fromLocalFile(chosen);
        general->pickWatchedFolder();
        // The chosen URL is written to the preference as returned.
        QCOMPARE(f->prefs.watchedFolder(), QUrl::fromLocalFile(chosen));
        // Next time it opens where the watched folder is.
        general->pickWatchedFolder();
        QCOMPARE(dialogStarts.last(), chosen);
        // Picking a folder through the dialog logs no event.
        QVERIFY(f->events.isEmpty());
    }

    void steppersStayInBoundsAndReportRealChanges()
    {
        auto general = model();
        // 15 is stored, shown as "15 days" and logged once with its day count.
        general->setRetentionDays(15);
        QCOMPARE(f->prefs.ephemeralRetentionDays(), 15);
        QCOMPARE(general->retentionText(), QStringLiteral("15 days"));
        QCOMPARE(f->eventNames(), QStringList{"settings.auto_cleanup_changed"});
        QCOMPARE(f->properties(0).value("days").toInt(), 15);

        f->events.clear();
        f->prefs.setEphemeralRetentionDays(1);
        // One day reads in the singular, "1 day".
        QCOMPARE(general->retentionText(), QStringLiteral("1 day"));
        f->events.clear();
        general->setRetentionDays(0);
        general->setRetentionDays(1);
        f->prefs.setEphemeralRetentionDays(90);
        f->events.clear();
        // With 90 already stored, 91 leaves 90 in place: the stepper does not go past the top of
        // its range.
        general->setRetentionDays(91);
        QCOMPARE(f->prefs.ephemeralRetentionDays(), 90);

        // Auto-skip starts at 8 here. Both 1 and 21 lie outside 2–20 and leave it at 8, while 2 is
        // stored and shown as "2s".
        general->setAutoSkipSeconds(1);
        general->setAutoSkipSeconds(21);
        QCOMPARE(f->prefs.hudAutoInboxSeconds(), 8);
        general->setAutoSkipSeconds(2);
        QCOMPARE(f->prefs.hudAutoInboxSeconds(), 2);
        QCOMPARE(general->autoSkipText(), QStringLiteral("2s"));
        // Neither the rejected retention value nor any auto-skip change logs an event.
        QVERIFY(f->events.isEmpty());
        QCOMPARE(general->autoSkipCaption(),
                 QStringLiteral("How long the Capture HUD waits for you to route a screenshot before parking it in "
                                "Needs Screening. Range: 2–20 seconds."));
    }

    void previewAndReminderSwitches()
    {
        auto general = model();
        general->setSkipPreview(true);
        general->setSkipPreview(false);
        general->setNotificationsEnabled(false);
        // Each preview toggle logs one event carrying its new state; turning notifications off
        // logs none.
        QCOMPARE(f->eventNames(), (QStringList{"settings.show_captures_instantly_toggled", "settings.show_captures_instantly_toggled"}));
        QCOMPARE(f->properties(0).value("enabled"), QJsonValue(true));
        QCOMPARE(f->properties(1).value("enabled"), QJsonValue(false));
        QVERIFY(!f->prefs.notificationsEnabled());

        // Where the desktop's tool has no such preview the switch is not offered
        // and a stray call writes nothing.
        f->events.clear();
        auto without = model(false);
        QVERIFY(!without->previewSettingAvailable());
        without->setSkipPreview(true);
        // The second model shares the same preferences, so this proves the stray call wrote
        // nothing.
        QVERIFY(!f->prefs.skipDesktopToolPreview());
        QVERIFY(f->events.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestGeneralSettings)
#include "tst_GeneralSettings.moc"
