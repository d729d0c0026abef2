#pragma once

#include "platform/LibraryStore.h"

#include <QMutex>
#include <QObject>
#include <atomic>

class QThread;
struct sqlite3;

namespace brisolt {

// Brings a library file of an older schema up to date on a thread of its own,
// over a connection of its own, so that the GUI thread stays free to show how
// far it is and to quit. Each migration step is one transaction: a stop rolls
// the step under way back, and the next open resumes after the last step
// committed. A write-ahead log left large is folded back first, and the one
// the steps wrote last; a stop ends that too, and the next open folds what is
// left. A fold syncs the file every few megabytes it copies, so the sync that
// ends it, which nothing interrupts, is short. The file is then closed; the
// program opens it as usual.
class LibraryStoreUpgrade : public QObject {
    Q_OBJECT

public:
    LibraryStoreUpgrade(QString filePath, StoreSchema schema, QObject *parent = nullptr);
    // Stops the step under way and waits for its rollback.
    ~LibraryStoreUpgrade() override;

    // Whether the file's header says it lacks steps of `schema` (other than
    // quick ones, which its open makes), or a large write-ahead log lies
    // beside it, which would take as long to fold back on the GUI thread.
    // Cheap: the file is not opened. A file the store would refuse needs none.
    static bool needed(const QString &filePath, const StoreSchema &schema);

    void start();
    // The statement under way stops, whatever it is doing, and its step is
    // rolled back; finished() follows. Safe from any thread.
    void stop();
    // Blocks until the upgrade's thread has ended (quickly, once stopped).
    void wait();

    QString filePath() const { return m_path; }
    // The file's size when the upgrade started.
    qint64 fileSize() const { return m_fileSize; }
    // The step under way or last begun, and the schema's last one; 0 until known.
    int currentStep() const { return m_currentStep.load(); }
    int lastStep() const { return int(m_schema.migrations.size()); }
    // The first step this run had to make (the version found, plus one).
    int firstStep() const { return m_firstStep.load(); }
    int stepsCommitted() const { return m_stepsCommitted.load(); }
    qint64 rowsWritten() const { return m_rowsWritten.load(); }

    // Known once finished() has come.
    bool isFinished() const { return m_finished; }
    bool succeeded() const { return m_succeeded; }
    LibraryStore::OpenFailure failure() const { return m_failure; }
    QString failureReason() const { return m_failureReason; }
    QString error() const { return m_error; }
    // The free space on the file's disk the upgrade needs, estimated from the
    // file's size: a step that rebuilds the screenshot table writes a new copy
    // of it (the file, nearly) into the write-ahead log, then, when the log is
    // copied back, into the file, whose freed pages are only reused later;
    // for a while the disk holds the old file, the log and the grown file.
    // At 100,000 shots (850 MB) that peak was 1.55 times the file beyond it;
    // twice the file leaves a margin.
    qint64 spaceNeeded() const;

Q_SIGNALS:
    void stepStarted(int step, int last);
    void statementStarted(int step, int statement, int statements);
    void stepCommitted(int step);
    void foldStarted(qint64 logBytes);
    void finished();

private:
    void run();
    // Over a connection opened through the SQLite VFS of that name (the
    // default one when empty).
    void runOn(const QByteArray &vfs);
    void interrupt();

    QString m_path;
    StoreSchema m_schema;
    qint64 m_fileSize = 0;
    QThread *m_thread = nullptr;
    std::atomic<bool> m_stop{false};
    // The upgrade's connection while it is open; taken with the lock, so that
    // it is not closed while another thread interrupts it.
    QMutex m_connectionLock;
    sqlite3 *m_connection = nullptr;
    std::atomic<qint64> m_rowsWritten{0};
    std::atomic<int> m_currentStep{0};
    std::atomic<int> m_firstStep{0};
    std::atomic<int> m_stepsCommitted{0};
    // Written by the upgrade's thread before it ends, read after.
    bool m_finished = false;
    bool m_succeeded = false;
    LibraryStore::OpenFailure m_failure = LibraryStore::OpenFailure::None;
    QString m_failureReason;
    QString m_error;
};

} // namespace brisolt
