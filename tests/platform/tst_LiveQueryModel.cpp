/*
 * Tests a live list view over a stored query. The view should follow changes saved through the
 * context row by row, using insert, change, move and remove signals instead of resets, and should
 * ignore edits that were never saved or were rolled back. A local Note entity with a title, a rank
 * and an optional shelf defines the only table. Each test gets a fresh store file from init and
 * drops it in cleanup. Every model is wrapped in QAbstractItemModelTester, so an inconsistent
 * signal sequence fails the test.
 */
#include "platform/LibraryStore.h"
#include "platform/LiveQueryModel.h"
#include "platform/ModelContext.h"

#include "TestEnvironment.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;

namespace {

// A small model type of our own: the live list works on any entity.
class Note : public PersistentModel {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(qint64 rank READ rank NOTIFY rankChanged)
    Q_PROPERTY(QVariant shelf READ shelf NOTIFY shelfChanged)

public:
    Note()
        : PersistentModel(entitySchema())
    {
    }
    Note(const QString &title, qint64 rank)
        : Note()
    {
        // Indices follow the field order in entitySchema: 0 is title, 1 is rank and 2 is shelf.
        setValue(0, title);
        setValue(1, rank);
    }
    static const EntitySchema &entitySchema()
    {
        // Built once, on the first call. The same object's address serves as the store's entity
        // and as each descriptor's entity.
        static const EntitySchema s = [] {
            EntitySchema e;
            e.name = QStringLiteral("Note");
            e.fields = {{QStringLiteral("title"), FieldType::String},
                        {QStringLiteral("rank"), FieldType::Int64},
                        {QStringLiteral("shelf"), FieldType::String, true}};
            // The factory yields an empty Note, with no title or rank set.
            e.create = [] { return new Note(); };
            return e;
        }();
        return s;
    }
    QString title() const { return value(0).toString(); }
    qint64 rank() const { return value(1).toLongLong(); }
    void setRank(qint64 r) { setValue(1, r); }
    QVariant shelf() const { return value(2); }
    void setShelf(const QString &s) { setValue(2, s); }

Q_SIGNALS:
    void titleChanged();
    void rankChanged();
    void shelfChanged();
};

StoreSchema noteSchema()
{
    // Pairs the Note entity with the SQL that creates its table, with one column per field plus
    // pk.
    return {{&Note::entitySchema()},
            {{QStringLiteral(
                "CREATE TABLE \"Note\" (pk INTEGER PRIMARY KEY, \"title\" TEXT NOT NULL, \"rank\" INTEGER NOT NULL, \"shelf\" TEXT)")}}};
}

// Collects titles in model row order, so whole lists can be compared at once.
QStringList titles(const LiveQueryModel &m)
{
    QStringList out;
    for (PersistentModel *r : m.rows())
        out.append(static_cast<Note *>(r)->title());
    return out;
}

} // namespace

