#include "analysis/Embeddings.h"
#include "analysis/SentenceEmbedder.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/StaleEmbeddings.h"
#include "platform/LibraryStore.h"
#include "platform/WorkerPool.h"
#include "shell/LaunchSequence.h"
#include "shell/ProgramLaunchSteps.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QtTest>

#include <atomic>
#include <thread>

using namespace brisolt;

// The program's own launch brings vectors of another embedder up to date in
// the background, and leaves current and never-analysed rows alone.
class TestReEmbedAtLaunch : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void launchReEmbedsStaleRows()
    {
        const QString current = SentenceEmbedder::shared().id();
        ModelContext &context = Library::context();
        auto add = [&](const QString &ocr, const QByteArray &data, const QString &embedder) {
            // The launch drops rows whose file is gone.
            auto *s = new Screenshot(QUrl::fromLocalFile(env.writeFile(ocr + ".png", "png")), Date::now());
            s->setOcrText(ocr);
            s->setAiDescription(QStringLiteral("A receipt"));
            s->setAutoTags({QStringLiteral("receipt")});
            s->setEmbeddingData(data);
            s->setEmbedderId(embedder);
            context.insert(s);
            return s;
        };
        const QByteArray old = embeddingData({0.5f, 0.5f, 0.5f});
        QList<Screenshot *> stale;
        for (int i = 0; i < 120; ++i) // more than one batch of 100
            stale.append(add(QStringLiteral("total %1").arg(i), old, QStringLiteral("an-older-embedder")));
        Screenshot *legacy = add(QStringLiteral("stored before ids were kept"), old, QString());
        const QByteArray fresh = embeddingData(SentenceEmbedder::shared().embedScreenshot(QStringLiteral("kept as it is"), QString(), {}));
        Screenshot *upToDate = add(QStringLiteral("current"), fresh, current);
        Screenshot *unanalysed = add(QStringLiteral("never analysed"), QByteArray("", 0), QString());
        QVERIFY(context.save());

        ProgramLaunchSteps steps;
        QObject window;
        QCoro::waitFor(LaunchSequence::runLaunchTask(PreferencesService::shared(), steps, &window));

        // Embedding is slow under the sanitizers on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(stale.last()->embedderId(), current, 90000);
        for (Screenshot *s : std::as_const(stale) + QList<Screenshot *>{legacy}) {
            QCOMPARE(s->embedderId(), current);
            const auto expected = SentenceEmbedder::shared().embedScreenshot(s->aiDescription(), s->ocrText(), s->autoTags());
            QCOMPARE(s->embeddingData(), embeddingData(expected));
        }
        QCOMPARE(upToDate->embeddingData(), fresh);
        QCOMPARE(unanalysed->embeddingData(), QByteArray());
        QCOMPARE(unanalysed->embedderId(), QString());

        // Stored, not only in memory.
        LibraryStore reopened(Library::store().filePath(), Library::schema());
        QVERIFY(reopened.open());
        auto rows = reopened.mainContext().fetch<Screenshot>(FetchDescriptor(Field(QStringLiteral("embedderId")) == current));
        QCOMPARE(rows->size(), stale.size() + 2);
    }

    // A batch takes seconds to embed: the program's end stops it between two
    // rows, and what it made of the batch is not written. Last: it ends the
    // pools of this process.
    void theEndStopsABatchBetweenRows()
    {
        LibraryStore store(env.dataDir() + QStringLiteral("/stopped.sqlite"), Library::schema());
        QVERIFY(store.open());
        ModelContext &context = store.mainContext();
        const QByteArray old = embeddingData({0.5f, 0.5f, 0.5f});
        for (int i = 0; i < 10; ++i) {
            auto *s = new Screenshot(QUrl::fromLocalFile(env.writeFile(QStringLiteral("stop %1.png").arg(i), "png")), Date::now());
            s->setAiDescription(QStringLiteral("A receipt"));
            s->setEmbeddingData(old);
            s->setEmbedderId(QStringLiteral("an-older-embedder"));
            context.insert(s);
        }
        QVERIFY(context.save());

        const SentenceEmbedder hashed{QString()};
        std::atomic<int> asked = 0;
        std::atomic<bool> endTold = false;
        QCoro::Task<int> refreshing = StaleEmbeddings::refresh(store, [&]() -> const SentenceEmbedder & {
            // Once for its id, then for each row: the first row is held
            // until the end has been told to every pool.
            if (++asked == 2) {
                while (!endTold)
                    QThread::yieldCurrentThread();
            }
            return hashed;
        });
        QTRY_COMPARE(asked.load(), 2);
        std::thread ending([] { WorkerPool::stopAll(); });
        // A pool made once the end has begun starts stopped, and only after
        // every other pool was told.
        QTRY_VERIFY(WorkerPool("told").stopping());
        endTold = true;
        ending.join();
        QTRY_VERIFY(refreshing.isReady());
        QCOMPARE(asked.load(), 2);
        QCOMPARE(QCoro::waitFor(std::move(refreshing)), 0);
        auto rows = context.fetch<Screenshot>(FetchDescriptor(Field(QStringLiteral("embedderId")) == hashed.id()));
        QVERIFY(rows && rows->isEmpty());
    }
};

QTEST_MAIN(TestReEmbedAtLaunch)
#include "tst_ReEmbedAtLaunch.moc"
