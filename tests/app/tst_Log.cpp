/*
 * Checks the logging wrapper, Log: its messages go out under the program's named categories at the
 * matching Qt message type, and values wrapped by Log::priv are shown as "<private>" unless the
 * private category is switched on by name. The data-driven tests try rule strings that are broad
 * or wildcarded and so must not reveal values, against rules that name the switch.
 * Log::rulesNameThePrivateSwitch is checked on rule lists read from outside the program.
 * RecordingLogSink captures what was logged so each test can compare text, category and message
 * type.
 */
#include "app/Log.h"

#include "RecordingLogSink.h"

#include <QtTest>

using namespace brisolt;

class TestLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this after every test function; clearing the rules stops a switch turned on by
    // one test from showing private values in the next.
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void privateValuesAreRedactedUnlessEnabled()
    {
        test::RecordingLogSink sink;
        // With no rules set, the private value is replaced while the ordinary value "ABC" passes
        // through unchanged.
        Log::info(Log::pipeline(),
                  QStringLiteral("ingested shot=%1 name=%2").arg(QStringLiteral("ABC"), Log::priv(QStringLiteral("secret.png"))));
        QCOMPARE(sink.messages(), QStringList{QStringLiteral("ingested shot=ABC name=<private>")});
        QCOMPARE(sink.entries().first().category, QStringLiteral("org.brisolt.Brisolt.pipeline"));
        QCOMPARE(sink.entries().first().type, QtInfoMsg);

        // The rule must be set before Log::priv runs, since priv is evaluated while the message is
        // being built at the next call.
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        sink.clear();
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(QStringLiteral("secret.png"))));
        QCOMPARE(sink.messages(), QStringList{QStringLiteral("decode failed name=secret.png")});
        // Log::error is expected to arrive as QtCriticalMsg, just as Log::info arrives as
        // QtInfoMsg.
        QCOMPARE(sink.entries().first().type, QtCriticalMsg);
    }

    // Broad rules are for seeing more of the program; only the switch named
    // by itself shows what users wrote or own.
    void onlyTheNamedSwitchShowsPrivateValues_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("shown");
        QTest::newRow("the program's categories") << "org.brisolt.Brisolt.*=true" << false;
        QTest::newRow("the program's debug") << "org.brisolt.Brisolt.*.debug=true" << false;
        // Even rules that would enable the private category at the Qt level are expected to keep
        // values hidden.
        QTest::newRow("every debug") << "*.debug=true" << false;
        QTest::newRow("everything") << "*=true" << false;
        QTest::newRow("suffix wildcard") << "*.private.debug=true" << false;
        QTest::newRow("prefix wildcard") << "org.brisolt.Brisolt.priv*.debug=true" << false;
        QTest::newRow("middle wildcard") << "*Brisolt.priv*=true" << false;
        QTest::newRow("named, debug") << "org.brisolt.Brisolt.private.debug=true" << true;
        // A rule with no level suffix covers every level, debug included, so it counts as naming
        // the switch.
        QTest::newRow("named, every level") << "org.brisolt.Brisolt.private=true" << true;
        // Qt applies later rules over earlier ones, so "*.debug=false" turns the named switch back
        // off.
        QTest::newRow("named, then switched off") << "org.brisolt.Brisolt.private.debug=true\n*.debug=false" << false;
    }

    void onlyTheNamedSwitchShowsPrivateValues()
    {
        QFETCH(QString, rules);
        QFETCH(bool, shown);
        QLoggingCategory::setFilterRules(rules);
        test::RecordingLogSink sink;
        Log::info(Log::watcher(), QStringLiteral("new file name=%1").arg(Log::priv(QStringLiteral("bank statement.png"))));
        QCOMPARE(sink.messages().first(),
                 shown ? QStringLiteral("new file name=bank statement.png") : QStringLiteral("new file name=<private>"));
    }

    // Rules from the environment or qtlogging.ini, where a broad rule and the
    // named switch may stand together.
    void outsideRulesNamingTheSwitch_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("named");
        QTest::newRow("broad and named") << "*.debug=true;org.brisolt.Brisolt.private.debug=true" << true;
        // Spaces around the name and the value are tolerated.
        QTest::newRow("named with spaces") << " org.brisolt.Brisolt.private = true " << true;
        QTest::newRow("broad only") << "org.brisolt.Brisolt.*=true;*.debug=true" << false;
        // The last rule for the switch decides the result, here false.
        QTest::newRow("named off last") << "org.brisolt.Brisolt.private=true;org.brisolt.Brisolt.private.debug=false" << false;
        // Only the debug level or a rule covering every level counts; info alone does not.
        QTest::newRow("another level") << "org.brisolt.Brisolt.private.info=true" << false;
        QTest::newRow("a longer name") << "org.brisolt.Brisolt.private.x.debug=true" << false;
    }

    void outsideRulesNamingTheSwitch()
    {
        QFETCH(QString, rules);
        // Rules are split on ';' to match the form the data rows use.
        QTEST(Log::rulesNameThePrivateSwitch(rules.split(';')), "named");
    }

    void everyCategoryIsUnderTheProgramsName()
    {
        const QList<const QLoggingCategory *> all = {&Log::pipeline(), &Log::backend(), &Log::auth(),     &Log::hud(),    &Log::watcher(),
                                                     &Log::library(),  &Log::ocr(),     &Log::semantic(), &Log::cloud(),  &Log::composer(),
                                                     &Log::balance(),  &Log::prefs(),   &Log::settings(), &Log::startup()};
        QSet<QString> names;
        for (const QLoggingCategory *c : all) {
            QVERIFY(QString::fromLatin1(c->categoryName()).startsWith("org.brisolt.Brisolt."));
            // Runs with no filter rules because cleanup cleared them, so info must be on by
            // default for every category.
            QVERIFY(c->isInfoEnabled());
            names.insert(QString::fromLatin1(c->categoryName()));
        }
        // Fourteen distinct names shows that no two accessors share a category.
        QCOMPARE(names.size(), 14);
    }

    void percentSignsInValuesStayLiteral()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        test::RecordingLogSink sink;
        Log::info(Log::library(),
                  QStringLiteral("new file from watcher name=%1 x=%2").arg(Log::priv(QStringLiteral("%2 odd.png")), QStringLiteral("1")));
        // Both values are filled in a single pass, so the "%2" inside the file name stays literal
        // and x still receives "1".
        QCOMPARE(sink.messages().first(), QStringLiteral("new file from watcher name=%2 odd.png x=1"));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_Log.moc"
