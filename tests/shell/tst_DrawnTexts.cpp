/*
 * Checks that the program's drawn texts meet the contrast rule in light and dark schemes. The
 * first test calibrates the reading on a one-label QML window. The second seeds preferences and a
 * saved library of two screenshots, opens the program's windows, and steps through a selection,
 * two credit sheets and each settings tab. Each state is read in both schemes and any failures are
 * gathered in `illegible`, which `init` clears and the last step reports in one assertion.
 */
#include "ProgramWindows.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "backend/TopUpUIState.h"
#include "library/LibraryPicking.h"
#include "library/LibraryViewModel.h"

#include "DrawnTexts.h"
#include "QuickItems.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

using namespace brisolt;
using test::findItem;
using test::findShownItem;

// The texts of the program's windows as they draw them, in light and in
// dark: the library with a selection, the credits sheets over it, and every
// tab of the settings with a capsule open in the editor. Each reads at
// 4.5:1 (3:1 when large) on what the window shows under it.
class TestDrawnTexts : public QObject {
    Q_OBJECT

    test::TestEnvironment env;
    // Collects failures from every state of one test function, so a single run lists every
    // illegible text instead of stopping at the first one.
    QStringList illegible;

    // What `window` shows now, in both schemes, noted under `what`.
    void readInBothSchemes(QQuickWindow *window, const QString &what)
    {
        // Each returned line gets the state's label in front, such as "settings › Folders, "
        // followed by the text's own report.
        for (const QString &text : test::illegibleTextsInLightAndDark(window))
            illegible << what + QStringLiteral(", ") + text;
    }

    // Writes a 1440×900 image of one colour, then inserts a screenshot for it filed under the
    // capsule's first group and first item. The capsule must have at least one group with at least
    // one item. The caller saves the library.
    Screenshot *addShot(const QString &name, QColor colour, const Capsule &capsule)
    {
        QImage image(1440, 900, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = env.path(QStringLiteral("Shots/") + name);
        // The Shots folder may not exist yet, and saving the image into it would fail without it.
        QDir().mkpath(QFileInfo(file).path());
        image.save(file);
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        shot->setCapsuleID(capsule.id);
        shot->setGroupName(capsule.taxonomy.groups.first().name);
        shot->setItemName(capsule.taxonomy.groups.first().items.first());
        shot->setAiDescription(QStringLiteral("A receipt for a train ticket"));
        Library::context().insert(shot);
        return shot;
    }

private Q_SLOTS:
    // Without clearing, failures from the calibration test would carry into the next test's final
    // check.
    void init() { illegible.clear(); }

    // The reading itself, on a window of one label over a white ground:
    // what it finds there, one line for each label that does not read.
    void theReadingFindsWhatDoesNotRead_data()
    {
        QTest::addColumn<QString>("label"); // the label's colour
        QTest::addColumn<bool>("covered");  // under a grey card
        // The number of unreadable-label lines the reading should return.
        QTest::addColumn<int>("found");
        QTest::newRow("black") << QStringLiteral("#000000") << false << 0;
        QTest::newRow("pale grey") << QStringLiteral("#e6e6e6") << false << 1;
        // White on the white ground has a ratio of 1:1, so it fails.
        QTest::newRow("the ground's own white") << QStringLiteral("#ffffff") << false << 1;
        // The card is declared after the label, so it is drawn over the label and fully hides it.
        // A label that cannot be seen is not reported, whatever its colour.
        QTest::newRow("white, covered") << QStringLiteral("#ffffff") << true << 0;
        QTest::newRow("pale grey, covered") << QStringLiteral("#e6e6e6") << true << 0;
    }

    void theReadingFindsWhatDoesNotRead()
    {
        QFETCH(QString, label);
        QFETCH(bool, covered);
        QFETCH(int, found);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral(R"(
            import QtQuick
            Window {
                width: 240; height: 80
                color: "white"
                property color ink: "%1"
                Text { x: 20; y: 20; text: "Receipts"; font.pixelSize: 16; color: ink }
                Rectangle { visible: %2; x: 10; y: 10; width: 200; height: 50; color: "#808080" }
            }
        )")
                              .arg(label, covered ? QStringLiteral("true") : QStringLiteral("false"))
                              .toUtf8(),
                          QUrl());
        std::unique_ptr<QObject> created(component.create());
        auto *window = qobject_cast<QQuickWindow *>(created.get());
        QVERIFY2(window, qPrintable(component.errorString()));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QStringList lines = test::illegibleTexts(window);
        QVERIFY2(lines.size() == found, qPrintable(lines.join(QLatin1Char('\n'))));
        // Each line starts with the label's text in quotes.
        QVERIFY(lines.isEmpty() || lines.first().startsWith(QLatin1String("\"Receipts\"")));
        // It leaves the label as it was, its colour still following what it
        // is bound to (as the program's follow the scheme).
        QQuickItem *text = window->contentItem()->childItems().first();
        // The reading may recolour the label while it measures. These checks confirm the colour is
        // put back and the binding to `ink` still follows changes.
        QCOMPARE(text->property("color").value<QColor>(), QColor(label));
        window->setProperty("ink", QColor(Qt::red));
        QCOMPARE(text->property("color").value<QColor>(), QColor(Qt::red));
    }

