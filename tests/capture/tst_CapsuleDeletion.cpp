#include "capture/CapsuleDeletion.h"

#include "PipelineFixture.h"
#include "RecordingLogSink.h"
#include "app/PreferencesService.h"
#include "capture/CapturePipeline.h"
#include "platform/LibraryReader.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"

#include <QCoroTask>
#include <atomic>
#include <functional>
#include <memory>

using namespace brisolt;
using test::StoreFixture;

namespace {

Capsule capsuleNamed(const QString &name)
{
    Capsule c;
    c.id = QUuid::createUuid();
    c.name = name;
    c.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices")}}};
    return c;
}

// Shots filed in a doomed capsule and folder (with a group and an item), and
// one each in a kept capsule and folder.
struct Fixture : StoreFixture {
    UserDefaults defaults{env.path(QStringLiteral("defaults.json"))};
    PreferencesService prefs{defaults, {}};
    Capsule doomed = capsuleNamed(QStringLiteral("Doomed"));
    Capsule kept = capsuleNamed(QStringLiteral("Kept"));
    Folder doomedFolder{QUuid::createUuid(), QStringLiteral("Doomed"), Date{0}};
    Folder keptFolder{QUuid::createUuid(), QStringLiteral("Kept"), Date{0}};
    QList<Screenshot *> filed;
    Screenshot *other = nullptr;

    explicit Fixture(int count = 12)
    {
        prefs.setCapsules({doomed, kept});
        prefs.setFolders({doomedFolder, keptFolder});
        for (int i = 0; i < count; ++i) {
            auto *shot = new Screenshot(file(QStringLiteral("s%1.png").arg(i)), Date{double(i)});
            shot->setCapsuleID(doomed.id);
            shot->setFolderID(doomedFolder.id);
            shot->setGroupName(QStringLiteral("Billing"));
            shot->setItemName(QStringLiteral("Invoices"));
            shot->setOcrText(QStringLiteral("text %1").arg(i));
            context().insert(shot);
            filed.append(shot);
        }
        other = new Screenshot(file(QStringLiteral("other.png")), Date{-1});
        other->setCapsuleID(kept.id);
        other->setFolderID(keptFolder.id);
        other->setGroupName(QStringLiteral("Billing"));
        other->setItemName(QStringLiteral("Invoices"));
        context().insert(other);
        if (!context().save())
            qFatal("save: %s", qPrintable(context().lastError()));
    }

    QList<Capsule> storedCapsules() const
    {
        UserDefaults reread(defaults.filePath());
        return decodeCapsules(reread.data("brisolt.capsules").value_or(QByteArray())).value_or(QList<Capsule>());
    }
    QList<Folder> storedFolders() const
    {
        UserDefaults reread(defaults.filePath());
        return decodeFolders(reread.data("brisolt.folders").value_or(QByteArray())).value_or(QList<Folder>());
    }
    EntryDeletion deleteDoomed(bool capsule)
    {
        return QCoro::waitFor(capsule ? deleteCapsule(context(), prefs, doomed.id) : deleteFolder(context(), prefs, doomedFolder.id));
    }
    // Runs `act` on this (the GUI) thread once, after the writer commits
    // its chunk number `chunk` (from 1), while the writer waits for it.
    void betweenChunks(int chunk, std::function<void()> act)
    {
        auto committed = std::make_shared<std::atomic<int>>(0);
        context().setAfterEachChunk([this, chunk, committed, act = std::move(act)] {
            if (++*committed == chunk)
                QMetaObject::invokeMethod(&context(), act, Qt::BlockingQueuedConnection);
        });
    }
    // Runs `act` on this thread once, in the first read of the library after
    // the writer's first commit, once that read has looked and before its
    // answer is given: what `act` saves is not in the answer.
    void inTheReadAfterTheFirstChunk(std::function<void()> act)
    {
        auto committed = std::make_shared<std::atomic<bool>>(false);
        auto acted = std::make_shared<std::atomic<bool>>(false);
        context().setAfterEachChunk([committed] { *committed = true; });
        context().reader().setAfterEachRead([this, committed, acted, act = std::move(act)] {
            if (*committed && !acted->exchange(true))
                QMetaObject::invokeMethod(&context(), act, Qt::BlockingQueuedConnection);
        });
    }
};

EntryDeletion deleted(qsizetype unfiled)
{
    return {EntryDeletion::Outcome::Deleted, unfiled};
}

const EntryDeletion unfinished{EntryDeletion::Outcome::Unfinished, 0};

} // namespace

class TestCapsuleDeletion : public QObject {
    Q_OBJECT

