#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "design/style/ProgramStyle.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "settings/CapsuleEditorModel.h"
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
    // The tab as the settings window shows it: in a window of its own size.
    struct ShownTab {
        QQuickView view;
        QQmlComponent component{view.engine()};
        QScopedPointer<QQuickItem> tab;
        ShownTab()
        {
            view.engine()->addImportPath(QStringLiteral("qrc:/"));
            view.setResizeMode(QQuickView::SizeRootObjectToView);
            view.resize(700, 600);
            component.setData("import Brisolt.Settings\nCapsulesSettingsTab {}", QUrl());
            tab.reset(qobject_cast<QQuickItem *>(component.create()));
            if (!tab)
                qFatal("%s", qPrintable(component.errorString()));
            view.setContent(QUrl(), &component, tab.data());
            view.show();
        }
    };
    // A card's actions menu, built by its button as a click builds it.
    static QObject *actionsMenu(QObject *card)
    {
        click(find(card, "capsuleActions"));
        QObject *menu = find(card, "capsuleActionsMenu");
        if (!QTest::qWaitFor([menu] { return menu->property("visible").toBool(); }, 20000))
            qFatal("the actions menu did not open");
        return menu;
    }
    static QList<QQuickItem *> cards(QObject *tab)
    {
        QList<QQuickItem *> items;
        for (QObject *card : findAll(tab, "capsuleEditor"))
            items.append(qobject_cast<QQuickItem *>(card));
        return items;
    }
    static QQuickItem *cardOf(QObject *tab, const QUuid &id)
    {
        for (QQuickItem *card : cards(tab))
            if (card->property("capsuleId").toString() == uuidString(id))
                return card;
        return nullptr;
    }
    // Whether the card lies wholly within the list's visible part.
    static bool onScreen(QQuickItem *list, QQuickItem *card)
    {
        if (!card || !card->isVisible())
            return false;
        const QRectF inList = card->mapRectToItem(list, QRectF(0, 0, card->width(), card->height()));
        return inList.top() >= 0 && inList.bottom() <= list->height();
    }
    // A long list as a user builds it over time: each capsule has 4 groups of 5 items.
    static QList<Capsule> manyCapsules(int n)
    {
        QList<Capsule> list;
        for (int i = 0; i < n; ++i) {
            Capsule c{QUuid::createUuid(), QStringLiteral("Capsule %1").arg(i), {}, QStringLiteral("folder"), Date::now(), {}, false};
            for (int g = 0; g < 4; ++g) {
                QStringList items;
                for (int k = 0; k < 5; ++k)
                    items.append(QStringLiteral("Item %1.%2").arg(g).arg(k));
                c.taxonomy.groups.append(CapsuleGroup{QUuid::createUuid(), QStringLiteral("Group %1").arg(g), items});
            }
            list.append(c);
        }
        return list;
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
        ShownTab shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QQuickView &view = shown.view;
        QQuickItem *tab = shown.tab.data();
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
        // The list builds the new card when it lays itself out, before the next frame.
        QTRY_COMPARE(cards(tab).size(), 1);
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
        QObject *deleteEntry = menuEntry(actionsMenu(tab), "delete");
        QVERIFY(deleteEntry);
        QVERIFY(deleteEntry->property("destructive").toBool());
        click(deleteEntry);
        QObject *alert = find(tab, "deleteCapsuleAlert");
        QTRY_VERIFY(alert->property("opened").toBool());
        QTRY_VERIFY(test::showsOpaqueSurface(&view, alert));
        click(find(alert, "confirmButton"));
        QTRY_VERIFY(storedCapsules().isEmpty());
        QTRY_COMPARE(sidebar.inboxCount(), 12);
        QVERIFY(!sidebarTitles(sidebar).contains("Screens"));
        QTRY_VERIFY(qobject_cast<QQuickItem *>(find(tab, "capsulesEmptyState"))->isVisible());
    }

    // Five hundred capsules: the tab builds a screenful of cards, not five
    // hundred, and the rest come as the list scrolls.
    void aLongListBuildsOnlyTheCardsInView()
    {
        PreferencesService &prefs = PreferencesService::shared();
        const QList<Capsule> capsules = manyCapsules(500);
        prefs.setCapsules(capsules);
        ShownTab shown;
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QQuickItem *tab = shown.tab.data();
        auto *list = qobject_cast<QQuickItem *>(find(tab, "capsulesScroll"));
        QCOMPARE(find(tab, "capsuleCount")->property("text").toString(), QStringLiteral("500 capsules"));
        QVERIFY(!qobject_cast<QQuickItem *>(find(tab, "capsulesEmptyState"))->isVisible());

        // As many cards as fill the list and its look-ahead; none of them has
        // built its icon menu, actions menu or alert.
        QTRY_VERIFY(!cards(tab).isEmpty());
        const QList<QQuickItem *> built = cards(tab);
        const qreal cardHeight = built.first()->height();
        QVERIFY(cardHeight > 20);
        const qreal reach = list->height() + 2 * list->property("cacheBuffer").toReal();
        QVERIFY2(built.size() <= reach / (cardHeight + 10) + 2, qPrintable(QString::number(built.size())));
        QVERIFY(built.size() >= list->height() / (cardHeight + 10) - 1);
        QVERIFY(onScreen(list, cardOf(tab, capsules.first().id)));
        QVERIFY(findAll(tab, "iconMenu").isEmpty());
        QVERIFY(findAll(tab, "capsuleActionsMenu").isEmpty());
        QVERIFY(findAll(tab, "deleteCapsuleAlert").isEmpty());

        // Scrolled to the end: the last capsule and "Add capsule" below it.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(onScreen(list, cardOf(tab, capsules.last().id)));
        QQuickItem *last = cardOf(tab, capsules.last().id);
        QCOMPARE(find(last, "capsuleNameField")->property("text").toString(), QStringLiteral("Capsule 499"));
        QCOMPARE(find(last, "groupCount")->property("text").toString(), QStringLiteral("4 groups"));
        auto *add = qobject_cast<QQuickItem *>(find(tab, "addCapsule"));
        QVERIFY(add->mapToItem(list, QPointF(0, add->height())).y() <= list->height());
        QTRY_VERIFY(cards(tab).size() <= reach / (cardHeight + 10) + 2);
        QVERIFY(!cardOf(tab, capsules.first().id));

        // The icon menu comes with the first click on the icon.
        auto *picker = qobject_cast<QQuickItem *>(find(last, "iconPicker"));
        QTest::mouseClick(&shown.view, Qt::LeftButton, {},
                          picker->mapToScene(QPointF(picker->width() / 2, picker->height() / 2)).toPoint());
        QObject *iconMenu = nullptr;
        QTRY_VERIFY((iconMenu = findAll(last, "iconMenu").value(0)) && iconMenu->property("visible").toBool());
        for (const QString &symbol : CapsuleEditorModel::iconSymbols())
            QVERIFY2(menuEntry(iconMenu, "icon:" + symbol), qPrintable(symbol));
        QObject *star = menuEntry(iconMenu, "icon:star");
        QVERIFY(star);
        click(star);
        QCOMPARE(storedCapsules().last().systemImage, std::optional<QString>(QStringLiteral("star")));
        QTRY_VERIFY(!iconMenu->property("visible").toBool());

        // A card at the top moved up from its menu stays in view.
        QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 20), Q_ARG(int, 0 /* ListView.Beginning */));
        QTRY_VERIFY(onScreen(list, cardOf(tab, capsules[20].id)));
        click(menuEntry(actionsMenu(cardOf(tab, capsules[20].id)), "moveUp"));
        QCOMPARE(storedCapsules()[19].id, capsules[20].id);
        // In view in its new place: above the capsule it passed, both laid out on screen.
        QTRY_VERIFY(onScreen(list, cardOf(tab, capsules[20].id)) && onScreen(list, cardOf(tab, capsules[19].id))
                    && cardOf(tab, capsules[20].id)->y() < cardOf(tab, capsules[19].id)->y());
    }
};

QTEST_MAIN(TestCapsulesTab)
#include "tst_CapsulesTab.moc"
