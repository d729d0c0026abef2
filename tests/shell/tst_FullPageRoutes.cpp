#include "analysis/TextPrefix.h"
#include "app/Keychain.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"
#include "capture/CapturePipeline.h"
#include "capture/PipelineReporter.h"
#include "capture/RouteSteps.h"
#include "library/LibrarySearchService.h"
#include "library/SidebarSelection.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include "../analysis/SyntheticImages.h"
#include "LoopbackPeer.h"
#include "MemorySecretStore.h"
#include "RecordingLogSink.h"
#include "TestEnvironment.h"

#include <QCoroTask>
#include <QLoggingCategory>
#include <QtTest>

using namespace brisolt;
using namespace std::chrono_literals;

// Full-page captures routed by the program's own route steps (its text
// recognition, its three analysis roads, its sentence embedder) into the
// program's library, and looked for through its search service. Only the
// recognition's time limit is raised: a sanitized build on a busy machine
// reads a dense page far slower than the program does.
class TestFullPageRoutes : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    MemorySecretStore secrets;
    // The backend, the Messages API and the local model server at once; it
    // answers nothing but 404.
    test::LoopbackPeer peer;
    QString folder;
    Capsule work;

    // The program's steps, with the key store holding `apiKey`.
    static RouteSteps steps(std::optional<QString> apiKey)
    {
        RouteSteps steps = RouteSteps::standard(PreferencesService::shared());
        steps.cloudAPIKey = [apiKey] { return apiKey; };
        steps.recognizeText = [](QString filePath) -> QCoro::Task<OCRService::Reading> {
            const OCRService ocr(900s);
            OCRService::Reading reading = co_await ocr.read(filePath);
            co_return reading;
        };
        return steps;
    }

    Screenshot *addShot(const QImage &image, const QString &name)
    {
        const QString path = folder + u'/' + name;
        if (!image.save(path))
            return nullptr;
        auto *shot = new Screenshot(QUrl::fromLocalFile(path), Date::now());
        Library::context().insert(shot);
        return Library::context().save() ? shot : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("org.brisolt.Brisolt.private.debug=true"));
        QVERIFY(peer.isListening());
        // A signed-in user of the backend.
        secrets.items.insert(QStringLiteral("backend.user_id"), QStringLiteral("U-1"));
        secrets.items.insert(QStringLiteral("backend.session_token"), QStringLiteral("token-1"));
        secrets.items.insert(QStringLiteral("backend.session_expires_at"), QStringLiteral("4102444800"));
        Keychain::setStore(&secrets);
        UserDefaults &defaults = UserDefaults::standard();
        for (const char *key : {"brisolt.backendBaseURL", "brisolt.messagesAPIBaseURL", "brisolt.localModelURL"})
            defaults.setString(QString::fromLatin1(key), peer.baseUrl().toString());
        folder = env.makeDir(QStringLiteral("Brisolt"));
        work.id = QUuid::createUuid();
        work.name = QStringLiteral("Work");
    }

    void init() { PreferencesService::shared().setCapsules({work}); }

    // A log viewer captured whole: far more text than any screen holds, and
    // a word on its last line.
    void wordOnTheLastLineOfADensePageIsFound()
    {
        const QSize size(1920, 4800);
        const test::LogStyle style{.markerLine = (size.height() - 4 - 14 + 15) / 16 - 1};
        Screenshot *shot = addShot(test::denseLogPage(size, QStringLiteral("zanzibar"), style), QStringLiteral("Dense page.png"));
        QVERIFY(shot);
        PreferencesService::shared().setUseBackend(false);
        CapturePipeline pipeline(Library::context(), PipelineReporter::program(), steps(std::nullopt));

        QCoro::waitFor(pipeline.route(shot, work));

        const QString text = shot->ocrText();
        QVERIFY2(characterCount(text) > 60'000, qPrintable(QString::number(characterCount(text))));
        QVERIFY2(text.indexOf(QStringLiteral("zanzibar")) > 50'000, qPrintable(text.right(2000)));
        const auto found = QCoro::waitFor(LibrarySearchService::shared().ranked(QStringLiteral("zanzibar"), SidebarSelection::all(), {}));
        QCOMPARE(found.value_or(QList<QUuid>{}), QList<QUuid>{shot->id()});
    }

    // The capsule goes while a tall page is being read: no road is asked,
    // the paid one least of all, and the shot stays in the inbox unanalysed.
    void capsuleDeletedDuringRecognitionAsksNoModel_data()
    {
        QTest::addColumn<bool>("useBackend");
        QTest::addColumn<QString>("apiKey"); // none when empty
        QTest::newRow("backend") << true << QString();
        QTest::newRow("own key") << false << QStringLiteral("sk-test");
        QTest::newRow("local model") << false << QString();
    }
    void capsuleDeletedDuringRecognitionAsksNoModel()
    {
        QFETCH(bool, useBackend);
        QFETCH(QString, apiKey);
        const QString name = QStringLiteral("Tall %1.png").arg(QString::fromLatin1(QTest::currentDataTag()));
        Screenshot *shot = addShot(
            test::tallPage({1000, 6000}, {QStringLiteral("Account statement for December")}, {QStringLiteral("Refund approved")}), name);
        QVERIFY(shot);
        PreferencesService::shared().setUseBackend(useBackend);
        peer.requests.clear();
        const int usageBefore = Library::context().fetchCount<UsageLog>(FetchDescriptor()).value_or(-1);
        CapturePipeline pipeline(Library::context(), PipelineReporter::program(),
                                 steps(apiKey.isEmpty() ? std::nullopt : std::optional(apiKey)));
        test::RecordingLogSink log;

        QCoro::Task<> routing = pipeline.route(shot, work);
        QTRY_VERIFY(log.contains(QStringLiteral("start name=") + name));
        PreferencesService::shared().setCapsules({});
        QCoro::waitFor(std::move(routing));

        QVERIFY(log.contains(QStringLiteral("done name=") + name));
        QVERIFY(log.contains("route dropped, capsule deleted shot=" + uuidString(shot->id()) + " capsule=" + uuidString(work.id)));
        QStringList asked;
        for (const test::LoopbackPeer::Request &request : std::as_const(peer.requests))
            asked << request.method + u' ' + request.path;
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u',')));
        QVERIFY(!Library::context().hasChanges());
        QVERIFY(!shot->capsuleID());
        QVERIFY(!shot->routingTargetCapsuleID());
        QCOMPARE(shot->ocrText(), QString());
        QCOMPARE(shot->aiDescription(), QString());
        QVERIFY(!shot->analysisFailure());
        QCOMPARE(Library::context().fetchCount<UsageLog>(FetchDescriptor()).value_or(-1), usageBefore);
    }

    void cleanupTestCase() { Keychain::setStore(nullptr); }
};

QTEST_MAIN(TestFullPageRoutes)
#include "tst_FullPageRoutes.moc"
