/*
 * Sets up the shared harness for the library tests: a store and preferences under a temporary
 * environment, plus fakes for telemetry, filing actions and the search-report timer.
 * RecordingTelemetry and RecordingActions turn each call into a string in a list, so tests can
 * compare whole call sequences. RecordingActions also writes its effect through the store's main
 * context and saves it. LibraryFixture opens the store in its constructor and gives the actions
 * that context before any test adds rows. The counter and search service are built on first use
 * and then reused, and grid() wires all of them into a LibraryViewModel.
 */
#pragma once

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "library/LibraryActions.h"
#include "library/LibraryCounter.h"
#include "library/LibrarySearchService.h"
#include "library/LibraryTelemetry.h"
#include "library/LibraryViewModel.h"
#include "platform/LibraryStore.h"
#include "platform/UserDefaults.h"

#include "TestEnvironment.h"

#include <QStringList>
#include <QTest>
#include <memory>

namespace brisolt::test {

// Fixed ids, so capsule and folder membership can be written into rows and compared across calls;
// definePlaces registers them under the names A, B and F.
inline const QUuid capsuleA = QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111"));
inline const QUuid capsuleB = QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222"));
inline const QUuid folderF = QUuid::fromString(QStringLiteral("33333333-3333-4333-8333-333333333333"));

// Records what the window would send to analytics.
class RecordingTelemetry final : public LibraryTelemetry {
public:
    // Each call appends one line, in call order. Tests compare the exact strings, so rewording an
    // event breaks them.
    QStringList events;
    // Each search report's result count and scope, in order; every entry here also adds one
    // "search.performed" line to events.
    QList<std::pair<qsizetype, SearchScope>> searches;
    void libraryOpened(const SidebarSelection &s) override { events << QStringLiteral("library.opened ") + s.analyticsKind(); }
    void libraryScrolled(int pages) override { events << QStringLiteral("library.scrolled %1").arg(pages); }
    void searchPerformed(qsizetype count, SearchScope scope) override
    {
        searches.append({count, scope});
        events << QStringLiteral("search.performed");
    }
    void detailOpenedFromLibrary() override { events << QStringLiteral("detail.opened library"); }
    void densityToggled(bool compact) override { events << QStringLiteral("settings.density_toggled %1").arg(compact); }
    void appearanceSwitchedViaToolbar(PreferencesService::Appearance from, PreferencesService::Appearance to) override
    {
        // Both appearances are written as raw values, the previous one first.
        events << QStringLiteral("library.appearance_switched_via_toolbar %1 %2")
                      .arg(PreferencesService::appearanceRawValue(from), PreferencesService::appearanceRawValue(to));
    }
    void bulkAction(BulkActionKind action, BulkCountBucket bucket) override
    {
        events << QStringLiteral("bulk.action %1 %2").arg(rawValue(action), rawValue(bucket));
    }
    void forceStatsSnapshot() override { events << QStringLiteral("stats.snapshot forced"); }
};

// Files through the store directly, as the pipeline would, and records each call.
class RecordingActions final : public LibraryActions {
public:
    // Returned by hasPipeline; a test sets it false to run the grid as if there were no pipeline.
    bool pipeline = true;
    QStringList calls;
    // Set by LibraryFixture's constructor. Every filing method dereferences it, so a
    // RecordingActions built elsewhere needs a context before its first call.
    ModelContext *context = nullptr;
    bool hasPipeline() const override { return pipeline; }
    void assign(Screenshot *shot, const std::optional<Capsule> &capsule) override
    {
        // An empty capsule means the inbox and is recorded as "inbox".
        calls << QStringLiteral("assign %1").arg(capsule ? capsule->name : QStringLiteral("inbox"));
        // The folder is cleared before the capsule is set, so the shot ends in at most one place;
        // move() mirrors this by clearing the capsule.
        shot->setFolderID(std::nullopt);
        shot->setCapsuleID(capsule ? std::optional<QUuid>(capsule->id) : std::nullopt);
        context->save();
    }
    void move(Screenshot *shot, const std::optional<Folder> &folder) override
    {
        calls << QStringLiteral("move %1").arg(folder ? folder->name : QStringLiteral("inbox"));
        shot->setCapsuleID(std::nullopt);
        shot->setFolderID(folder ? std::optional<QUuid>(folder->id) : std::nullopt);
        context->save();
    }
    void remove(Screenshot *shot) override
    {
        calls << QStringLiteral("delete");
        context->remove(shot);
        context->save();
    }
    // Resolves row keys through the context. A key with no row is skipped, so the result can be
    // shorter than keys.
    QList<Screenshot *> rows(const QList<qint64> &keys)
    {
        QList<Screenshot *> shots;
        for (qint64 key : keys)
            if (auto *row = context->rowForKey(Screenshot::entitySchema(), key))
                shots.append(static_cast<Screenshot *>(row));
        return shots;
    }
    void bulkDelete(const QList<qint64> &keys) override
    {
        // Records the requested key count, not the number of rows found.
        calls << QStringLiteral("bulkDelete %1").arg(keys.size());
        for (Screenshot *shot : rows(keys))
            context->remove(shot);
        context->save();
    }
    // An empty folder sends the shots to the inbox; the capsule overload below always sets a
    // capsule.
    void bulkMove(const QList<qint64> &keys, const std::optional<Folder> &folder) override
    {
        calls << QStringLiteral("bulkMove %1 %2").arg(keys.size()).arg(folder ? folder->name : QStringLiteral("inbox"));
        for (Screenshot *shot : rows(keys)) {
            shot->setCapsuleID(std::nullopt);
            shot->setFolderID(folder ? std::optional<QUuid>(folder->id) : std::nullopt);
        }
        context->save();
    }
    void bulkMove(const QList<qint64> &keys, const Capsule &capsule) override
    {
        calls << QStringLiteral("bulkMove %1 %2").arg(keys.size()).arg(capsule.name);
        for (Screenshot *shot : rows(keys)) {
            shot->setFolderID(std::nullopt);
            shot->setCapsuleID(capsule.id);
        }
        context->save();
    }
    // Only recorded; neither call touches the store.
    void stopWatching() override { calls << QStringLiteral("stop"); }
    void startWatching() override { calls << QStringLiteral("start"); }
};

// Fires the search report only when the test says so.
class ManualTimer final : public LibraryViewModel::ReportTimer {
public:
    // The callback from the latest start. A second start replaces it without counting a cancel.
    std::function<void()> pending;
    int started = 0;
    int cancelled = 0;
    // The delay is ignored, and nothing runs until the test calls fire().
    void start(int, std::function<void()> fire) override
    {
        ++started;
        pending = std::move(fire);
    }
    void cancel() override
    {
        // Only a cancel that drops a pending report is counted, so cancelling an idle timer leaves
        // cancelled unchanged.
        if (pending)
            ++cancelled;
        pending = nullptr;
    }
    bool fire()
    {
        if (!pending)
            return false;
        // The callback is moved out and cleared before it runs, so a callback that restarts the
        // timer keeps its new pending callback.
        auto f = std::move(pending);
        pending = nullptr;
        f();
        return true;
    }
};

// A store, preferences and recorders under a temporary home, and the grid
// as the program composes it: counted and paged through a counter over the
// store's reader, searched through a search service over the store's file,
// both off the GUI thread. Tests wait for their answers.
struct LibraryFixture {
    TestEnvironment env;
    // Members are built in declaration order, so env exists before the store and the defaults take
    // their paths under it.
    LibraryStore store{env.path(QStringLiteral("library.sqlite")), Library::schema()};
    UserDefaults defaults{env.path(QStringLiteral("defaults.json"))};
    PreferencesService prefs{defaults, PreferencesHooks{}};
    RecordingTelemetry telemetry;
    RecordingActions actions;
    // Time source for add(): starts at 1000 and rises by one per shot. The same value also names
    // each shot's file.
    double clock = 1000;
    // How the search service embeds queries: the program's sentence
    // embedder unless a test sets its own before the service is made.
    LibrarySearchService::Embedder embedder;

