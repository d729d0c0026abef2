/*
 * Tests TrayPanelModel against a LibraryFixture library, with a CaptureRecorder that records the
 * calls the model makes through its capture hooks. Each test builds a new fixture and model,
 * drives the model through its public calls, and checks the results through return values,
 * recorder fields, and QSignalSpy or connected lambdas that log emitted signals. countLine and
 * commandsRunThenDismiss are data driven: the _data slot adds one row per case, and the test slot
 * fetches that row by column name. The model reads the library only while it is active, so tests
 * call setActive(true) before reading count and recent.
 */
#include "LibraryFixture.h"

#include "window/TrayPanelModel.h"

#include <QSignalSpy>
#include <QtTest>

using namespace brisolt;
using namespace brisolt::test;

namespace {

// Records the capture calls the panel makes.
struct CaptureRecorder {
    // Flag lists passed to the trigger hook, one entry per call, in call order.
    QList<QStringList> triggered;
    // The answer the permission hook gives; set it before the model is built so every request sees
    // it.
    bool permission = true;
    int permissionAsked = 0;
    // Both lambdas capture this, so the recorder must outlive any model built from the returned
    // Capture. The first hook records its flags; the second counts the request and answers with
    // permission.
    TrayPanelModel::Capture capture()
    {
        return {[this](const QStringList &flags) { triggered.append(flags); },
                [this] {
                    ++permissionAsked;
                    return permission;
                }};
    }
};

} // namespace

class TestTrayPanelModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void countLine_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("line");
        // Only a count of 1 takes the singular; 0 and 2 both take the plural.
        QTest::newRow("none") << 0 << "0 screenshots";
        QTest::newRow("one") << 1 << "1 screenshot";
        QTest::newRow("two") << 2 << "2 screenshots";
    }
    void countLine()
    {
        QFETCH(int, count);
        QFETCH(QString, line);
        QCOMPARE(TrayPanelModel::countLine(count), line);
    }

    // The newest four, newest first, counting the whole library; the panel
    // follows saves only while it is open.
    void followsTheLibraryWhileOpen()
    {
        LibraryFixture f;
        CaptureRecorder recorder;
        TrayPanelModel model(f.context(), recorder.capture());
        QList<Screenshot *> shots;
        for (int i = 0; i < 3; ++i)
            shots << f.add();
        f.save();

        // The three shots were saved before activation, so these checks show that activating reads
        // the library as it already stands.
        model.setActive(true);
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.countText(), QStringLiteral("3 screenshots"));
        QCOMPARE(model.recent(), (QVariantList{shots[2]->fileURL(), shots[1]->fileURL(), shots[0]->fileURL()}));

        for (int i = 0; i < 3; ++i)
            shots << f.add();
        f.save();
        QCOMPARE(model.count(), 6);
        // Six shots exceed the limit, so recent is cut to recentLimit while count still reports
        // all six.
        QCOMPARE(model.recent().size(), TrayPanelModel::recentLimit);
        QCOMPARE(model.recent().first(), QVariant(shots[5]->fileURL()));

        // Closed: nothing is read until it opens again.
        model.setActive(false);
        // Created after deactivation, so the spy counts only signals caused by the removal made
        // while closed.
        QSignalSpy changed(&model, &TrayPanelModel::contentChanged);
        f.context().remove(shots[5]);
        f.save();
        QCOMPARE(changed.count(), 0);
        model.setActive(true);
        // Reactivating picks up the removal made while closed: 6 − 1 = 5 shots remain, and
        // shots[4] is now the newest.
        QCOMPARE(model.count(), 5);
        QCOMPARE(model.recent().first(), QVariant(shots[4]->fileURL()));

        // The last shot gone: nothing left to show.
        for (int i = 0; i < 5; ++i)
            f.context().remove(shots[i]);
        // The model is active here, so the save alone must bring it to empty.
        f.save();
        QCOMPARE(model.count(), 0);
        QVERIFY(model.recent().isEmpty());
    }

    void commandsRunThenDismiss_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<QList<QStringList>>("triggered");
        QTest::addColumn<int>("permissionAsked");
        using M = TrayPanelModel::CaptureMode;
        // Mode is an int column so that an out-of-range value can be passed. Selection triggers
        // "-i" and Window triggers "-iW" without asking permission; FullScreen asks once and
        // triggers with no flags only when allowed.
        QTest::newRow("selection") << int(M::Selection) << true << QList<QStringList>{{"-i"}} << 0;
        QTest::newRow("window") << int(M::Window) << true << QList<QStringList>{{"-iW"}} << 0;
        QTest::newRow("full screen") << int(M::FullScreen) << true << QList<QStringList>{{}} << 1;
        QTest::newRow("full screen refused") << int(M::FullScreen) << false << QList<QStringList>{} << 1;
        // An unknown mode triggers nothing and asks nothing.
        QTest::newRow("unknown mode") << 7 << true << QList<QStringList>{} << 0;
    }
    void commandsRunThenDismiss()
    {
        QFETCH(int, mode);
        QFETCH(bool, permission);
        QFETCH(QList<QStringList>, triggered);
        QFETCH(int, permissionAsked);
        LibraryFixture f;
        CaptureRecorder recorder;
        recorder.permission = permission;
        TrayPanelModel model(f.context(), recorder.capture());
        QSignalSpy dismissed(&model, &TrayPanelModel::dismissRequested);
        model.capture(mode);
        QCOMPARE(recorder.triggered, triggered);
        QCOMPARE(recorder.permissionAsked, permissionAsked);
        // Every row, refused and unknown included, ends with exactly one dismiss request.
        QCOMPARE(dismissed.count(), 1);
    }

    void openAndQuit()
    {
        LibraryFixture f;
        CaptureRecorder recorder;
        TrayPanelModel model(f.context(), recorder.capture());
        QStringList order;
        // The lambdas are called as each signal is emitted, so order records the emission
        // sequence.
        connect(&model, &TrayPanelModel::mainWindowRequested, this, [&] { order << "window"; });
        connect(&model, &TrayPanelModel::dismissRequested, this, [&] { order << "dismiss"; });
        connect(&model, &TrayPanelModel::quitRequested, this, [&] { order << "quit"; });
        model.openMainWindow();
        // The window is requested before the panel is dismissed.
        QCOMPARE(order, (QStringList{"window", "dismiss"}));
        order.clear();
        // Quitting ends the program without closing the panel first.
        model.quit();
        QCOMPARE(order, QStringList{"quit"});
        QVERIFY(recorder.triggered.isEmpty());
    }

    void dragOffersTheFile()
    {
        const QUrl url = QUrl::fromLocalFile(QStringLiteral("/tmp/shots/Screenshot 1 #2.png"));
        const QVariantMap data = TrayPanelModel::dragData(url);
        // Spaces are percent-encoded as %20 and '#' as %23, so '#' stays part of the path rather
        // than starting a fragment; the single entry ends with CRLF, as text/uri-list lines do.
        QCOMPARE(data.value(QStringLiteral("text/uri-list")).toString(), QStringLiteral("file:///tmp/shots/Screenshot%201%20%232.png\r\n"));
        // An empty URL offers nothing, not an empty list entry.
        QVERIFY(TrayPanelModel::dragData(QUrl()).isEmpty());
    }
};

// Runs the slots under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestTrayPanelModel)
#include "tst_TrayPanelModel.moc"
