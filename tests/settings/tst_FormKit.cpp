/*
 * Loads the shared settings QML controls from Brisolt.Settings into a real window and drives them
 * through the meta-object system. load() wraps a QML snippet in a visible 400×300 Window and
 * returns null unless exactly one root object was created. Otherwise it returns the child named
 * "subject". Each test then calls QML functions with invokeMethod and watches signals with
 * QSignalSpy. The tests check three controls: the stepper emits stepped only when the value can
 * move and never changes its own value, a seconds value uses the same font as other steppers, and
 * the confirmation dialog emits exactly one answer per opening.
 */
#include "TestEnvironment.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

// The static QML plugins are imported so their modules are registered with the engine in this test
// binary.
Q_IMPORT_QML_PLUGIN(Brisolt_AppPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_SettingsPlugin)

// The shared settings controls, loaded as the tabs load them.
class TestFormKit : public QObject {
    Q_OBJECT

    brisolt::test::TestEnvironment env;

    QObject *load(QQmlApplicationEngine &engine, const QByteArray &body)
    {
        // qrc:/ is added as an import path so the imported modules resolve from resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.loadData("import QtQuick\nimport QtQuick.Window\nimport Brisolt.Settings\n"
                        "Window { width: 400; height: 300; visible: true\n"
                        + body + "\n}");
        // A QML error leaves no root object; returning null makes the caller's QVERIFY fail
        // instead of dereferencing a missing window.
        if (engine.rootObjects().size() != 1)
            return nullptr;
        return engine.rootObjects().first()->findChild<QObject *>(QStringLiteral("subject"));
    }

private Q_SLOTS:
    // The range is 1 to 90. Steps inside it emit the neighbouring value, while up at 90 or down at
    // 1 emit nothing at all.
    void stepperSendsOnlyRealChanges_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QVariantList>("sent");
        QTest::newRow("up inside") << 14 << 1 << QVariantList{15};
        QTest::newRow("down inside") << 14 << -1 << QVariantList{13};
        QTest::newRow("up at the top") << 90 << 1 << QVariantList{};
        QTest::newRow("down at the bottom") << 1 << -1 << QVariantList{};
    }
    void stepperSendsOnlyRealChanges()
    {
        QFETCH(int, value);
        QFETCH(int, direction);
        QFETCH(QVariantList, sent);
        QQmlApplicationEngine engine;
        QObject *stepper =
            load(engine, "SettingsStepper { objectName: \"subject\"; from: 1; to: 90; value: " + QByteArray::number(value) + " }");
        QVERIFY(stepper);
        QSignalSpy stepped(stepper, SIGNAL(stepped(int)));
        // step takes a QVariant, so the direction is passed as Q_ARG(QVariant, ...).
        QMetaObject::invokeMethod(stepper, "step", Q_ARG(QVariant, direction));
        QVariantList got;
        // Each spy entry is the argument list of one emission; its first argument is the value
        // sent.
        for (const QList<QVariant> &args : stepped)
            got << args.first();
        QCOMPARE(got, sent);
        // The stepper never changes its own value: the model does.
        QCOMPARE(stepper->property("value").toInt(), value);
    }

    // A count of seconds is drawn in the face of every other value ("8s"
    // beside "14 days"), not in a monospaced face of its own.
    void stepperValuesShareOneFace()
    {
        QQmlApplicationEngine engine;
        QObject *seconds = load(engine,
                                "Column { SettingsStepper { objectName: \"days\"; valueText: \"14 days\" }\n"
                                "SettingsStepper { objectName: \"subject\"; valueText: \"8s\"; monospacedDigits: true } }");
        QVERIFY(seconds);
        QObject *days = engine.rootObjects().first()->findChild<QObject *>(QStringLiteral("days"));
        // Collects the visible QQuickText children of the stepper's "stepperValue" item, or
        // nothing if that item is missing.
        const auto drawn = [](QObject *stepper) {
            QList<QQuickItem *> texts;
            auto *row = stepper->findChild<QQuickItem *>(QStringLiteral("stepperValue"));
            for (QQuickItem *item : row ? row->childItems() : QList<QQuickItem *>()) {
                if (item->inherits("QQuickText") && item->isVisible())
                    texts << item;
            }
            return texts;
        };
        // With monospacedDigits the "8s" value is drawn as two text items, so the test polls until
        // layout has made both. The days stepper draws one.
        QTRY_COMPARE(drawn(seconds).size(), 2);
        QCOMPARE(drawn(days).size(), 1);
        const QFont face = drawn(days).first()->property("font").value<QFont>();
        QString shown;
        for (QQuickItem *text : drawn(seconds)) {
            const QFont font = text->property("font").value<QFont>();
            QCOMPARE(font.family(), face.family());
            QCOMPARE(font.pixelSize(), face.pixelSize());
            // Joining the pieces must give back "8s", so the split loses no characters.
            shown += text->property("text").toString();
        }
        QCOMPARE(shown, QStringLiteral("8s"));
    }

    void confirmationAnswersOnce()
    {
        QQmlApplicationEngine engine;
        QObject *dialog = load(engine,
                               "ConfirmationDialog { objectName: \"subject\"; title: \"Delete?\"; "
                               "confirmText: \"Delete\"; destructive: true }");
        QVERIFY(dialog);
        QSignalSpy accepted(dialog, SIGNAL(accepted()));
        QSignalSpy rejected(dialog, SIGNAL(rejected()));

        // Opening is not immediate; the test waits for opened before confirming.
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QMetaObject::invokeMethod(dialog, "confirm");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // confirm counts as one yes and no no.
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(rejected.count(), 0);

        // Closed any other way (Escape) is a no.
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QMetaObject::invokeMethod(dialog, "close");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(accepted.count(), 1);
        // close after open is one rejection, and accepted stays at one.
        QCOMPARE(rejected.count(), 1);
    }
};

// QTEST_MAIN rather than the GUI-less macro, because the tests show real windows.
QTEST_MAIN(TestFormKit)
#include "tst_FormKit.moc"
