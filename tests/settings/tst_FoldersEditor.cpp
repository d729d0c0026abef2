/*
 * Tests FoldersEditorModel against a SettingsFixture that init rebuilds before every test. Each
 * test seeds folders into the preferences, drives the editor, and checks four things: the stored
 * folder list, the model signals, the analytics events and how often the snapshot callback ran.
 * model() wires the editor to a fake un-file coroutine. That coroutine records every id it is
 * given and, unless unfileAnswer is empty, removes the folder and reports it deleted with
 * unfileAnswer as its shot count. It also attaches a QAbstractItemModelTester to the editor. The
 * last test instead uses deleteInLibrary to un-file a real Screenshot in the shared library
 * context.
 */
#include "settings/FoldersEditorModel.h"

#include "SettingsFixture.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "platform/Uuid.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

class TestFoldersEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<test::SettingsFixture> f;
    // Every folder id the fake un-file was called with, in call order; repeated deletes of one id
    // appear once per attempt.
    QList<QUuid> unfiled;
    // Shot count the fake un-file reports; std::nullopt makes it leave the folder in place and
    // answer Unfinished.
    std::optional<int> unfileAnswer = 0;
    // Counts calls to the snapshot callback handed to the editor.
    int snapshots = 0;

    std::unique_ptr<FoldersEditorModel> model()
    {
        // As the library's: the folder leaves the list once its shots are un-filed.
        auto unfile = [this](QUuid id) -> QCoro::Task<EntryDeletion> {
            unfiled << id;
            // Starts as Unfinished with zero shots, which is what comes back untouched when
            // unfileAnswer is empty.
            EntryDeletion done{EntryDeletion::Outcome::Unfinished, 0};
            if (unfileAnswer) {
                f->prefs.mutateFolders([&](QList<Folder> &l) { l.removeIf([&](const Folder &folder) { return folder.id == id; }); });
                done = EntryDeletion{EntryDeletion::Outcome::Deleted, *unfileAnswer};
            }
            // There is no co_await before this, so the tests can read the results as soon as
            // deleteFolder returns.
            co_return done;
        };
        auto editor = std::make_unique<FoldersEditorModel>(f->prefs, f->tracker(), unfile, [this] { ++snapshots; });
        // The tester is parented to the editor, so it lives exactly as long as the editor and
        // checks every change made through it.
        new QAbstractItemModelTester(editor.get(), QAbstractItemModelTester::FailureReportingMode::QtTest, editor.get());
        return editor;
    }
    void seed(const QStringList &names)
    {
        QList<Folder> folders;
        for (const QString &name : names)
            folders.append(Folder{QUuid::createUuid(), name, Date::now()});
        f->prefs.setFolders(folders);
    }
    QStringList names() const
    {
        QStringList list;
        for (const Folder &folder : f->prefs.folders())
            list << folder.name;
        return list;
    }
    // Id of the folder at a stored position, in the string form the editor's methods take.
    QString idOf(int row) const { return uuidString(f->prefs.folders().at(row).id); }

