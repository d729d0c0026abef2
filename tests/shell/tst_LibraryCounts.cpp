#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "library/LibraryViewModel.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "window/SidebarModel.h"

#include "StatementCounter.h"
#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QMetaProperty>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

namespace {

// What the view binds to: every property, and for a list every role of every row.
void readAsTheViewDoes(QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i)
        meta->property(i).read(object);
    if (auto *model = qobject_cast<QAbstractItemModel *>(object)) {
        const QList<int> roles = model->roleNames().keys();
        for (int row = 0; row < model->rowCount(); ++row)
            for (int role : roles)
                model->data(model->index(row, 0), role);
    }
}

} // namespace

// The library window's counts as the program wires them: the grid and the
// sidebar count off the GUI thread and follow each save and each change of
// the selection, and the window never claims an empty library it does not have.
class TestLibraryCounts : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    const Capsule work{QUuid::createUuid(), QStringLiteral("Work"), {}, {}, Date{1}, {}, false};
    QList<Screenshot *> stored;

    Screenshot *addShot(std::optional<QUuid> capsule)
    {
        // Real files: the launch prunes rows whose file is gone.
        const QString file = env.path(QStringLiteral("shot-%1.png").arg(stored.size()));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(file);
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date{1000.0 + stored.size()});
        shot->setCapsuleID(capsule);
        Library::context().insert(shot);
        stored << shot;
        return shot;
    }

    struct Shown {
        SidebarModel *sidebar = nullptr;
        LibraryViewModel *grid = nullptr;
        // What the grid showed in place of its tiles, from its first look on.
        QList<LibraryViewModel::MainContent> contents;
    };

private Q_SLOTS:
    void initTestCase()
    {
        {
            UserDefaults defaults(UserDefaults::standardPath());
            PreferencesService prefs(defaults, {});
            prefs.setHasCompletedOnboarding(true);
            prefs.setCapsules({work});
        }
        for (int i = 0; i < 8; ++i)
            addShot(i < 3 ? std::optional<QUuid>(work.id) : std::nullopt);
        QVERIFY(Library::context().save());
    }

    void countsFollowSavesAndSelection()
    {
        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *window = program.window("library");
        QVERIFY(window);
        QQuickItem *view = nullptr;
        QObject *sidebarView = nullptr;
        QTRY_VERIFY((view = window->findChild<QQuickItem *>(QStringLiteral("libraryView")))
                    && (sidebarView = window->findChild<QObject *>(QStringLiteral("sidebarView"))));
        Shown shown;
        shown.grid = view->property("viewModel").value<LibraryViewModel *>();
        shown.sidebar = qobject_cast<SidebarModel *>(sidebarView->property("sidebarModel").value<QObject *>());
        QVERIFY(shown.grid && shown.sidebar);
        LibraryViewModel *grid = shown.grid;
        SidebarModel *sidebar = shown.sidebar;
        shown.contents << grid->mainContent();
        connect(grid, &LibraryViewModel::listsChanged, this, [&] { shown.contents << grid->mainContent(); });
        // Until counted, the sidebar shows no number rather than a wrong one.
        if (!sidebar->countsKnown())
            QVERIFY(!sidebar->data(sidebar->index(0), SidebarModel::CountRole).isValid());

        QTRY_COMPARE_WITH_TIMEOUT(grid->totalCount(), 8, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->countsKnown(), 20000);
        QTRY_COMPARE(grid->mainContent(), LibraryViewModel::MainContent::Grid);
        QVERIFY2(!shown.contents.contains(LibraryViewModel::MainContent::EmptyStore)
                     && !shown.contents.contains(LibraryViewModel::MainContent::EmptySelection),
                 qPrintable(QDebug::toString(shown.contents)));
        QCOMPARE(grid->footerText(), QStringLiteral("Showing 8 of 8"));
        QCOMPARE(sidebar->allCount(), 8);
        QCOMPARE(sidebar->inboxCount(), 5);

        // Another selection: its count is asked and arrives, and its tiles
        // are read off the GUI thread too.
        const int workRow = sidebar->rowOf(SidebarSelection::capsule(work.id));
        QVERIFY(workRow >= 0);
        {
            // The columns a tile shows, as a page of tiles reads them.
            test::StatementCounter tileReads(Library::context().database(), QByteArrayLiteral(R"("pixelHeight", "autoTags")"));
            QVERIFY(tileReads.attached());
            sidebar->select(workRow);
            QTRY_COMPARE(grid->selection(), SidebarSelection::capsule(work.id));
            QTRY_COMPARE(grid->footerText(), QStringLiteral("Showing 3 of 3"));
            QTRY_COMPARE(grid->visibleIDs().size(), 3);
            QCOMPARE(tileReads.statements, 0);
        }
        QCOMPARE(sidebar->rows()[workRow].count, std::optional<int>(3));

        // A shot taken in, one moved into the capsule shown, one deleted from it.
        addShot({});
        QVERIFY(Library::context().save());
        QTRY_COMPARE(grid->totalCount(), 9);
        QTRY_COMPARE(sidebar->allCount(), 9);
        QCOMPARE(sidebar->inboxCount(), 6);
        stored.last()->setCapsuleID(work.id);
        QVERIFY(Library::context().save());
        // What the view reads is kept, not read from the library, also while
        // the counts are out of date.
        {
            test::StatementCounter counter(Library::context().database());
            QVERIFY(counter.attached());
            readAsTheViewDoes(grid);
            readAsTheViewDoes(grid->tiles());
            readAsTheViewDoes(sidebar);
            QCOMPARE(counter.statements, 0);
        }
        QTRY_COMPARE(grid->footerText(), QStringLiteral("Showing 4 of 4"));
        QTRY_COMPARE(sidebar->rows()[workRow].count, std::optional<int>(4));
        QCOMPARE(sidebar->inboxCount(), 5);
        Library::context().remove(stored.first());
        stored.removeFirst();
        QVERIFY(Library::context().save());
        QTRY_COMPARE(grid->footerText(), QStringLiteral("Showing 3 of 3"));
        QTRY_COMPARE(grid->totalCount(), 8);
        QTRY_COMPARE(sidebar->allCount(), 8);
        QCOMPARE(sidebar->rows()[workRow].count, std::optional<int>(3));
        QTRY_COMPARE(grid->visibleIDs().size(), 3);
    }
};

QTEST_MAIN(TestLibraryCounts)
#include "tst_LibraryCounts.moc"
