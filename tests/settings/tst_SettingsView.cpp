#include "settings/SettingsViewModel.h"

#include <QtTest>

using namespace brisolt;

// Which tab the page shows and the "settings.opened" reports it sends.
class TestSettingsView : public QObject {
    Q_OBJECT

    QStringList sent;

    TrackEvent recorder()
    {
        return [this](const AnalyticsEvent &e) {
            QCOMPARE(e.name(), QStringLiteral("settings.opened"));
            sent.append(e.properties().value_or(QJsonObject()).value(QStringLiteral("tab")).toString());
        };
    }

private Q_SLOTS:
    void init() { sent.clear(); }

    void openingReportsTheTabShown_data()
    {
        QTest::addColumn<int>("initialTab");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("expected");
        // Coming on screen reports the tab asked for; moving there from General
        // is a change of tab and is reported once more.
        QTest::newRow("general") << int(SettingsTab::General) << "General" << QStringList{"general"};
        QTest::newRow("capsules") << int(SettingsTab::Capsules) << "Capsules" << QStringList{"capsules", "capsules"};
        QTest::newRow("advanced") << int(SettingsTab::Advanced) << "Advanced" << QStringList{"advanced", "advanced"};
    }
    void openingReportsTheTabShown()
    {
        QFETCH(int, initialTab);
        QFETCH(QString, title);
        QFETCH(QStringList, expected);
        SettingsViewModel model(recorder());
        model.appear(initialTab);
        QCOMPARE(model.tab(), initialTab);
        QCOMPARE(model.tabTitle(), title);
        QCOMPARE(sent, expected);
    }

    void clickingReportsEachRealChangeOnly()
    {
        SettingsViewModel model(recorder());
        QSignalSpy changed(&model, &SettingsViewModel::tabChanged);
        model.appear(SettingsTab::General);
        model.select(SettingsTab::Folders);
        model.select(SettingsTab::Prompts);
        model.select(SettingsTab::Prompts);
        model.select(42);
        QCOMPARE(sent, (QStringList{"general", "folders", "prompts"}));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(model.tab(), int(SettingsTab::Prompts));
    }

    void comingBackOnScreenStartsAgainAtGeneral()
    {
        // The settings window is kept between showings; each showing behaves
        // like a fresh page asked for General, whatever was left selected.
        SettingsViewModel model(recorder());
        model.appear(SettingsTab::General);
        model.select(SettingsTab::Integrations);
        sent.clear();
        model.appear(SettingsTab::General);
        QCOMPARE(model.tab(), int(SettingsTab::General));
        QCOMPARE(sent, QStringList{"general"});
    }
};

QTEST_GUILESS_MAIN(TestSettingsView)
#include "tst_SettingsView.moc"
