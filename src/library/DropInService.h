#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QUrl>

namespace brisolt {

// Files dropped on the library are copied into the watched folder, each under
// a name still free there; the folder watcher then takes the copies in like
// any other new file. Nothing here touches the library itself.
//
// A copy never replaces a file: each candidate name is created exclusively
// (O_EXCL), so a file that appears under that name meanwhile keeps its
// contents and the copy moves on to the next name. Folders are skipped. The
// copies run one drop after another on a thread of their own, so a large file
// does not stop the window; one failed copy does not stop the rest.
class DropInService : public QObject {
    Q_OBJECT

public:
    struct Outcome {
        enum Status { Copied, SkippedFolder, Failed };
        QString name; // the dropped item's own name
        Status status = Failed;
        QString copiedAs; // the name it got in the folder
        QString error;
        bool operator==(const Outcome &) const = default;
    };

    explicit DropInService(QObject *parent = nullptr);
    ~DropInService() override;
    static DropInService &shared();

    // The free-name candidates of a file: n = 0 is the name itself, then
    // "shot (1).png", "archive.tar (1).gz", "notes (1)".
    static QString candidateName(const QString &fileName, int n);
    // Copies one local file into the folder, on the calling thread.
    static Outcome copyInto(const QString &sourcePath, const QString &folderPath);
    // Copies each URL in order, logging every failure; on the calling thread.
    static QList<Outcome> copyAll(const QList<QUrl> &urls, const QString &folderPath);

    // Starts copying the drop into the folder (nothing without a folder) and
    // returns at once; finished() follows. True when the drop held anything.
    bool drop(const QList<QUrl> &urls, const QUrl &folder);
    // Waits for the drops started so far (tests, shutdown).
    void waitForDone();

Q_SIGNALS:
    void finished(const QList<brisolt::DropInService::Outcome> &outcomes);

private:
    QThreadPool m_pool;
};

} // namespace brisolt
