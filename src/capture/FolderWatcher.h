#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>
#include <thread>

namespace brisolt {

// Notices image files that appear in one folder and hands each on once, when
// it is complete. An inotify reader thread passes the raw events to the GUI
// thread; there a burst of events is coalesced into one listing of the folder,
// whose names not seen in the previous listing are the new files. A new file
// is handed on after it was closed by its writer (or moved in whole) and its
// size has stopped changing, so the receiver never reads half a screenshot.
//
// Files already in the folder when watching starts are never reported. One
// watcher serves one watching period: it is not restarted.
class FolderWatcher : public QObject {
    Q_OBJECT

public:
    // Called on the GUI thread with the absolute file URL of one new image file.
    using NewFileHandler = std::function<void(const QUrl &file)>;

    // Where the watcher's own failures go (the crash reporter in the program).
    struct Reporting {
        std::function<void(const QString &errorDescription)> startFailed;
        std::function<void(const QString &message)> unexpectedStop;
    };

    // The start error's description.
    static QString couldNotOpenFolderText();
    // The five extensions taken in, in any letter case.
    static bool isImageFileName(const QString &fileName);

    FolderWatcher(QUrl folder, NewFileHandler onNewFile, Reporting reporting = {}, QObject *parent = nullptr);
    // Stops first: nothing is delivered after the watcher is gone, also not a
    // file whose hand-on was still pending.
    ~FolderWatcher() override;

    // Takes the first listing and starts watching. False (with the error's
    // description in *error) when the folder cannot be watched; the failure has
    // then been reported.
    bool start(QString *error = nullptr);
    // Ends watching. Safe to call more than once and without a start.
    void stop();
    bool isRunning() const { return m_reader != nullptr; }

    // The folder's regular, non-hidden files with an image extension (shallow).
    QList<QUrl> listImages() const;
    QUrl url() const { return m_url; }

    // How long the watcher waits, after a writer closed a new file, for its
    // size to settle; and how long a file that was never seen closed (a hard
    // link, events lost to an overflow) must stay unchanged to count as complete.
    static constexpr int settleMs = 100;
    static constexpr int idleCompleteMs = 3000;

private:
    struct RawEvent {
        quint32 mask = 0;
        QString name;
    };
    struct Activity {
        bool closed = false; // closed after writing, or moved in whole
        qint64 lastMs = 0;
    };
    struct Pending {
        QUrl url;
        qint64 lastSize = -1;
    };
    class Reader;

    void handleRawEvents(const QList<RawEvent> &events);
    void handleEvent();
    void handleCancel();
    void checkPending();

    QUrl m_url;
    NewFileHandler m_onNewFile;
    Reporting m_reporting;
    std::unique_ptr<Reader> m_reader;
    QSet<QUrl> m_knownFiles;
    bool m_stopRequested = false;

    QElapsedTimer m_clock;
    QTimer m_coalesce;   // one listing per burst of entry changes
    QTimer m_pendingTick; // runs while files wait to be complete
    QHash<QString, Activity> m_activity; // by file name
    QHash<QString, Pending> m_pending;   // by file name
};

} // namespace brisolt