    LibraryFixture()
    {
        // Opens the store, then hands its main context to the actions, which write through it.
        store.open();
        actions.context = &context();
    }
    ModelContext &context() { return store.mainContext(); }

    // Made on first use, and gone before the store.
    LibraryCounter &counter()
    {
        // One counter per fixture, shared by every grid() call.
        if (!m_counter)
            m_counter = std::make_unique<LibraryCounter>(context().reader());
        return *m_counter;
    }
    LibrarySearchService &searchService()
    {
        // grid() calls this, so the first grid() fixes which embedder the service keeps.
        if (!m_search)
            m_search = std::make_unique<LibrarySearchService>(store.filePath(), &context(), embedder);
        return *m_search;
    }

    // Capsules A and B and folder F exist: a shot filed under an id that
    // does not is unfiled.
    void definePlaces()
    {
        // Replaces the capsules and folders held in prefs with exactly these three places.
        prefs.setCapsules({Capsule{capsuleA, QStringLiteral("A"), {}, {}, Date{0}, {}, false},
                           Capsule{capsuleB, QStringLiteral("B"), {}, {}, Date{0}, {}, false}});
        prefs.setFolders({Folder{folderF, QStringLiteral("F"), Date{0}}});
    }

    // Newer with every call.
    Screenshot *add(std::optional<QUuid> capsule = {}, std::optional<QString> group = {}, std::optional<QString> item = {},
                    std::optional<QUuid> folder = {}, const QString &ocr = {})
    {
        // Example: the first call gives date 1001 and the file shots/1001.png under the temporary
        // home.
        clock += 1;
        auto *s = new Screenshot(QUrl::fromLocalFile(env.path(QStringLiteral("shots/%1.png").arg(clock))), Date{clock});
        s->setCapsuleID(capsule);
        s->setGroupName(group);
        s->setItemName(item);
        s->setFolderID(folder);
        s->setOcrText(ocr);
        // Inserted but not saved. Tests call save() before anything that must read the row from
        // the store.
        context().insert(s);
        return s;
    }
    // QVERIFY returns only from this helper: a failed save fails the test, but the caller goes on
    // running.
    void save() { QVERIFY(context().save()); }

    // Each call builds a new view model with a new timer. A test that passes timer gets a raw
    // pointer to it, valid while the returned view model owns the timer.
    std::unique_ptr<LibraryViewModel> grid(ManualTimer **timer = nullptr)
    {
        auto t = std::make_unique<ManualTimer>();
        if (timer)
            *timer = t.get();
        return std::make_unique<LibraryViewModel>(context(), prefs, actions, telemetry, counter(), searchService(), std::move(t));
    }

private:
    // Members are destroyed in reverse declaration order, so these two go before store and its
    // context.
    std::unique_ptr<LibraryCounter> m_counter;
    std::unique_ptr<LibrarySearchService> m_search;
};

} // namespace brisolt::test
