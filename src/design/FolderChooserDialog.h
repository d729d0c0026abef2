#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace brisolt {

class FolderChooser;

// The program's one way to ask for a folder from QML: the desktop's chooser
// through the portal, else the built-in dialog (see FolderChooser). Opens in
// `currentFolder` when that is an existing folder, else in the watched
// folder, else in the home folder.
//   FolderChooserDialog { id: chooser; title: "…"; acceptLabel: "Watch"
//                         onAccepted: vm.pick(chooser.selectedFolder) }
//   … chooser.open()
class FolderChooserDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title MEMBER m_title NOTIFY titleChanged)
    Q_PROPERTY(QString acceptLabel MEMBER m_acceptLabel NOTIFY acceptLabelChanged)
    Q_PROPERTY(QUrl currentFolder MEMBER m_currentFolder NOTIFY currentFolderChanged)
    Q_PROPERTY(QUrl selectedFolder READ selectedFolder NOTIFY selectedFolderChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    using Factory = std::function<std::unique_ptr<FolderChooser>()>;

    explicit FolderChooserDialog(QObject *parent = nullptr);
    ~FolderChooserDialog() override;

    QUrl selectedFolder() const { return m_selectedFolder; }
    bool busy() const { return m_busy; }

    // Shows the chooser unless one is already up; accepted() or rejected() follows.
    Q_INVOKABLE void open();

    // Tests put a chooser of their own here; null restores the desktop's.
    static void setFactory(Factory factory);
    // The chooser every folder question of the program uses: the test's, else the desktop's.
    static std::unique_ptr<FolderChooser> makeChooser();
    // Where the chooser opens for a given current folder and watched folder.
    static QString startFolder(const QUrl &current, const QUrl &watched);

Q_SIGNALS:
    void titleChanged();
    void acceptLabelChanged();
    void currentFolderChanged();
    void selectedFolderChanged();
    void busyChanged();
    void accepted();
    void rejected();

private:
    void run();

    QString m_title;
    QString m_acceptLabel;
    QUrl m_currentFolder;
    QUrl m_selectedFolder;
    bool m_busy = false;
};

} // namespace brisolt
