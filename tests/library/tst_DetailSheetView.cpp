#include "LibraryFixture.h"

#include "analysis/OCRService.h"

#include "DrawnTexts.h"
#include "GalleryShots.h"
#include "ImageFixtures.h"
#include "design/Theme.h"
#include "design/style/ProgramStyle.h"
#include "library/DetailSheetModel.h"
#include "platform/Uuid.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(Brisolt_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_BackendPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_LibraryPlugin)
Q_IMPORT_QML_PLUGIN(Brisolt_StylePlugin)

using namespace brisolt;
using namespace brisolt::test;

namespace {

QQuickWindow *openSheet()
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (w->objectName() == QStringLiteral("detailSheet") && w->isVisible())
            return qobject_cast<QQuickWindow *>(w);
    }
    return nullptr;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (root->objectName() == name && root->isVisible())
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *hit = findItem(child, name))
            return hit;
    }
    return nullptr;
}

// The library grid in a window, as the program shows it; none when it does not load.
std::unique_ptr<QObject> showLibraryView(QQmlEngine &engine, QQuickWindow &window)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Brisolt.Library\nLibraryView { width: 1000; height: 700 }", QUrl());
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        qWarning() << component.errorString();
        return nullptr;
    }
    window.resize(1000, 700);
    qobject_cast<QQuickItem *>(root.get())->setParentItem(window.contentItem());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    return root;
}

// The visible item of that name that shows exactly `text`.
QQuickItem *findText(QQuickItem *root, const QString &name, const QString &text)
{
    if (root->isVisible() && root->objectName() == name && root->property("text").toString() == text)
        return root;
    for (QQuickItem *child : root->childItems()) {
        if (QQuickItem *hit = findText(child, name, text))
            return hit;
    }
    return nullptr;
}

} // namespace

// The sheet as the library grid opens it, over the program's shared context
// and preferences: what it draws, that a chip files through the library's
// actions, and that it closes when its row goes. With BRISOLT_DETAIL_SHOTS set
// to a folder, light and dark renderings are saved there for a look.
class TestDetailSheetView : public QObject {
    Q_OBJECT

    TestEnvironment env;
    RecordingActions actions;
    QUuid cutShot;

    // A shot whose text recognition stopped at its limit, as an earlier run
    // of the program stored it: the program's own store opens the file anew.
    void storeAsAnEarlierRun()
    {
        const QString file = env.path(QStringLiteral("Long page.png"));
        QVERIFY(twoTone(800, 2000).save(file));
        LibraryStore store(LibraryStore::standardPath(), Library::schema());
        QVERIFY(store.open());
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        shot->setOcrText(QStringLiteral("Opening balance carried forward"));
        shot->setOcrCut(OCRService::Cut{std::chrono::milliseconds(25000), 16, {1, 2}}.code());
        store.mainContext().insert(shot);
        QVERIFY(store.mainContext().save());
        cutShot = shot->id();
    }

private Q_SLOTS:
    void initTestCase()
    {
        storeAsAnEarlierRun();
        // The sheet's buttons and menus as the program draws them.
        useProgramStyle();
        actions.context = &Library::context();
        LibraryActions::setShared(&actions);
    }

    void sheetFollowsTheGrid()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        PreferencesService &prefs = PreferencesService::shared();
        Capsule work;
        work.id = capsuleA;
        work.name = QStringLiteral("Work");
        work.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices")}}};
        Capsule personal;
        personal.id = capsuleB;
        personal.name = QStringLiteral("<b>Personal</b>");
        prefs.setCapsules({work, personal});

        const QString file = env.path(QStringLiteral("Shot 1.png"));
        QVERIFY(twoTone(1600, 1000).save(file));
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        const QString ocr = QStringLiteral("<b>x</b><img src=http://127.0.0.1:%1/x>").arg(peer.serverPort());
        shot->setOcrText(ocr);
        shot->setAutoTags({QStringLiteral("<i>invoice</i>"), QStringLiteral("billing")});
        shot->setManualTags({QStringLiteral("mine")});
        shot->setAiDescription(QStringLiteral("An invoice <u>page</u>."));
        shot->setSceneCategories({QStringLiteral("document")});
        Library::context().insert(shot);
        QVERIFY(Library::context().save());

        QQmlEngine engine;
        QQuickWindow library;
        const std::unique_ptr<QObject> root = showLibraryView(engine, library);
        QVERIFY(root);
        auto *grid = root->property("viewModel").value<QObject *>();

        QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, uuidString(shot->id())), Q_ARG(bool, false), Q_ARG(bool, false));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet()));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QCOMPARE(sheet->title(), QStringLiteral("Shot 1.png"));
        QCOMPARE(sheet->minimumSize(), QSize(800, 800));
        QCOMPARE(sheet->modality(), Qt::WindowModal);
        QCOMPARE(sheet->transientParent(), &library);

        // Data is shown as typed, never as markup, and nothing is fetched for it.
        QQuickItem *ocrItem = findItem(sheet->contentItem(), QStringLiteral("ocrText"));
        QVERIFY(ocrItem);
        QCOMPARE(ocrItem->property("text").toString(), ocr);
        QCOMPARE(ocrItem->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(findItem(sheet->contentItem(), QStringLiteral("ocrCount"))->property("text").toString(),
                 QString::number(ocr.size()) + QStringLiteral(" chars"));
        QQuickItem *image = findItem(sheet->contentItem(), QStringLiteral("detailImage"));
        QTRY_COMPARE(image->height(), image->width() / 1.6);
        // Shown in full, with every image it asked for.
        QVERIFY(test::waitUntilSettled(sheet));
        QVERIFY(!peer.hasPendingConnections());

        const QString shots = qEnvironmentVariable("BRISOLT_DETAIL_SHOTS");
        auto saveLook = [&](const QString &name) { saveLightAndDark(sheet, shots, name); };
        saveLook(QStringLiteral("unrouted"));

        // A chip files the shot through the library's actions; the sheet follows.
        QQuickItem *chip = findItem(sheet->contentItem(), QStringLiteral("capsuleChip"));
        QVERIFY(chip);
        QMetaObject::invokeMethod(chip, "clicked");
        QCOMPARE(actions.calls, QStringList{QStringLiteral("assign Work")});
        QTRY_VERIFY(findItem(sheet->contentItem(), QStringLiteral("routedCapsuleName")));
        QCOMPARE(findItem(sheet->contentItem(), QStringLiteral("routedCapsuleName"))->property("text").toString(), QStringLiteral("Work"));
        QVERIFY(findItem(sheet->contentItem(), QStringLiteral("promptDisclosure")));
        saveLook(QStringLiteral("routed"));

        // Deleted elsewhere: the sheet closes and the grid has no open detail.
        const QPointer<QQuickWindow> gone(sheet);
        actions.remove(shot);
        QTRY_VERIFY(!gone || !gone->isVisible());
        QTRY_COMPARE(grid->property("detailShotID").toString(), QString());
        QTRY_VERIFY(!gone);
    }

    // Text cut short at the time limit is not shown as the whole page's: the
    // sheet says so above it, where it is read, in light and in dark.
    void saysTheTextIsOnlyPartOfThePage()
    {
        QQmlEngine engine;
        QQuickWindow library;
        const std::unique_ptr<QObject> root = showLibraryView(engine, library);
        QVERIFY(root);
        auto *grid = root->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, uuidString(cutShot)), Q_ARG(bool, false), Q_ARG(bool, false));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet()));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));

        const QString said = QStringLiteral("Recognition stopped at its 25 s limit: only the top 2 of the page's 16 parts were read.");
        QQuickItem *note = nullptr;
        QTRY_VERIFY((note = findText(sheet->contentItem(), QStringLiteral("ocrCutNote"), said)));
        QQuickItem *text = findItem(sheet->contentItem(), QStringLiteral("ocrText"));
        QVERIFY(text);
        QCOMPARE(text->property("text").toString(), QStringLiteral("Opening balance carried forward"));
        // Scrolled to, it is drawn above the text, whole and legible. The
        // sheet's content grows as its picture comes in, later on a busy
        // machine: it is scrolled to the note until the note is in view.
        QQuickItem *content = findItem(sheet->contentItem(), QStringLiteral("detailContent"));
        QQuickItem *scroller = content->parentItem()->parentItem();
        QRectF drawn;
        const auto noteInView = [&] {
            const qreal bottom = scroller->property("contentHeight").toReal() - scroller->height();
            scroller->setProperty("contentY", std::max<qreal>(0, std::min(note->mapToItem(content, QPointF(0, 0)).y(), bottom)));
            drawn = note->mapRectToScene(QRectF(0, 0, note->width(), note->property("contentHeight").toReal()));
            return QRectF(QPointF(0, 0), sheet->size()).contains(drawn);
        };
        QTRY_VERIFY2(noteInView(),
                     qPrintable(QStringLiteral("%1,%2 %3x%4").arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
        QVERIFY(test::waitUntilSettled(sheet));
        QVERIFY(noteInView());
        QVERIFY(drawn.bottom() <= text->mapRectToScene(QRectF(0, 0, 1, 1)).top());
        QStringList illegible = test::illegibleTextsInLightAndDark(sheet);
        illegible = illegible.filter(QStringLiteral("Recognition stopped"));
        QVERIFY2(illegible.isEmpty(), qPrintable(illegible.join(QLatin1Char('\n'))));
        saveLightAndDark(sheet, qEnvironmentVariable("BRISOLT_DETAIL_SHOTS"), QStringLiteral("cut-text"));
        sheet->close();
    }

    // A file name longer than the sheet is wide stays inside its box.
    void longFileNameStaysInsideTheMetadataBox()
    {
        const QString name = QStringLiteral("Screenshot of the quarterly planning board with every team's roadmap and "
                                            "the notes from the review meeting that ran long (final, really final).png");
        const QString file = env.path(name);
        QVERIFY(twoTone(800, 500).save(file));
        auto *shot = new Screenshot(QUrl::fromLocalFile(file), Date::now());
        // Filed under long names too, as users name things.
        Capsule travel;
        travel.id = QUuid::createUuid();
        travel.name = QStringLiteral("A capsule with a rather long name indeed");
        travel.taxonomy.groups = {CapsuleGroup{QUuid::createUuid(),
                                               QStringLiteral("A group whose name goes on for a while"),
                                               {QStringLiteral("An item named at quite some length too")}}};
        const Folder folder{QUuid::createUuid(), QStringLiteral("A folder with a rather long name, indeed"), Date{0}};
        PreferencesService::shared().setCapsules({travel});
        PreferencesService::shared().setFolders({folder});
        shot->setCapsuleID(travel.id);
        shot->setFolderID(folder.id);
        shot->setGroupName(travel.taxonomy.groups.first().name);
        shot->setItemName(travel.taxonomy.groups.first().items.first());
        shot->setAiDescription(QStringLiteral("A planning board with a long file name."));
        Library::context().insert(shot);
        QVERIFY(Library::context().save());

        QQmlEngine engine;
        QQuickWindow library;
        const std::unique_ptr<QObject> root = showLibraryView(engine, library);
        QVERIFY(root);
        auto *grid = root->property("viewModel").value<QObject *>();
        QMetaObject::invokeMethod(grid, "handleTap", Q_ARG(QString, uuidString(shot->id())), Q_ARG(bool, false), Q_ARG(bool, false));
        QQuickWindow *sheet = nullptr;
        QTRY_VERIFY((sheet = openSheet()));
        QVERIFY(QTest::qWaitForWindowExposed(sheet));

        QQuickItem *value = nullptr;
        QTRY_VERIFY((value = findText(sheet->contentItem(), QStringLiteral("metadataValue"), name)));
        // The box is the rounded rectangle the value sits in.
        QQuickItem *box = value->parentItem();
        while (box && !(box->inherits("QQuickRectangle") && box->property("radius").toReal() > 0))
            box = box->parentItem();
        QVERIFY(box);
        const QRectF inside = box->mapRectToScene(box->boundingRect());
        QTRY_VERIFY(value->property("lineCount").toInt() > 1);
        const QRectF drawn =
            value->mapRectToScene(QRectF(0, 0, value->property("contentWidth").toReal(), value->property("contentHeight").toReal()));
        QVERIFY2(inside.contains(drawn),
                 qPrintable(QStringLiteral("%1,%2 %3x%4 outside %5,%6 %7x%8")
                                .arg(drawn.x())
                                .arg(drawn.y())
                                .arg(drawn.width())
                                .arg(drawn.height())
                                .arg(inside.x())
                                .arg(inside.y())
                                .arg(inside.width())
                                .arg(inside.height())));
        saveLightAndDark(sheet, qEnvironmentVariable("BRISOLT_DETAIL_SHOTS"), QStringLiteral("long-name"));
        sheet->close();
    }
};

QTEST_MAIN(TestDetailSheetView)
#include "tst_DetailSheetView.moc"
