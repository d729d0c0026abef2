#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace brisolt {

// Notices image files that appear in one folder and hands each on once, when
// it is complete. An inotify reader thread passes the raw events to the GUI
// thread, each entry that appeared already looked at on its own; there a
// burst of events is gathered and its names not known yet are the new files.
// The folder is listed only when watching starts and when the kernel lost
// events (read on a worker, since a folder can hold a hundred thousand
// files); a new file never makes it list the folder again. A new file
// is handed on as soon as its content is whole (see ImageCompleteness), so the
// receiver never reads half a screenshot, also from a writer that closes and
// reopens the file between parts. A file that stays incomplete is taken as it
// is once it has not changed for incompleteWaitMs.
//
// Only regular files count: links, devices, sockets and folders are never
// reported. Files already in the folder when watching starts are never
// reported. One watcher serves one watching period: it is not restarted.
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
    // The names of the folder's regular, non-hidden files with an image
    // extension (shallow). A name that is not valid UTF-8 cannot be named
    // again to read the file: it is left out and logged, each one once per
    // `logged` set when one is given. Once `cancel` is set, the names read so far.
    static QStringList regularImageNames(const QString &folder, QSet<QByteArray> *logged = nullptr,
                                         const std::atomic<bool> *cancel = nullptr);

    FolderWatcher(QUrl folder, NewFileHandler onNewFile, Reporting reporting = {}, QObject *parent = nullptr);
    // Stops first: nothing is delivered after the watcher is gone, also not a
    // file whose hand-on was still pending.
    ~FolderWatcher() override;

    // Starts watching; the first listing is then read off the GUI thread. A
    // file that arrives while it is read counts as new. False (with the
    // error's description in *error) when the folder cannot be watched; the
    // failure has then been reported.
    bool start(QString *error = nullptr);
    // Ends watching. Safe to call more than once and without a start.
    void stop();
    bool isRunning() const { return m_reader != nullptr; }

    QUrl url() const { return m_url; }

    // How long a burst of entry changes is gathered before it is looked at.
    static constexpr int coalesceMs = 30;
    // How long an incomplete file may stay unchanged before it is taken as it is.
    static constexpr int defaultIncompleteWaitMs = 5000;
    void setIncompleteWaitMs(int ms) { m_incompleteWaitMs = ms; }

Q_SIGNALS:
    // The folder was deleted or its drive unmounted: watching has ended, quietly.
    void folderGone();

private:
    struct RawEvent {
        quint32 mask = 0;
        QString name;
        // For an entry that appeared: a regular, visible file with an image
        // name; or its raw name, when that is not valid UTF-8.
        bool regularImage = false;
        QByteArray undecodable;
    };
    // One reading of the folder: the names taken in, and the raw names left
    // out because they are not valid UTF-8 (logged on the watcher's thread).
    struct Listing {
        QStringList names;
        QList<QByteArray> undecodable;
    };
    static Listing readListing(const QString &folder, const std::atomic<bool> *cancel = nullptr);
    // A later listing, compared with the one before on the worker that read it.
    struct Relisting {
        QSet<QString> current;
        QStringList added;
        QList<QByteArray> undecodable;
    };
    struct Pending {
        QUrl url;
        qint64 lastChangeMs = 0;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        bool dirty = true; // changed since its content was last judged
    };
    class Reader;

    void handleRawEvents(const QList<RawEvent> &events);
    void handleFirstListing(const QSet<QString> &known, const QList<QByteArray> &undecodable);
    void handleEvent();
    void listed(const Relisting &listing);
    // The gathered entry events on top of the names known, without a listing.
    void applyEntryEvents();
    void takeNew(const QStringList &added);
    // Logs the names not in `logged` yet and adds them; with no set, logs every name.
    static void logUndecodable(const QList<QByteArray> &names, QSet<QByteArray> *logged);
    void handleCancel();
    void scheduleCheck(int delayMs);
    void checkPending();
    void judged(const QList<std::pair<QString, int>> &results, const QHash<QString, std::pair<qint64, qint64>> &stamps);
    void handOn(const QList<QUrl> &ready);

    QUrl m_url;
    NewFileHandler m_onNewFile;
    Reporting m_reporting;
    std::unique_ptr<Reader> m_reader;
    QSet<QString> m_knownFiles; // names of the last listing
    bool m_firstListingDone = false;
    bool m_listing = false;        // a listing is being read off the GUI thread
    bool m_listAgain = false;      // entries changed since that listing began
    bool m_needsListing = false;   // events were lost: the next burst lists the folder
    QList<RawEvent> m_entryEvents; // of the burst being gathered, in order
    bool m_stopRequested = false;
    bool m_folderGone = false;
    int m_incompleteWaitMs = defaultIncompleteWaitMs;

    QElapsedTimer m_clock;
    QTimer m_coalesce;                 // one listing per burst of entry changes
    QTimer m_check;                    // the next look at the files still waiting
    bool m_judging = false;            // a content check is running off the GUI thread
    QHash<QString, Pending> m_pending; // by file name
    QSet<QByteArray> m_loggedUndecodable;
};

} // namespace brisolt