class TestLiveQueryModel : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TestEnvironment> env;
    std::unique_ptr<LibraryStore> store;
    ModelContext *context = nullptr;

    // Only inserts into the context. The model sees the note after save, as the count check before
    // the save shows.
    Note *add(const QString &title, qint64 rank)
    {
        auto *n = new Note(title, rank);
        context->insert(n);
        return n;
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<test::TestEnvironment>();
        store = std::make_unique<LibraryStore>(env->path(QStringLiteral("notes.sqlite")), noteSchema());
        QVERIFY2(store->open(), qPrintable(store->error()));
        context = &store->mainContext();
    }
    void cleanup()
    {
        // The store is released before the environment whose path holds its file.
        store.reset();
        env.reset();
    }

    void followsSavesRowByRowWithoutAReset()
    {
        Note *b = add(QStringLiteral("b"), 20);
        Note *d = add(QStringLiteral("d"), 40);
        QVERIFY(context->save());

        // Filtering on a null shelf lets the test drop a row later just by giving it a shelf.
        FetchDescriptor byRank(Field("shelf").isNull());
        byRank.entity = &Note::entitySchema();
        byRank.sortedBy(SortDescriptor::forward("rank"));
        LiveQueryModel model(context, byRank);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(titles(model), (QStringList{"b", "d"}));
        QCOMPARE(model.data(model.index(0), model.roleNames().key("title")).toString(), QStringLiteral("b"));
        QCOMPARE(model.data(model.index(1), LiveQueryModel::RowRole).value<QObject *>(), d);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // A persistent index follows d, so it shows whether rows moved or were rebuilt.
        QPersistentModelIndex dIndex(model.index(1));

        // A row inserted and saved through the context appears in its place.
        add(QStringLiteral("c"), 30);
        QCOMPARE(model.count(), 2); // not before the save
        QVERIFY(context->save());
        QCOMPARE(titles(model), (QStringList{"b", "c", "d"}));
        QCOMPARE(inserted.count(), 1);
        // The rowsInserted arguments are (parent, first, last). Rank 30 falls between b at 20 and
        // d at 40, so c lands at row 1.
        QCOMPARE(inserted.first().at(1).toInt(), 1);
        QCOMPARE(dIndex.row(), 2); // the other rows kept their identity

        // A changed row is reported as changed, only that row.
        b->setValue(0, QStringLiteral("b2"));
        QVERIFY(context->save());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 0);

        // A row whose sort value changes moves; one leaving the filter goes.
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        // Rank 50 sorts b after d at 40, giving c, d, b2. The tracked d index shifts from 2 to 1.
        b->setRank(50);
        QVERIFY(context->save());
        QCOMPARE(titles(model), (QStringList{"c", "d", "b2"}));
        QVERIFY(moved.count() >= 1);
        QCOMPARE(dIndex.row(), 1);
        d->setShelf(QStringLiteral("archive"));
        QVERIFY(context->save());
        QCOMPARE(titles(model), (QStringList{"c", "b2"}));
        QVERIFY(!dIndex.isValid());

        context->remove(b);
        QVERIFY(context->save());
        QCOMPARE(titles(model), (QStringList{"c"}));
        QCOMPARE(resets.count(), 0);
        // After all the incremental updates, the rows must equal a fresh fetch with the same
        // descriptor.
        QCOMPARE(model.rows(), context->fetch(byRank).value());
    }

    void pagesGrowByAppendingAndFilterChangesMoveRowByRow()
    {
        for (int i = 0; i < 7; ++i)
            add(QStringLiteral("n%1").arg(i), i);
        QVERIFY(context->save());
        FetchDescriptor newest;
        newest.entity = &Note::entitySchema();
        // Descending by rank with a limit of 3 gives n6, n5, n4.
        newest.sortedBy(SortDescriptor::reverse("rank")).withLimit(3);
        LiveQueryModel model(context, newest);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QCOMPARE(titles(model), (QStringList{"n6", "n5", "n4"}));
        // Raising the limit from 3 to 6 appends n3, n2 and n1 at rows 3 to 5, with no reset.
        model.setFetchLimit(6);
        QCOMPARE(titles(model), (QStringList{"n6", "n5", "n4", "n3", "n2", "n1"}));
        QCOMPARE(inserted.count(), 3);
        QCOMPARE(inserted.first().at(1).toInt(), 3);

        // A newer row saved elsewhere in the program pushes the last one out of the page.
        add(QStringLiteral("n7"), 7);
        QVERIFY(context->save());
        // n7 has the highest rank, so it goes to the top, and the six-row limit pushes n1 out.
        QCOMPARE(titles(model), (QStringList{"n7", "n6", "n5", "n4", "n3", "n2"}));

        FetchDescriptor even = newest;
        // Limit 0 here yields all five matches, n4 down to n0, so it acts as no limit.
        even.where(Field("rank") <= 4).withLimit(0);
        model.setDescriptor(even);
        QCOMPARE(titles(model), (QStringList{"n4", "n3", "n2", "n1", "n0"}));
        QCOMPARE(resets.count(), 0);
    }

    void rolledBackChangesLeaveTheListAsSaved()
    {
        Note *a = add(QStringLiteral("a"), 1);
        add(QStringLiteral("b"), 2);
        QVERIFY(context->save());
        FetchDescriptor all;
        all.entity = &Note::entitySchema();
        all.sortedBy(SortDescriptor::forward("rank"));
        LiveQueryModel model(context, all);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Three unsaved edits: a change, a removal and an insert. None of them reached a save.
        a->setRank(9);
        context->remove(a);
        add(QStringLiteral("c"), 0);
        context->rollback();
        QCOMPARE(titles(model), (QStringList{"a", "b"}));
        // The rollback also restores a's in-memory rank, not only the list.
        QCOMPARE(a->rank(), 1);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestLiveQueryModel)
#include "tst_LiveQueryModel.moc"
