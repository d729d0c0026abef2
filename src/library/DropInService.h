#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include "platform/WorkerPool.h"

namespace brisolt {

// Files dropped on the library are copied into the watched folder, each under
// a name still free there; the folder watcher then takes the copies in like
// any other new file. Nothing here touches the library itself.
//
// A copy is written under a hidden temporary name in the folder, which the
// watcher does not take in, and given its own name only once complete, so no
// half-copied picture is ever taken in; a copy cut short (the program ending)
// removes its temporary file, and one ended harder (killed, or by the
// termination watchdog) leaves it for the next start to remove. It never
// replaces a file: the name is taken only while free, so a file that appears
// under it meanwhile keeps its contents and the copy moves on to the next
// name. Folders are skipped. The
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
    // Copies one local file into the folder, on the calling thread; when
    // `pool` is told to stop, the copy is cut short.
    static Outcome copyInto(const QString &sourcePath, const QString &folderPath, const WorkerPool *pool = nullptr);
    // Copies each URL in order, logging every failure; on the calling
    // thread. Once `pool` is told to stop, the rest is left.
    static QList<Outcome> copyAll(const QList<QUrl> &urls, const QString &folderPath, const WorkerPool *pool = nullptr);

    // Starts copying the drop into the folder (nothing without a folder) and
    // returns at once; finished() follows. True when the drop held anything.
    bool drop(const QList<QUrl> &urls, const QUrl &folder);
    // Waits for the drops started so far (tests).
    void waitForDone();

    // Removes from the folder (not its sub-folders) the temporary files of
    // copies an earlier run of the program was killed during: regular files
    // of that exact name only, never a link, and never one a copy of this
    // process is writing. On the calling thread; how many went, or -1 when
    // the folder cannot be read. Once `pool` is told to stop, the rest is left.
    static int removeLeftPartsIn(const QString &folderPath, const WorkerPool *pool = nullptr);
    // The same off the calling thread for the folder, logged; returns at once.
    void removeLeftParts(const QUrl &folder);

Q_SIGNALS:
    void finished(const QList<brisolt::DropInService::Outcome> &outcomes);

private:
    WorkerPool m_pool{"drop-in copies"}; // one drop after another, in the order made
    // Beside the copies, so a copy held up (a slow drive) holds up no tidy.
    WorkerPool m_tidy{"drop-in tidy"};
};

} // namespace brisolt