    static void whatIsDeleted()
    {
        QTest::addColumn<bool>("capsule");
        QTest::newRow("capsule") << true;
        QTest::newRow("folder") << false;
    }

private Q_SLOTS:
    // A capsule's shots lose their capsule, group and item and keep their
    // folder; a folder's lose only their folder. The rows held in memory
    // follow, and only then does the capsule or folder leave its list.
    void filedShotsGoToTheInboxAndTheEntryLeaves_data() { whatIsDeleted(); }
    void filedShotsGoToTheInboxAndTheEntryLeaves()
    {
        QFETCH(bool, capsule);
        Fixture f;
        test::RecordingLogSink log;

        QCOMPARE(f.deleteDoomed(capsule), deleted(12));

        if (capsule) {
            QCOMPARE(f.storedWhere("capsuleID IS NULL AND groupName IS NULL AND itemName IS NULL AND folderID IS NOT NULL"), 12);
            QCOMPARE(f.storedCapsules(), QList<Capsule>({f.kept}));
            QCOMPARE(f.prefs.capsules(), QList<Capsule>({f.kept}));
            QCOMPARE(f.storedFolders().size(), 2);
        } else {
            QCOMPARE(f.storedWhere("folderID IS NULL AND capsuleID IS NOT NULL AND itemName IS NOT NULL"), 12);
            QCOMPARE(f.storedFolders(), QList<Folder>({f.keptFolder}));
            QCOMPARE(f.storedCapsules().size(), 2);
        }
        for (Screenshot *shot : f.filed) {
            QCOMPARE(!shot->capsuleID() && !shot->groupName() && !shot->itemName(), capsule);
            QCOMPARE(!shot->folderID(), !capsule);
            QVERIFY(shot->ocrText().startsWith("text ")); // content stays
        }
        QCOMPARE(f.other->capsuleID(), std::optional<QUuid>(f.kept.id));
        QCOMPARE(f.other->folderID(), std::optional<QUuid>(f.keptFolder.id));
        QVERIFY(!f.context().hasChanges());
        QVERIFY(log.contains(QStringLiteral("unfiled %1=").arg(capsule ? "capsule" : "folder")));
    }

    // Cut short in its second chunk: the first chunk's rows are moved whole,
    // every other row is as it was, and the capsule or folder stays. Asked
    // again once the store works, the delete finishes.
    void aFailurePartWayKeepsTheEntryAndEachRowWhole_data() { whatIsDeleted(); }
    void aFailurePartWayKeepsTheEntryAndEachRowWhole()
    {
        QFETCH(bool, capsule);
        const int chunk = CapturePipeline::deleteChunk;
        Fixture f(2 * chunk + 50);
        // On the rows from one in the second chunk on.
        f.failWritesOnDisk("UPDATE", QStringLiteral("old.pk >= %1").arg(f.filed.at(chunk + 10)->persistentId()));
        test::RecordingLogSink log;

        QCOMPARE(f.deleteDoomed(capsule), unfinished);

        const QString moved = capsule ? "capsuleID IS NULL" : "folderID IS NULL";
        const QString untouched =
            capsule ? "capsuleID IS NOT NULL AND groupName IS NOT NULL AND itemName IS NOT NULL" : "folderID IS NOT NULL";
        QCOMPARE(f.storedWhere(moved), chunk);
        QCOMPARE(f.storedWhere(untouched), chunk + 50 + 1);
        if (capsule)
            QCOMPARE(f.storedWhere("capsuleID IS NULL AND (groupName IS NOT NULL OR itemName IS NOT NULL)"), 0);
        for (int i = 0; i < f.filed.size(); ++i)
            QCOMPARE(capsule ? !f.filed[i]->capsuleID() : !f.filed[i]->folderID(), i < chunk);
        QCOMPARE(f.prefs.capsules().size(), 2);
        QCOMPARE(f.prefs.folders().size(), 2);
        QVERIFY(log.contains(QStringLiteral("unfile %1 save failed").arg(capsule ? "capsule" : "folder")));
        QVERIFY(log.contains(QStringLiteral("%1 delete stopped").arg(capsule ? "capsule" : "folder")));

        f.allowWritesOnDisk("UPDATE");
        QCOMPARE(f.deleteDoomed(capsule), deleted(chunk + 50));
        QCOMPARE(f.storedWhere(moved), 2 * chunk + 50);
        QCOMPARE(capsule ? f.storedCapsules().size() : f.storedFolders().size(), 1);
    }

    // A shot the user moves elsewhere while the delete writes keeps its new
    // place: only rows still filed there are written, counted and told.
    void aShotMovedOutMeanwhileKeepsItsNewPlace_data() { whatIsDeleted(); }
    void aShotMovedOutMeanwhileKeepsItsNewPlace()
    {
        QFETCH(bool, capsule);
        const int chunk = CapturePipeline::deleteChunk;
        Fixture f(chunk + 20);
        Screenshot *moved = f.filed.last(); // in the second chunk
        f.betweenChunks(1, [&] {
            if (capsule)
                moved->setCapsuleID(f.kept.id);
            else
                moved->setFolderID(f.keptFolder.id);
            QVERIFY(f.context().save());
        });
        qsizetype told = 0;
        bool toldMoved = false;
        QObject::connect(&f.context(), &ModelContext::didSave, &f.context(), [&](const ModelContext::Changes &changes) {
            for (const auto &[before, count] : changes.keyed.tally)
                told += count;
            toldMoved |= changes.keyed.updated.contains(moved->persistentId());
        });

        QCOMPARE(f.deleteDoomed(capsule), deleted(chunk + 19));

        const QString keptId = uuidString(capsule ? f.kept.id : f.keptFolder.id);
        if (capsule) {
            QCOMPARE(moved->capsuleID(), std::optional<QUuid>(f.kept.id));
            QCOMPARE(moved->groupName(), std::optional<QString>(QStringLiteral("Billing")));
            QCOMPARE(f.storedWhere(QStringLiteral("capsuleID = '%1' AND groupName = 'Billing'").arg(keptId)), 2);
            QCOMPARE(f.prefs.capsules(), QList<Capsule>({f.kept}));
        } else {
            QCOMPARE(moved->folderID(), std::optional<QUuid>(f.keptFolder.id));
            QCOMPARE(f.storedWhere(QStringLiteral("folderID = '%1'").arg(keptId)), 2);
            QCOMPARE(f.prefs.folders(), QList<Folder>({f.keptFolder}));
        }
        QCOMPARE(told, qsizetype(chunk + 19));
        QVERIFY(!toldMoved);
    }

