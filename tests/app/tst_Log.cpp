#include "app/Log.h"

#include "RecordingLogSink.h"

#include <QtTest>

using namespace brisolt;

class TestLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { QLoggingCategory::setFilterRules(QString()); }

    void privateValuesAreRedactedUnlessEnabled()
    {
        test::RecordingLogSink sink;
        Log::info(Log::pipeline(), QStringLiteral("ingested shot=%1 name=%2").arg(QStringLiteral("ABC"), Log::priv(QStringLiteral("secret.png"))));
        QCOMPARE(sink.messages(), QStringList{QStringLiteral("ingested shot=ABC name=<private>")});
        QCOMPARE(sink.entries().first().category, QStringLiteral("org.brisolt.Brisolt.pipeline"));
        QCOMPARE(sink.entries().first().type, QtInfoMsg);

        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        sink.clear();
        Log::error(Log::ocr(), QStringLiteral("decode failed name=%1").arg(Log::priv(QStringLiteral("secret.png"))));
        QCOMPARE(sink.messages(), QStringList{QStringLiteral("decode failed name=secret.png")});
        QCOMPARE(sink.entries().first().type, QtCriticalMsg);
    }

    void everyCategoryIsUnderTheProgramsName()
    {
        const QList<const QLoggingCategory *> all = {
            &Log::pipeline(), &Log::backend(), &Log::auth(), &Log::hud(), &Log::watcher(), &Log::library(), &Log::ocr(),
            &Log::semantic(), &Log::cloud(), &Log::composer(), &Log::balance(), &Log::prefs(), &Log::settings(), &Log::startup()};
        QSet<QString> names;
        for (const QLoggingCategory *c : all) {
            QVERIFY(QString::fromLatin1(c->categoryName()).startsWith("org.brisolt.Brisolt."));
            QVERIFY(c->isInfoEnabled());
            names.insert(QString::fromLatin1(c->categoryName()));
        }
        QCOMPARE(names.size(), 14);
    }

    void percentSignsInValuesStayLiteral()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        test::RecordingLogSink sink;
        Log::info(Log::library(), QStringLiteral("new file from watcher name=%1 x=%2").arg(Log::priv(QStringLiteral("%2 odd.png")), QStringLiteral("1")));
        QCOMPARE(sink.messages().first(), QStringLiteral("new file from watcher name=%2 odd.png x=1"));
    }
};

QTEST_GUILESS_MAIN(TestLog)
#include "tst_Log.moc"
