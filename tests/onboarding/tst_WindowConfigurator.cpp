/*
 * Checks that WindowConfigurator's Coordinator restyles a window as frameless, with a backdrop
 * colour and a larger size, and then restores exactly the flags, colour and minimum size it
 * captured, leaving the position alone. apply captures the original look only once until restore
 * releases it, and restore does nothing when nothing is captured or the window is gone. The QML
 * item restyles its own window after the current round of updates and restores it at once when the
 * item is deleted.
 */
#include "onboarding/WindowConfigurator.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// Registers the statically linked Brisolt.Onboarding module so the QML test can import it.
Q_IMPORT_QML_PLUGIN(Brisolt_OnboardingPlugin)

using namespace brisolt;

class TestWindowConfigurator : public QObject {
    Q_OBJECT

    struct Chrome {
        // The parts the coordinator must give back exactly; the defaulted equality lets one
        // QCOMPARE check all three.
        Qt::WindowFlags flags;
        QColor color;
        QSize minimumSize;
        bool operator==(const Chrome &) const = default;
    };
    static Chrome chromeOf(QQuickWindow &w) { return {w.flags(), w.color(), w.minimumSize()}; }

    // A normal decorated window with a minimum size and a position, standing for the look before
    // any restyling.
    static void dress(QQuickWindow &window)
    {
        window.setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint
                        | Qt::WindowCloseButtonHint);
        window.setColor(QColor(0x17, 0x17, 0x1a));
        window.setMinimumSize(QSize(760, 480));
        window.resize(900, 600);
        window.setPosition(10, 20);
    }

private Q_SLOTS:
    void restoreGivesBackTheChromeExactly()
    {
        QQuickWindow window;
        dress(window);
        window.show();
        const Chrome before = chromeOf(window);

        WindowConfigurator::Coordinator coordinator;
        coordinator.apply(&window);
        QVERIFY(coordinator.captured());
        QVERIFY(window.flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(window.flags().testFlag(Qt::NoDropShadowWindowHint));
        QCOMPARE(window.color(), WindowConfigurator::backdropColor(&window));
        // The window has grown from 900 by 600 to at least 1100 by 760.
        QVERIFY(window.width() >= 1100 && window.height() >= 760);
        // The minimum is the content's to declare, not the chrome's.
        QCOMPARE(window.minimumSize(), QSize(760, 480));
        QVERIFY(coordinator.isMovableByWindowBackground());

        // A second apply saves nothing new: the restyled look is not taken for the original.
        coordinator.apply(&window);
        // Position is not among what is restored, so the user's move survives the restore.
        window.setPosition(200, 150); // the user moved the window meanwhile
        coordinator.restore();
        QCOMPARE(chromeOf(window), before);
        QVERIFY(!coordinator.captured());
        QVERIFY(!coordinator.isMovableByWindowBackground());
        QCOMPARE(window.position(), QPoint(200, 150));

        // Restoring again changes nothing, and a released coordinator can restyle anew.
        window.setColor(Qt::blue);
        // With nothing captured, restore leaves the blue colour alone.
        coordinator.restore();
        QCOMPARE(window.color(), QColor(Qt::blue));
        // This apply captures blue as the original, so the restore after it brings blue back.
        coordinator.apply(&window);
        coordinator.restore();
        QCOMPARE(window.color(), QColor(Qt::blue));
    }

    void nothingHappensWithoutAWindow()
    {
        WindowConfigurator::Coordinator coordinator;
        coordinator.restore();
        coordinator.apply(nullptr);
        QVERIFY(!coordinator.captured());
        {
            QQuickWindow window;
            dress(window);
            // The window is destroyed at the end of this scope while the coordinator still holds
            // its capture.
            coordinator.apply(&window);
        }
        coordinator.restore(); // the window is gone
        QVERIFY(!coordinator.isMovableByWindowBackground());
    }

    void theItemRestylesItsWindowWhileItLives()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Window\nimport Brisolt.Onboarding\n"
                          "Window { width: 900; height: 600; minimumWidth: 760; minimumHeight: 480; color: '#17171a'; visible: true\n"
                          "  WindowConfigurator { objectName: 'chrome' } }",
                          QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window);
        auto *item = window->findChild<WindowConfigurator *>("chrome");
        QVERIFY(item);
        const Qt::WindowFlags flagsBefore = window->flags();
        const QColor colorBefore = window->color();
        // Restyled after the current round of updates, not at once.
        QVERIFY(!window->flags().testFlag(Qt::FramelessWindowHint));
        // Turns the event loop until the deferred restyle lands.
        QTRY_VERIFY(window->flags().testFlag(Qt::FramelessWindowHint));

        // Deleting the item puts the look back at once, with no turn of the event loop.
        delete item;
        QCOMPARE(window->flags(), flagsBefore);
        QCOMPARE(window->color(), colorBefore);
        QCOMPARE(window->minimumSize(), QSize(760, 480));
    }
};

// Uses a full application, since QQuickWindow needs a GUI.
QTEST_MAIN(TestWindowConfigurator)
#include "tst_WindowConfigurator.moc"