    // A shot filed there meanwhile (a route ending) is taken by another
    // pass, and only then does the entry leave its list: filed while the
    // first pass writes, or while the last read looks, which then answers
    // none left although one is.
    void aShotFiledMeanwhileIsTakenByAnotherPass_data()
    {
        QTest::addColumn<bool>("capsule");
        QTest::addColumn<bool>("duringTheLastRead");
        QTest::newRow("capsule, while a chunk is written") << true << false;
        QTest::newRow("capsule, during the last read") << true << true;
        QTest::newRow("folder, while a chunk is written") << false << false;
        QTest::newRow("folder, during the last read") << false << true;
    }
    void aShotFiledMeanwhileIsTakenByAnotherPass()
    {
        QFETCH(bool, capsule);
        QFETCH(bool, duringTheLastRead);
        Fixture f;
        Screenshot *late = nullptr;
        auto fileLate = [&] {
            late = new Screenshot(f.file(QStringLiteral("late.png")), Date{100});
            late->setCapsuleID(f.doomed.id);
            late->setGroupName(QStringLiteral("Billing"));
            late->setFolderID(f.doomedFolder.id);
            f.context().insert(late);
            QVERIFY(f.context().save());
        };
        if (duringTheLastRead)
            f.inTheReadAfterTheFirstChunk(fileLate);
        else
            f.betweenChunks(1, fileLate);
        test::RecordingLogSink log;

        QCOMPARE(f.deleteDoomed(capsule), deleted(13));

        QVERIFY(late);
        QCOMPARE(capsule ? !late->capsuleID() && !late->groupName() : !late->folderID(), true);
        QCOMPARE(f.storedWhere(capsule ? "capsuleID IS NOT NULL AND capsuleID <> '" + uuidString(f.kept.id) + "'"
                                       : "folderID IS NOT NULL AND folderID <> '" + uuidString(f.keptFolder.id) + "'"),
                 0);
        QCOMPARE(capsule ? f.storedCapsules().size() : f.storedFolders().size(), 1);
    }

    // Nothing filed there: no write, so a stuck store does not keep it.
    void anEmptyEntryIsRemovedWithoutTouchingTheStore()
    {
        Fixture f;
        f.failWritesOnDisk("UPDATE");
        QCOMPARE(QCoro::waitFor(deleteCapsule(f.context(), f.prefs, QUuid::createUuid())), deleted(0));
        QCOMPARE(f.prefs.capsules().size(), 2);
        Capsule empty = capsuleNamed(QStringLiteral("Empty"));
        f.prefs.mutateCapsules([&](QList<Capsule> &l) { l.append(empty); });
        QCOMPARE(QCoro::waitFor(deleteCapsule(f.context(), f.prefs, empty.id)), deleted(0));
        QCOMPARE(f.storedCapsules(), QList<Capsule>({f.doomed, f.kept}));
        const Folder emptyFolder{QUuid::createUuid(), QStringLiteral("Empty"), Date{0}};
        f.prefs.mutateFolders([&](QList<Folder> &l) { l.append(emptyFolder); });
        QCOMPARE(QCoro::waitFor(deleteFolder(f.context(), f.prefs, emptyFolder.id)), deleted(0));
        QCOMPARE(f.storedFolders(), QList<Folder>({f.doomedFolder, f.keptFolder}));
    }

    // A second "Delete" while the first still writes starts nothing; the
    // first ends as ever.
    void aSecondDeleteWhileTheFirstRunsDoesNothing()
    {
        Fixture f;
        QCoro::Task<EntryDeletion> first = deleteCapsule(f.context(), f.prefs, f.doomed.id);
        QCOMPARE(QCoro::waitFor(deleteCapsule(f.context(), f.prefs, f.doomed.id)), EntryDeletion({EntryDeletion::Outcome::Underway, 0}));
        QCOMPARE(QCoro::waitFor(std::move(first)), deleted(12));
        QCOMPARE(f.prefs.capsules(), QList<Capsule>({f.kept}));
    }
};

QTEST_GUILESS_MAIN(TestCapsuleDeletion)
#include "tst_CapsuleDeletion.moc"
