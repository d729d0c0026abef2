/*
 * Checks the event catalogue offline: event names, which property keys each constructor adds, raw
 * value strings, integer preservation, and the bucket functions that map counts to bands. One test
 * also reads the catalogue sources and docs/Analytics.md from the source tree and uses regexes to
 * require that every event name, property key and value-set string is documented.
 */
#include "telemetry/AnalyticsEvent.h"

#include <QCborValue>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>

using namespace brisolt;

namespace {

QStringList keys(const AnalyticsEvent &e)
{
    // Events without properties give an empty list. QJsonObject keeps its keys sorted, so the
    // expected lists below are alphabetical rather than in insertion order.
    return e.properties() ? e.properties()->keys() : QStringList();
}

QString readFile(const QString &path)
{
    QFile file(path);
    // A failed open only warns; readAll then yields an empty string, so the documentation test
    // fails on its first missing word instead of crashing.
    if (!file.open(QIODevice::ReadOnly))
        qWarning("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

QStringList captures(const QString &text, const char *pattern)
{
    QStringList found;
    auto it = QRegularExpression(QLatin1String(pattern)).globalMatch(text);
    // Only capture group 1 of each match is kept; removeDuplicates keeps the first occurrence, so
    // order follows the text.
    while (it.hasNext())
        found << it.next().captured(1);
    found.removeDuplicates();
    return found;
}

} // namespace

class TestAnalyticsEvent : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void optionalKeysAppearOnlyWhenPresent()
    {
        const auto started = AnalyticsEvent::appStarted(true);
        QCOMPARE(started.name(), QStringLiteral("lifecycle.app_started"));
        QCOMPARE(*started.properties(), QJsonObject({{"is_first_launch", true}}));

        const QUuid target = QUuid::createUuid();
        const auto bare = AnalyticsEvent::shotRouted(RouteDestination::Inbox, false, RoutePath::TrayPanel);
        // The bare route has three keys. The raw value of RoutePath::TrayPanel is "menubar", not
        // the case name.
        QCOMPARE(*bare.properties(), QJsonObject({{"destination", "inbox"}, {"is_ai_routing", false}, {"path", "menubar"}}));
        const auto full = AnalyticsEvent::shotRouted(RouteDestination::Capsule, true, RoutePath::Hud, target, 1500);
        // Adding a target and a time brings the count from three to five keys.
        QCOMPARE(keys(full).size(), 5);
        QCOMPARE(full.properties()->value("target_id").toString(), target.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(full.properties()->value("time_to_route_ms").toInteger(), 1500);

        const QUuid capsule = QUuid::createUuid();
        const auto renamed = AnalyticsEvent::capsuleModified(capsule, CapsuleModifiedField::Name, QStringLiteral("Receipts"));
        QCOMPARE(keys(renamed), QStringList({"capsule_id", "field", "name"}));
        QCOMPARE(renamed.properties()->value("field").toString(), QStringLiteral("name"));
        const auto retaxed = AnalyticsEvent::capsuleModified(capsule, CapsuleModifiedField::Taxonomy, std::nullopt, 3, 12);
        // The Taxonomy field adds the two counts and no "name", because the name argument is
        // nullopt.
        QCOMPARE(keys(retaxed), QStringList({"capsule_id", "field", "group_count", "total_item_count"}));

        QCOMPARE(keys(AnalyticsEvent::capsuleCreated(capsule, "A", CapsuleCreationSource::Composer, std::nullopt, 2, 5)).size(), 5);
        const auto templated =
            AnalyticsEvent::capsuleCreated(capsule, "A", CapsuleCreationSource::Template, QStringLiteral("travel"), 2, 5);
        // A template kind is the only optional key here: 5 keys without it, 6 with it.
        QCOMPARE(keys(templated).size(), 6);
        QCOMPARE(templated.properties()->value("template_kind").toString(), QStringLiteral("travel"));
    }

    void payloadlessEventsHaveNoDictionaryButAnEmptySnapshotHasOne()
    {
        for (const auto &e :
             {AnalyticsEvent::onboardingStarted(), AnalyticsEvent::shotIngested(), AnalyticsEvent::balanceZeroBlockModalShown()})
            QVERIFY2(!e.properties().has_value(), qPrintable(e.name()));
        const auto snapshot = AnalyticsEvent::statsSnapshot({});
        QCOMPARE(snapshot.name(), QStringLiteral("stats.snapshot"));
        QVERIFY(snapshot.properties().has_value());
        // A payloadless event has no dictionary at all, whereas a snapshot of nothing has an empty
        // one; the two cases must stay distinct.
        QVERIFY(snapshot.properties()->isEmpty());
    }

    void integersStayIntegers()
    {
        // Beyond 2^53 a detour through double would change the value.
        const qint64 big = 9007199254740993LL;
        const auto e = AnalyticsEvent::topupCompleted(499, 500, true, big);
        const QJsonValue v = e.properties()->value("time_from_initiated_ms");
        QVERIFY(QCborValue::fromJsonValue(v).isInteger());
        QCOMPARE(v.toInteger(), big);
        const QByteArray text = QJsonDocument(*e.properties()).toJson(QJsonDocument::Compact);
        QVERIFY2(text.contains("\"time_from_initiated_ms\":9007199254740993"), text);
        // The trailing comma proves 499 is written as a bare integer in compact output and
        // followed by the next sorted key.
        QVERIFY2(text.contains("\"amount_pence\":499,"), text);
        QVERIFY(
            QCborValue::fromJsonValue(AnalyticsEvent::hudDismissed(HUDDismissReason::Xmark, 1500).properties()->value("time_visible_ms"))
                .isInteger());
    }

    void namesAndRawValues()
    {
        QCOMPARE(AnalyticsEvent::appearanceSwitchedViaToolbar(AppearanceMode::Dark, AppearanceMode::System).name(),
                 QStringLiteral("library.appearance_switched_via_toolbar"));
        // An optional object compares directly against a plain QJsonObject.
        QCOMPARE(AnalyticsEvent::settingsAnalyticsOptOutChanged(false).properties(), QJsonObject({{"opted_in", false}}));
        QCOMPARE(AnalyticsEvent::detailOpened(DetailOpenSource::HudOverflow).properties()->value("from").toString(),
                 QStringLiteral("hud_overflow"));
        QCOMPARE(AnalyticsEvent::errorIngestFailed(IngestErrorCategory::LibrarySave).properties()->value("category").toString(),
                 QStringLiteral("swiftdata_save"));
        QCOMPARE(AnalyticsEvent::capsuleDeleted(QUuid::createUuid(), "x", CountBucket::Empty)
                     .properties()
                     ->value("had_shot_count_bucket")
                     .toString(),
                 QStringLiteral("0"));

        QStringList tabs;
        for (SettingsTabKind t : allCases<SettingsTabKind>())
            tabs << rawValue(t);
        // These lists pin both the raw strings and the order allCases yields.
        QCOMPARE(tabs, QStringList({"general", "advanced", "account", "privacy", "integrations", "capsules", "folders", "prompts"}));
        QStringList bands;
        for (CountBucket b : allCases<CountBucket>())
            bands << rawValue(b);
        // The "0" band comes last, so the order follows the enum's declaration rather than the
        // numbers.
        QCOMPARE(bands, QStringList({"1", "1-10", "11-100", "101+", "0"}));
        QCOMPARE(rawValue(RoutingErrorCategory::UpstreamUnreachable), QStringLiteral("upstream_unreachable"));
        QCOMPARE(rawValue(TopUpSource::ZeroModal), QStringLiteral("zero_modal"));
    }

    // The analytics caption points users at the list in docs/Analytics.md: it
    // names every event and property key of the catalogue, and every value
    // of its value sets, so an event added here without a line there fails.
    void everyEventPropertyAndValueIsDocumented()
    {
        const QString doc = readFile(QStringLiteral(BRISOLT_SOURCE_DIR "/docs/Analytics.md"));
        const QString catalogue = readFile(QStringLiteral(BRISOLT_SOURCE_DIR "/src/telemetry/AnalyticsEvent.cpp"));
        const QString header = readFile(QStringLiteral(BRISOLT_SOURCE_DIR "/src/telemetry/AnalyticsEvent.h"));
        // Event names are dotted lower-case words directly after an opening brace; property keys
        // follow .add(; value strings come from {Enum::Case, "raw"} pairs in the header.
        const QStringList names = captures(catalogue, "\\{\"([a-z_]+\\.[a-z_]+)\"");
        const QStringList properties = captures(catalogue, "\\.add\\(\"([a-z_]+)\"");
        const QStringList values = captures(header, "\\{[A-Za-z]+::[A-Za-z]+, \"([^\"]+)\"\\}");
        // These sanity checks keep a regex that no longer matches from leaving an empty list that
        // would pass trivially.
        QVERIFY(names.contains(QStringLiteral("lifecycle.app_started")) && names.contains(QStringLiteral("shot.ingested")));
        QVERIFY(properties.contains(QStringLiteral("time_to_route_ms")));
        QVERIFY(values.contains(QStringLiteral("hud_overflow")));
        for (const QStringList &list : {names, properties, values}) {
            // Each word must appear wrapped in backticks, so a plain mention of the word elsewhere
            // in the doc does not count.
            for (const QString &word : list)
                QVERIFY2(doc.contains(u'`' + word + u'`'), qPrintable(word));
        }
    }

    void bands_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<qint64>("count");
        // Only the balance rule can yield no band: -1 and 51 map to "".
        QTest::addColumn<QString>("band"); // "" = no band
        auto row = [](const char *rule, qint64 n, const char *band) {
            QTest::addRow("%s %lld", rule, static_cast<long long>(n)) << QString::fromLatin1(rule) << n << QString::fromLatin1(band);
        };
        // Negative counts fall into the "0" band, while bulk 0 is banded as "1".
        row("count", -5, "0");
        row("count", 0, "0");
        row("count", 1, "1");
        row("count", 2, "1-10");
        row("count", 10, "1-10");
        row("count", 11, "11-100");
        row("count", 100, "11-100");
        row("count", 101, "101+");
        row("balance", -1, "");
        row("balance", 0, "0");
        row("balance", 1, "1-10");
        row("balance", 10, "1-10");
        row("balance", 11, "11-50");
        row("balance", 50, "11-50");
        row("balance", 51, "");
        row("bulk", 0, "1");
        row("bulk", 1, "1");
        row("bulk", 2, "2-10");
        row("bulk", 10, "2-10");
        row("bulk", 11, "11-50");
        row("bulk", 50, "11-50");
        row("bulk", 51, "51+");
        row("search", 0, "0");
        row("search", 1, "1-5");
        row("search", 5, "1-5");
        row("search", 6, "6-20");
        row("search", 20, "6-20");
        row("search", 21, "21+");
    }

    void bands()
    {
        QFETCH(QString, rule);
        QFETCH(qint64, count);
        QString band;
        if (rule == u"count")
            band = rawValue(countBucket(count));
        else if (rule == u"balance")
            band = balanceBucket(count) ? rawValue(*balanceBucket(count)) : QString();
        else if (rule == u"bulk")
            band = rawValue(bulkCountBucket(count));
        else
            band = rawValue(searchResultBucket(count));
        QTEST(band, "band");
    }
};

QTEST_GUILESS_MAIN(TestAnalyticsEvent)
#include "tst_AnalyticsEvent.moc"
