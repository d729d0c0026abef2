#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "design/style/ProgramStyle.h"
#include "platform/UserDefaults.h"
#include "window/SidebarModel.h"

#include "DialogSurfaceCheck.h"
#include "TestEnvironment.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_StylePlugin)

// The tab is drawn with the program's own control style, as in the program.
using brisolt::useProgramStyle;
Q_COREAPP_STARTUP_FUNCTION(useProgramStyle)

using namespace brisolt;

// The Capsules tab as the program builds it: the shared preferences, the
// library store and the sidebar over them, in a throw-away home.
class TestCapsulesTab : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

    // Objects by name in the QObject tree and in the visual tree (Repeater
    // delegates are only the latter's).
    static void collect(QObject *root, const QString &name, QList<QObject *> &found, QSet<QObject *> &seen)
    {
        if (!root || seen.contains(root))
            return;
        seen.insert(root);
        if (root->objectName() == name)
            found.append(root);
        for (QObject *child : root->children())
            collect(child, name, found, seen);
        if (auto *item = qobject_cast<QQuickItem *>(root)) {
            for (QQuickItem *child : item->childItems())
                collect(child, name, found, seen);
        }
    }
    static QList<QObject *> findAll(QObject *root, const QString &name)
    {
        QList<QObject *> found;
        QSet<QObject *> seen;
        collect(root, name, found, seen);
        return found;
    }
    static QObject *find(QObject *root, const QString &name)
    {
        const QList<QObject *> found = findAll(root, name);
        if (found.isEmpty())
            qFatal("no %s", qPrintable(name));
        return found.first();
    }
    // A menu's entry by name, looked for in its submenus too (they are not its QObject children).
    static QObject *menuEntry(QObject *menu, const QString &name)
    {
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QObject *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", QGenericReturnArgument("QQuickItem*", &item), Q_ARG(int, i));
            if (item && item->objectName() == name)
                return item;
            QObject *submenu = nullptr;
            QMetaObject::invokeMethod(menu, "menuAt", QGenericReturnArgument("QQuickMenu*", &submenu), Q_ARG(int, i));
            if (submenu) {
                if (QObject *found = menuEntry(submenu, name))
                    return found;
            }
        }
        return nullptr;
    }
    static void type(QWindow &window, const char *text)
    {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(&window, *c);
    }
    // What a click on a menu entry or a button emits.
    static void click(QObject *button)
    {
        const bool isMenuEntry = button->metaObject()->indexOfSignal("triggered()") >= 0;
        QVERIFY(QMetaObject::invokeMethod(button, isMenuEntry ? "triggered" : "clicked"));
    }
    QList<Capsule> storedCapsules() const
    {
        UserDefaults reread(PreferencesService::shared().defaults().filePath());
        const auto decoded = decodeCapsules(reread.data(QStringLiteral("brisolt.capsules")).value_or("[]"));
        if (!decoded)
            qFatal("stored capsule list does not decode");
        return *decoded;
    }
    static QStringList sidebarTitles(const SidebarModel &sidebar)
    {
        QStringList titles;
        for (const SidebarModel::Row &row : sidebar.rows())
            titles.append(row.title);
        return titles;
    }

private Q_SLOTS:
    void addRenameAndDeleteAsTheProgramDoes()
    {
        PreferencesService &prefs = PreferencesService::shared();
        ModelContext &context = Library::context();
        SidebarModel sidebar;
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(700, 600);
        QQmlComponent component(view.engine());
        component.setData("import Brisolt.Settings\nCapsulesSettingsTab {}", QUrl());
        QScopedPointer<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *tab = qobject_cast<QQuickItem *>(object.data());
        view.setContent(QUrl(), &component, tab);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QVERIFY(qobject_cast<QQuickItem *>(find(tab, "capsulesEmptyState"))->isVisible());
        QCOMPARE(find(tab, "capsuleCount")->property("text").toString(), QStringLiteral("0 capsules"));

        // Adding from the menu: stored, open, and in the sidebar at once.
        QObject *productUi = menuEntry(find(tab, "addCapsuleMenu"), "template:design.product-ui");
        QVERIFY(productUi);
        QCOMPARE(productUi->property("text").toString(), QStringLiteral("UI / Product design"));
        click(productUi);
        QCOMPARE(storedCapsules().size(), 1);
        const Capsule added = storedCapsules()[0];
        QCOMPARE(added.taxonomy.groups.size(), 10);
        QCOMPARE(find(tab, "capsuleCount")->property("text").toString(), QStringLiteral("1 capsule"));
        QTRY_VERIFY(sidebarTitles(sidebar).contains("UI / Product design"));
        QCOMPARE(find(tab, "groupCount")->property("text").toString(), QStringLiteral("10 groups"));
        QTRY_COMPARE(findAll(tab, "groupNameField").size(), 10);

        // Twelve screenshots filed in it.
        for (int i = 0; i < 12; ++i) {
            auto *shot = new Screenshot(QUrl::fromLocalFile(env.path(QStringLiteral("s%1.png").arg(i))), Date::now());
            shot->setCapsuleID(added.id);
            shot->setGroupName(added.taxonomy.groups[0].name);
            context.insert(shot);
        }
        QVERIFY(context.save());
        QTRY_COMPARE(sidebar.inboxCount(), 0);

        // Typing a new name into the card's field renames the capsule in the sidebar.
        auto *nameField = qobject_cast<QQuickItem *>(find(tab, "capsuleNameField"));
        nameField->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        type(view, "Screens");
        QCOMPARE(storedCapsules()[0].name, QStringLiteral("Screens"));
        QTRY_VERIFY(sidebarTitles(sidebar).contains("Screens"));

        // Typing into a group's field renames that group in the stored taxonomy.
        auto *groupField = qobject_cast<QQuickItem *>(findAll(tab, "groupNameField").value(1));
        groupField->forceActiveFocus();
        QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
        type(view, "Flows");
        QCOMPARE(storedCapsules()[0].taxonomy.groups[1].name, QStringLiteral("Flows"));
        QCOMPARE(storedCapsules()[0].taxonomy.groups[1].id, added.taxonomy.groups[1].id);

        // Delete, confirmed in the alert: the twelve are in the inbox.
        QObject *deleteEntry = menuEntry(find(tab, "capsuleActionsMenu"), "delete");
        QVERIFY(deleteEntry);
        QVERIFY(deleteEntry->property("destructive").toBool());
        click(deleteEntry);
        QObject *alert = find(tab, "deleteCapsuleAlert");
        QTRY_VERIFY(alert->property("opened").toBool());
        QTRY_VERIFY(test::showsOpaqueSurface(&view, alert));
        click(find(alert, "confirmButton"));
        QVERIFY(storedCapsules().isEmpty());
        QTRY_COMPARE(sidebar.inboxCount(), 12);
        QVERIFY(!sidebarTitles(sidebar).contains("Screens"));
        QTRY_VERIFY(qobject_cast<QQuickItem *>(find(tab, "capsulesEmptyState"))->isVisible());
    }
};

QTEST_MAIN(TestCapsulesTab)
#include "tst_CapsulesTab.moc"