private Q_SLOTS:
    // QtTest calls init before each test function and each data row, so no state carries over
    // between them.
    void init()
    {
        f = std::make_unique<test::SettingsFixture>();
        unfiled.clear();
        unfileAnswer = 0;
        snapshots = 0;
    }

    void addTrimsAndReports()
    {
        auto editor = model();
        QVERIFY(editor->isEmpty());
        // For a null name, spaces only and mixed whitespace, canAdd must be false and addFolder
        // must write nothing. The typed text must also stay as entered rather than be cleared.
        for (const QString &blank : {QString(), QStringLiteral("   "), QStringLiteral(" \n\t")}) {
            editor->setNewFolderName(blank);
            QVERIFY(!editor->canAdd());
            editor->addFolder();
            QCOMPARE(editor->newFolderName(), blank);
        }
        QVERIFY(f->prefs.folders().isEmpty());

        // Surrounding spaces are trimmed, so " Receipts " is stored as "Receipts" and the field
        // empties. One folder.created event with kind created_new is logged, and the snapshot
        // callback fires once.
        editor->setNewFolderName(QStringLiteral(" Receipts "));
        QVERIFY(editor->canAdd());
        editor->addFolder();
        QCOMPARE(names(), QStringList{"Receipts"});
        QCOMPARE(editor->rowCount(), 1);
        QVERIFY(!editor->isEmpty());
        QVERIFY(editor->newFolderName().isEmpty());
        QCOMPARE(f->eventNames(), QStringList{"folder.created"});
        QCOMPARE(f->properties(0).value("kind").toString(), QStringLiteral("created_new"));
        QCOMPARE(f->properties(0).value("folder_id").toString(), idOf(0));
        QCOMPARE(snapshots, 1);

        // The same name again is a second folder.
        editor->setNewFolderName(QStringLiteral("Receipts"));
        editor->addFolder();
        QCOMPARE(names(), (QStringList{"Receipts", "Receipts"}));
        QVERIFY(idOf(0) != idOf(1));
    }

    void renameKeepsTheRowsInPlace()
    {
        seed({"A", "B"});
        auto editor = model();
        QSignalSpy reset(editor.get(), &QAbstractItemModel::modelReset);
        QSignalSpy data(editor.get(), &QAbstractItemModel::dataChanged);
        // Rename accepts an empty name, unlike add. Each rename emits one dataChanged and no
        // modelReset, and logs no event.
        editor->rename(idOf(1), QStringLiteral("Bills "));
        editor->rename(idOf(1), QString());
        QCOMPARE(names(), (QStringList{"A", ""}));
        QCOMPARE(reset.count(), 0);
        QCOMPARE(data.count(), 2);
        QCOMPARE(editor->data(editor->index(1), FoldersEditorModel::NameRole).toString(), QString());
        QVERIFY(f->events.isEmpty());
    }

    // Rows are the start row, the offset and the resulting order. Moves off either end change
    // nothing. An offset past the end clamps, so row 0 with offset 9 turns 1,2,3 into 2,3,1.
    void moveIsOneWrite_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first down") << 0 << 1 << QStringList{"2", "1", "3"};
        QTest::newRow("last up") << 2 << -1 << QStringList{"1", "3", "2"};
        QTest::newRow("first up") << 0 << -1 << QStringList{"1", "2", "3"};
        QTest::newRow("last down") << 2 << 1 << QStringList{"1", "2", "3"};
        QTest::newRow("far beyond") << 0 << 9 << QStringList{"2", "3", "1"};
    }
    void moveIsOneWrite()
    {
        QFETCH(int, row);
        QFETCH(int, offset);
        QFETCH(QStringList, expected);
        seed({"1", "2", "3"});
        auto editor = model();
        QSignalSpy writes(&f->prefs, &PreferencesService::foldersChanged);
        editor->moveFolder(idOf(row), offset);
        QCOMPARE(names(), expected);
        // A move that changes nothing must not write the preferences; a real move writes them
        // exactly once.
        const bool moves = expected != QStringList({"1", "2", "3"});
        QCOMPARE(writes.count(), moves ? 1 : 0);
        // The editor's first row must match the stored order after the move.
        QCOMPARE(editor->data(editor->index(0), FoldersEditorModel::NameRole).toString(), expected.first());
        QVERIFY(f->events.isEmpty());
        QCOMPARE(snapshots, 0);
    }

    void deleteUnfilesFirst()
    {
        seed({"Only"});
        auto editor = model();
        const QString id = idOf(0);
        QSignalSpy empty(editor.get(), &FoldersEditorModel::isEmptyChanged);

        // The store could not take the shots back: the folder stays, and
        // its row says the delete did not finish.
        unfileAnswer = std::nullopt;
        editor->deleteFolder(id);
        QCOMPARE(names(), QStringList{"Only"});
        QVERIFY(f->events.isEmpty());
        QCOMPARE(editor->data(editor->index(0), FoldersEditorModel::DeleteNoteRole).toString(), unfinishedDeleteNote());

        // The second attempt on the same id succeeds with 3 shots, so unfiled then holds that id
        // twice.
        unfileAnswer = 3;
        editor->deleteFolder(id);
        QCOMPARE(unfiled, (QList<QUuid>{*parseUuid(id), *parseUuid(id)}));
        QVERIFY(f->prefs.folders().isEmpty());
        QVERIFY(editor->isEmpty());
        // isEmptyChanged fires once, when the last folder goes.
        QCOMPARE(empty.count(), 1);
        QCOMPARE(f->eventNames(), QStringList{"folder.deleted"});
        QCOMPARE(f->properties(0).value("folder_id").toString(), id);
        // A count of 3 is logged as the bucket "1-10", not as the raw number.
        QCOMPARE(f->properties(0).value("had_shot_count_bucket").toString(), QStringLiteral("1-10"));
        QCOMPARE(snapshots, 1);
    }

    void deleteReachesTheProgramsLibrary()
    {
        // The editor the tab builds un-files through the library every window uses.
        seed({"Receipts"});
        // The id is read up front because the folder leaves the preferences after the delete.
        const QUuid folderID = f->prefs.folders().first().id;
        ModelContext &context = Library::context();
        auto *shot = new Screenshot(QUrl::fromLocalFile(f->env.path("a.png")), Date::now());
        shot->setFolderID(folderID);
        context.insert(shot);
        QVERIFY(context.save());

        FoldersEditorModel editor(f->prefs, f->tracker(), FoldersEditorModel::deleteInLibrary(f->prefs), [] {});
        editor.deleteFolder(uuidString(folderID));
        // deleteInLibrary may finish after deleteFolder returns, so QTRY_VERIFY polls until the
        // folder is gone.
        QTRY_VERIFY(f->prefs.folders().isEmpty());
        QVERIFY(!shot->folderID());
        // Exactly one saved screenshot has a null folderID: the one inserted here and now
        // un-filed.
        QCOMPARE(context.fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("folderID")).isNull())), std::optional<int>(1));
    }
};

QTEST_GUILESS_MAIN(TestFoldersEditor)
#include "tst_FoldersEditor.moc"
