/*
 * Exercises both ways of choosing a folder: through the desktop portal's FileChooser over D-Bus,
 * faked on its own connection and thread, and through the program's own QFileDialog when there is
 * no portal. On the portal path it checks the request options sent and that a cancel is told apart
 * from a failure. On the dialog path it finds the shown dialog, checks its sidebar and listing,
 * and clicks its accept button. startFolder's order of fallbacks is checked last.
 */
#include "design/FolderChooserDialog.h"
#include "platform/FolderChooser.h"

#include "TestEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace brisolt;

namespace {

// The portal's FileChooser: records what it was asked and answers through
// the request object, as the real one does.
class FakeFileChooserPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    // 0 answers with the chosen URI; any other code answers with no uris, as a cancel does.
    uint response = 0;
    QString chosenUri;
    QVariantMap lastOptions;
    QString lastTitle;

    FakeFileChooserPortal()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal")))
    {
        // Served from a thread of its own, as a real portal is another process.
        m_thread.start();
        // Moved once the thread runs, so the slot below and its timer run there rather than on the
        // test's thread.
        moveToThread(&m_thread);
    }
    ~FakeFileChooserPortal() override
    {
        m_thread.quit();
        m_thread.wait();
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
    }
    bool publish()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }

public Q_SLOTS:
    // Builds the request path a portal client expects from the sender's unique name, with its
    // first character dropped and dots turned into underscores, followed by the handle_token
    // option; for example, :1.42 becomes 1_42.
    QDBusObjectPath OpenFile(const QString &parent, const QString &title, const QVariantMap &options, const QDBusMessage &message)
    {
        Q_UNUSED(parent)
        lastTitle = title;
        lastOptions = options;
        QString sender = message.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        // The Response signal goes out 10 ms later, after this slot has returned the path,
        // carrying the response code and, for 0, the chosen URI.
        QTimer::singleShot(10, this, [this, path] {
            QVariantMap results;
            if (response == 0)
                results.insert(QStringLiteral("uris"), QStringList{chosenUri});
            QDBusMessage signal =
                QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            signal << response << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

private:
    QDBusConnection m_bus;
    QThread m_thread;
};

} // namespace

class TestFolderChooser : public QObject {
    Q_OBJECT

    test::TestEnvironment env;

private Q_SLOTS:
    void portalReturnsExactlyTheChosenFolder()
    {
        // Checks that the session bus is connected, with its message on failure, before anything
        // is served on it.
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "the tests run on a private session bus");
        const QString screens = env.makeDir(QStringLiteral("Pictures/Screens"));
        env.makeDir(QStringLiteral("Pictures/Screens/old"));
        FakeFileChooserPortal portal;
        QVERIFY(portal.publish());
        QVERIFY(FolderChooser::portalAvailable());

        portal.chosenUri = QUrl::fromLocalFile(screens).toString();
        PortalFolderChooser chooser;
        // waitFor turns the event loop until the coroutine has its answer.
        const auto chosen = QCoro::waitFor(chooser.choose({QStringLiteral("Pick"), QStringLiteral("Watch"), screens}));
        QCOMPARE(chosen, std::optional<QString>(screens));
        QVERIFY(!chooser.failed());
        QCOMPARE(portal.lastTitle, QStringLiteral("Pick"));
        QCOMPARE(portal.lastOptions.value(QStringLiteral("directory")).toBool(), true);
        QCOMPARE(portal.lastOptions.value(QStringLiteral("accept_label")).toString(), QStringLiteral("Watch"));
        // current_folder is sent as the encoded path's bytes with a terminating NUL.
        QCOMPARE(portal.lastOptions.value(QStringLiteral("current_folder")).toByteArray(), QFile::encodeName(screens) + '\0');

        // A cancel is a cancel, not a failure to fall back from.
        portal.response = 1;
        // A fresh chooser, so its failed state comes only from the cancelled request.
        PortalFolderChooser cancelled;
        QCOMPARE(QCoro::waitFor(cancelled.choose({QStringLiteral("Pick"), {}, screens})), std::optional<QString>());
        QVERIFY(!cancelled.failed());
    }

    // Without a portal: our own dialog opens where asked, and "Watch" on a
    // folder with sub-folders returns that folder, not its first sub-folder.
    void dialogReturnsTheFolderShown()
    {
        const QString screens = env.makeDir(QStringLiteral("Pictures/Screens"));
        env.makeDir(QStringLiteral("Pictures/Screens/aaa"));
        env.makeDir(QStringLiteral("Pictures/Screens/old"));
        DialogFolderChooser chooser;
        // The outer optional records whether choose has finished, and the inner one whether it
        // returned a folder.
        std::optional<std::optional<QString>> chosen;
        auto run = [&]() -> QCoro::Task<> {
            QCoro::Task<std::optional<QString>> asked =
                chooser.choose({QStringLiteral("Pick"), QStringLiteral("Watch"), screens, std::nullopt});
            chosen = co_await std::move(asked);
        };
        QCoro::Task<> running = run();

        // Finds the visible top-level dialog by its object name, or gives null while it is not yet
        // shown.
        const auto shownDialog = [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && widget->objectName() == QLatin1String("folderChooserDialog"))
                    return qobject_cast<QFileDialog *>(widget);
            }
            return static_cast<QFileDialog *>(nullptr);
        };
        QTRY_VERIFY(shownDialog());
        QFileDialog *dialog = shownDialog();
        QCOMPARE(dialog->directory().absolutePath(), screens);
        // Every place's name fits its column.
        auto *places = dialog->findChild<QListView *>(QStringLiteral("sidebar"));
        QVERIFY(places);
        QVERIFY(places->model()->rowCount() > 0);
        // Retried until layout settles; prints both widths on failure.
        QTRY_VERIFY2(places->viewport()->width() >= places->sizeHintForColumn(0),
                     qPrintable(QStringLiteral("%1 < %2").arg(places->viewport()->width()).arg(places->sizeHintForColumn(0))));
        // The sub-folders listed, as a user would see them.
        auto *listing = dialog->findChild<QAbstractItemView *>(QStringLiteral("listView"));
        QVERIFY(listing && listing->model());
        // Two rows, aaa and old; retried because the file system model fills in asynchronously.
        QTRY_COMPARE(listing->model()->rowCount(listing->rootIndex()), 2);
        QPushButton *watch = nullptr;
        // Finds the accept button by the label passed to choose.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("Watch"))
                watch = button;
        }
        QVERIFY(watch);
        QTest::mouseClick(watch, Qt::LeftButton);
        QTRY_VERIFY(chosen.has_value());
        // The folder shown, not aaa, which would be listed first.
        QCOMPARE(*chosen, std::optional<QString>(screens));
    }

    // Tries the current folder, then the watched one, then home; a missing folder, an empty URL or
    // a relative URL is passed over, and the process's working directory is moved so that a
    // relative URL cannot resolve to anything useful.
    void startFolder()
    {
        const QString current = env.makeDir(QStringLiteral("current"));
        const QString watched = env.makeDir(QStringLiteral("watched"));
        const QUrl gone = QUrl::fromLocalFile(env.path(QStringLiteral("gone")));
        QDir::setCurrent(env.makeDir(QStringLiteral("elsewhere")));
        QCOMPARE(FolderChooserDialog::startFolder(QUrl::fromLocalFile(current), QUrl::fromLocalFile(watched)), current);
        QCOMPARE(FolderChooserDialog::startFolder(gone, QUrl::fromLocalFile(watched)), watched);
        QCOMPARE(FolderChooserDialog::startFolder(gone, gone), QDir::homePath());
        QCOMPARE(FolderChooserDialog::startFolder(QUrl(), QUrl(QStringLiteral("relative"))), QDir::homePath());
    }
};

// Runs with a full application, which the widget dialog needs.
QTEST_MAIN(TestFolderChooser)
#include "tst_FolderChooser.moc"
