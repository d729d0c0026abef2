#include "ProgramWindows.h"
#include "app/Screenshot.h"
#include "capture/CapturePipeline.h"
#include "capture/FolderWatcher.h"
#include "capture/LibraryService.h"
#include "design/FolderChooserDialog.h"
#include "hud/CaptureHUDController.h"
#include "platform/FolderChooser.h"

#include "QuickItems.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QtTest>

using namespace brisolt;

namespace {

// The user picks `folder` in whatever folder dialog the program shows.
class PickedFolder final : public FolderChooser {
public:
    explicit PickedFolder(QString folder)
        : m_folder(std::move(folder))
    {
    }
    QCoro::Task<std::optional<QString>> choose(Request) override { co_return m_folder; }

private:
    QString m_folder;
};

bool saveShot(const QString &path)
{
    QImage picture(48, 32, QImage::Format_RGB32);
    picture.fill(Qt::darkMagenta);
    return picture.save(path);
}

} // namespace

// A folder chosen under Settings → General, as the program composes it: the
// watch moves to it at once, without a restart.
class TestSettingsWatchedFolder : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void cleanup() { FolderChooserDialog::setFactory(nullptr); }

    void aFolderChosenInSettingsIsWatchedAtOnce()
    {
        const QString before = env.path(QStringLiteral("Screenshots"));
        const QString chosen = env.path(QStringLiteral("Captures"));
        QVERIFY(QDir().mkpath(before));
        QVERIFY(QDir().mkpath(chosen));
        // Already in the chosen folder: taken in as a first run takes in an existing folder.
        QVERIFY(saveShot(chosen + QStringLiteral("/earlier.png")));
        PreferencesService &prefs = PreferencesService::shared();
        prefs.setHasCompletedOnboarding(true);
        prefs.setWatchedFolder(QUrl::fromLocalFile(before));

        test::ProgramWindows program;
        QVERIFY(program.loaded());
        QVERIFY(QTest::qWaitForWindowExposed(program.window("library")));
        LibraryService &library = program.steps.library();
        QTRY_VERIFY(library.isWatching());
        QCOMPARE(library.watcher()->url(), QUrl::fromLocalFile(before));

        FolderChooserDialog::setFactory([chosen] { return std::make_unique<PickedFolder>(chosen); });
        QQuickWindow *settings = program.window("settings");
        program.controller.openSettings();
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QQuickItem *change = nullptr;
        QTRY_VERIFY((change = test::findShownItem(settings->contentItem(), QStringLiteral("changeFolderButton"))));
        QTest::mouseClick(settings, Qt::LeftButton, {}, change->mapToScene(QPointF(change->width() / 2, change->height() / 2)).toPoint());

        QTRY_COMPARE(test::findShownItem(settings->contentItem(), QStringLiteral("watchedFolderText"))->property("text").toString(),
                     QStringLiteral("~/Captures"));
        QTRY_VERIFY(library.watcher() && library.watcher()->url() == QUrl::fromLocalFile(chosen));
        CapturePipeline *pipeline = library.pipeline();
        QTRY_VERIFY(pipeline->isKnown(QUrl::fromLocalFile(chosen + QStringLiteral("/earlier.png"))));

        // A shot saved into the folder left behind first, then one into the
        // chosen folder: only the second is taken in, and it alone reaches the card.
        QVERIFY(saveShot(before + QStringLiteral("/left-behind.png")));
        QVERIFY(saveShot(chosen + QStringLiteral("/new.png")));
        QTRY_VERIFY(pipeline->isKnown(QUrl::fromLocalFile(chosen + QStringLiteral("/new.png"))));
        QVERIFY(!pipeline->isKnown(QUrl::fromLocalFile(before + QStringLiteral("/left-behind.png"))));
        CaptureHUDController &card = CaptureHUDController::shared();
        QTRY_VERIFY(card.currentShot());
        QCOMPARE(card.currentShot()->fileURL().fileName(), QStringLiteral("new.png"));
        QVERIFY(card.queue().isEmpty());
        card.shutDown();
    }
};

QTEST_MAIN(TestSettingsWatchedFolder)
#include "tst_SettingsWatchedFolder.moc"