    void everyWindowReadsInBothSchemes()
    {
        // Preferences are set before `ProgramWindows` is built so the windows load with this
        // capsule, folder and onboarding state.
        PreferencesService &prefs = PreferencesService::shared();
        const CapsuleTaxonomy taxonomy{
            {{QUuid::createUuid(), QStringLiteral("Tickets"), {QStringLiteral("Trains"), QStringLiteral("Flights")}},
             {QUuid::createUuid(), QStringLiteral("Stays"), {QStringLiteral("Hotels")}}}};
        const Capsule travel{QUuid::createUuid(), QStringLiteral("Travel"), {}, QStringLiteral("airplane"), Date{0}, taxonomy, true};
        prefs.setCapsules({travel});
        prefs.setFolders({Folder{QUuid::createUuid(), QStringLiteral("Receipts"), Date{0}}});
        // Two grounds, one dark blue and one near white, so tile texts are read over both.
        Screenshot *first = addShot(QStringLiteral("a.png"), QColor(40, 120, 200), travel);
        addShot(QStringLiteral("b.png"), QColor(230, 230, 225), travel);
        QVERIFY(Library::context().save());
        // This points the watcher at the folder `addShot` wrote into.
        prefs.setWatchedFolder(QUrl::fromLocalFile(env.path(QStringLiteral("Shots"))));
        prefs.setHasCompletedOnboarding(true);

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QQuickWindow *library = program.window("library");
        QVERIFY(QTest::qWaitForWindowExposed(library));
        QQuickItem *view = nullptr;
        // The extra parentheses let the assignment sit inside the macro's condition.
        QTRY_VERIFY((view = findShownItem(library->contentItem(), QStringLiteral("libraryView"))));
        auto *grid = view->property("viewModel").value<LibraryViewModel *>();
        QVERIFY(grid);
        // Tiles can take a long time to appear, so this wait allows up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(test::showsTiles(*grid, 2), 20000);
        readInBothSchemes(library, QStringLiteral("library"));

        // Selecting one shot brings up the selection bar. It is cleared afterwards so later states
        // are read without the bar.
        grid->picking()->toggleSelection(uuidString(first->id()));
        QTRY_VERIFY(findShownItem(library->contentItem(), QStringLiteral("selectionBar")));
        readInBothSchemes(library, QStringLiteral("library with a selection"));
        grid->picking()->clearSelection();

        TopUpUIState &topUp = TopUpUIState::shared();
        topUp.setShowOutOfCreditsModal(true);
        QObject *outOfCredits = library->findChild<QObject *>(QStringLiteral("outOfCreditsSheet"));
        QVERIFY(outOfCredits);
        QTRY_VERIFY(outOfCredits->property("opened").toBool());
        readInBothSchemes(library, QStringLiteral("out of credits"));
        // Each sheet must be gone before the next opens, otherwise two sheets would be read
        // together.
        topUp.setShowOutOfCreditsModal(false);
        QTRY_VERIFY(!outOfCredits->property("visible").toBool());
        topUp.openTopUpExplainer(TopUpSource::Settings);
        QTRY_VERIFY(findShownItem(library->contentItem(), QStringLiteral("explainerNotNow")));
        readInBothSchemes(library, QStringLiteral("top-up explainer"));
        topUp.setShowTopUpExplainer(false);
        QTRY_VERIFY(!findShownItem(library->contentItem(), QStringLiteral("explainerNotNow")));

        // The settings, tab by tab; the capsule's card open, its groups with it.
        QQuickWindow *settings = program.window("settings");
        // The settings window is exposed only after the controller opens it.
        program.controller.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        for (const char *name : {"General", "Integrations", "Capsules", "Folders", "Prompts", "Advanced"}) {
            QQuickItem *tab = nullptr;
            // Each tab's object name is "settingsTab" followed by its title, such as
            // "settingsTabCapsules".
            QTRY_VERIFY((tab = findItem(settings->contentItem(), QStringLiteral("settingsTab") + QLatin1String(name))));
            // Emits the tab's `clicked` signal directly, without a real pointer press.
            QMetaObject::invokeMethod(tab, "clicked");
            if (qstrcmp(name, "Capsules") == 0) {
                QQuickItem *chevron = nullptr;
                // Opening the capsule's card shows its groups and the "addItem" control, so the
                // editor's texts are read as well.
                QTRY_VERIFY((chevron = findShownItem(settings->contentItem(), QStringLiteral("capsuleChevron"))));
                QMetaObject::invokeMethod(chevron, "clicked");
                QTRY_VERIFY(findShownItem(settings->contentItem(), QStringLiteral("addItem")));
                test::saveGalleryShots(settings, QStringLiteral("settings-capsule-editor"), [] {});
            }
            readInBothSchemes(settings, QStringLiteral("settings › ") + QLatin1String(name));
        }
        // One assertion for every state, with each failure listed on its own line.
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestDrawnTexts)
#include "tst_DrawnTexts.moc"
