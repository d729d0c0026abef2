#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "window/SidebarCoordinator.h"

#include "TestEnvironment.h"

#include <QApplication>
#include <QImage>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;

// Choosing another list in the library window's sidebar opens it at its
// top, however far the grid was scrolled: the sidebar, the window's content
// model and the grid as the program wires them.
class TestSidebarScroll : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    static QQuickItem *sidebarRow(QQuickItem *root, const QString &title)
    {
        if (!root)
            return nullptr;
        if (QByteArray(root->metaObject()->className()).startsWith("SidebarRow") && root->property("title").toString() == title
            && root->isVisible())
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = sidebarRow(child, title))
                return found;
        }
        return nullptr;
    }

private Q_SLOTS:
    void anotherListOpensAtItsTop()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const QUuid work = QUuid::createUuid();
        prefs.setCapsules({Capsule{work, QStringLiteral("Work"), {}, {}, Date{0}, {}, false}});
        // Tall shots, enough of them that every list is several screens high;
        // real files, since the launch prunes rows whose file is gone.
        for (int i = 0; i < 120; ++i) {
            const QString file = env.path(QStringLiteral("shot-%1.png").arg(i));
            QImage image(40, 90, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 7 % 360, 120, 200));
            QVERIFY(image.save(file));
            auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date{1000.0 + i});
            if (i % 2)
                shot->setCapsuleID(work);
            Library::context().insert(shot);
        }
        QVERIFY(Library::context().save());
        prefs.setHasCompletedOnboarding(true);
        SidebarCoordinator::shared().setSelection(SidebarSelection::all());

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(library));
        QQuickItem *scroller = nullptr;
        QTRY_VERIFY((scroller = library->findChild<QQuickItem *>(QStringLiteral("gridScroller"))));

        for (const QString &title : {QStringLiteral("Needs screening"), QStringLiteral("Work"), QStringLiteral("All Screenshots")}) {
            QTRY_VERIFY2(scroller->property("contentHeight").toReal() > 2 * scroller->height(), qPrintable(title));
            // The list can still grow a little as its counts arrive off the
            // GUI thread (the footer appears): scroll again until it is at
            // its bottom as it stands.
            const auto scrolledToBottom = [scroller] {
                const qreal bottom = scroller->property("contentHeight").toReal() - scroller->height();
                scroller->setProperty("contentY", bottom);
                return scroller->property("contentY").toReal() == bottom;
            };
            QTRY_VERIFY2(scrolledToBottom(), qPrintable(title));
            QVERIFY(scroller->property("contentY").toReal() > 0);

            QQuickItem *row = sidebarRow(library->contentItem(), title);
            QVERIFY2(row, qPrintable(title));
            QTest::mouseClick(library, Qt::LeftButton, {}, row->mapToScene(QPointF(row->width() / 2, row->height() / 2)).toPoint());
            QTRY_VERIFY2(row->property("isSelected").toBool(), qPrintable(title));
            QTRY_COMPARE(scroller->property("contentY").toReal(), 0.0);
            QVERIFY(scroller->property("contentHeight").toReal() > 2 * scroller->height());
        }
    }
};

QTEST_MAIN(TestSidebarScroll)
#include "tst_SidebarScroll.moc"
