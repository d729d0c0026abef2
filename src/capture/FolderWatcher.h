#pragma once

#include "capture/ImageCompleteness.h"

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
#include <optional>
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
// Each file is judged on its own, off the GUI thread, a few at a time, so one
// that takes long to judge holds up no other. A look at a file's structure
// takes moments; a judgement that takes longer (a file on a slow drive)
// runs in a lane of its own, beside the
// looks at files that come after it, and a file whose judgement once took long
// is judged in that lane from then on. The long lane takes files not judged
// there before first, the newest first.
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

    // Judges one file's content; imageCompleteness() unless a test stands in.
    // Called on worker threads, several files at once.
    using Judge = std::function<ImageCompleteness(const QString &path)>;
    void setJudge(Judge judge) { m_judge = std::move(judge); }

    // Judgements under way at once: looks that have run less than
    // longJudgementMs, and the long ones beside them.
    static constexpr int quickLane = 2;
    static constexpr int longLane = 2;
    static constexpr int longJudgementMs = 300;
    // Tests whose looks are held on purpose keep them quick.
    void setLongJudgementMs(int ms) { m_longJudgementMs = ms; }
    // The files of a burst found whole are handed on together, so that they
    // are stored together; a file on its own goes at once. They go in the
    // order they came, but for a file whose judgement runs into the long
    // lane, which the files after it do not wait for.
    static constexpr int handOnGatherMs = 150;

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
        bool dirty = true;   // changed since its content was last judged
        quint64 arrival = 0; // the order files were taken in
        quint64 judging = 0; // the judgement under way, if any
        bool changedWhileJudged = false;
        bool tookLong = false;   // a judgement of it ran into the long lane
        bool judgedLong = false; // it has been judged in the long lane before
    };
    // A judgement under way, whether or not its file is still waiting. A
    // quick look waits in the queue its workers share until one begins it.
    struct Judgement {
        std::shared_ptr<std::atomic<qint64>> began; // ms on m_clock; -1 until begun
        bool longLane = false;
    };
    struct Verdict {
        ImageCompleteness completeness = ImageCompleteness::Incomplete;
        qint64 tookMs = 0;
    };
    class Reader;
    struct QuickLooks;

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
    // Starts what the lanes have room for; arms m_aging for the next look
    // that may run into the long lane.
    void startJudgements();
    void startJudgement(const QString &name, Pending &file, bool longLane);
    // Starts a worker that takes quick looks from the shared queue, one after
    // another, until it is empty; false when the pool takes no more.
    bool startQuickWorker();
    void judged(quint64 id, const QString &name, Verdict verdict);
    struct Whole {
        quint64 arrival = 0;
        QUrl url;
    };
    // Files found whole join those waiting to be handed on, which go together
    // once no quick look is left to come, or handOnGatherMs after the first;
    // those that came after a file still in a quick look wait for it.
    void ready(const QList<Whole> &files);
    // The arrival of the first file still to be judged in the quick lane, or
    // being judged there and not run long yet.
    std::optional<quint64> firstQuickLook() const;
    void handOn(const QList<Whole> &ready);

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
    int m_longJudgementMs = longJudgementMs;

    QElapsedTimer m_clock;
    QTimer m_coalesce;    // one listing per burst of entry changes
    QTimer m_check;       // the next look at the files still waiting
    QTimer m_aging;       // when a quick look under way turns long
    QTimer m_handOn;      // the end of the gathering of files found whole
    QList<Whole> m_ready; // found whole, to be handed on together, by arrival
    qint64 m_readySinceMs = 0;
    QHash<QString, Pending> m_pending; // by file name
    QHash<quint64, Judgement> m_judgements;
    // The quick looks waiting for a worker, shared with the workers, which
    // judge them without a turn of this thread between one and the next: a
    // burst of files is judged while this thread stores the first of them.
    std::shared_ptr<QuickLooks> m_looks;
    int m_quickWorkers = 0; // started, and not known to have ended
    quint64 m_lastId = 0;   // of arrivals and judgements alike
    Judge m_judge;
    QSet<QByteArray> m_loggedUndecodable;
};

} // namespace brisolt
