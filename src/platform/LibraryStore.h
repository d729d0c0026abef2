#pragma once

#include "platform/EntitySchema.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <atomic>
#include <functional>

struct sqlite3;

namespace brisolt {

class ModelContext;

// The on-disk library: one SQLite file in WAL mode with foreign keys on, its
// tables built by the numbered migration steps of a StoreSchema (the count of
// steps applied is kept in PRAGMA user_version). A file this program cannot
// use (written by a newer program, not a database, unreadable, read-only, or
// held by another program) is not opened and is left exactly as it was: it is
// looked at before SQLite touches it, so nothing is migrated, written or
// converted to write-ahead logging.
class LibraryStore : public QObject {
    Q_OBJECT

public:
    // Why open() refused the file.
    enum class OpenFailure {
        None,
        NewerVersion, // more migration steps than this program knows
        NotALibrary,  // not an SQLite database, or a damaged one
        Unreadable,   // the file cannot be read (permissions)
        ReadOnly,     // the file or its folder cannot be written
        InUse,        // another program holds a lock on it
        DiskFull,     // no room left on its disk for a write (while upgrading)
        Stopped,      // an upgrade was asked to stop
        Other,
    };

    // What opening on a thread of its own (an upgrade) reports and asks while
    // the migration steps run. Every member may be left empty.
    struct MigrationWatch {
        // Before each step: its number and the last step's.
        std::function<void(int step, int last)> stepStarted;
        // Once a step is committed.
        std::function<void(int step)> stepCommitted;
        // Rows written by the steps, counted as they are written.
        std::atomic<qint64> *rowsWritten = nullptr;
        // Once true, the step under way stops and is rolled back, and open()
        // fails with Stopped.
        const std::atomic<bool> *stop = nullptr;
        // The connection once it is open, and nullptr before it is closed:
        // meanwhile another thread may interrupt what it runs
        // (sqlite3_interrupt), which some long operations (copying the log
        // back) only notice that way.
        std::function<void(sqlite3 *connection)> connection;
        // Before each statement of a step: its number from 1 and their count.
        std::function<void(int step, int statement, int statements)> statementStarted;
        // Before the write-ahead log is copied back into the file and emptied.
        std::function<void(qint64 logBytes)> foldStarted;
        // The SQLite VFS, by its registered name, that the connection opens
        // the file through; empty for the default one.
        QByteArray vfs;
    };

    // A write-ahead log this large was left by a big write that was not
    // copied back (a stop or a kill while it was, a crash): every start would
    // read all of it, and it keeps its size on the disk. open() folds it back.
    static constexpr qint64 largeLogBytes = 64 * 1024 * 1024;

    LibraryStore(QString filePath, StoreSchema schema, QObject *parent = nullptr);
    ~LibraryStore() override;

    // $XDG_DATA_HOME/brisolt/library.sqlite
    static QString standardPath();
    // The schema version the header of the file at `path` holds, read without
    // opening it: 0 for an empty file, -1 when it is absent or not a database.
    // A write-ahead log beside it may hold a later one.
    static int headerSchemaVersion(const QString &path);
    // The size of the write-ahead log beside the file at `path`; 0 when there is none.
    static qint64 logSize(const QString &path);

    // Creates the file and its folder on first use and brings the schema up to
    // date. False with error() and failure() when the file cannot be used.
    bool open();
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    OpenFailure failure() const { return m_failure; }
    // The system's or the database's own words for the failure, without the
    // path ("Permission denied", "database is locked").
    QString failureReason() const { return m_failureReason; }
    QString filePath() const { return m_path; }
    const StoreSchema &schema() const { return m_schema; }
    int schemaVersion() const;
    // The version open() found, and the last one it reached: the found one or
    // that of the last step committed, also when a later step failed.
    int foundVersion() const { return m_foundVersion; }
    int reachedVersion() const { return m_reachedVersion; }

    // Set before open(); the watch must outlive it.
    void setMigrationWatch(const MigrationWatch *watch) { m_watch = watch; }
    // Refuses the file without touching it, for a reason learnt elsewhere (an
    // upgrade that failed on another connection): open() then fails so.
    void refuseOpen(OpenFailure failure, const QString &reason, const QString &error);

    QSqlDatabase database() const;
    // The one main-thread context of this store, created on first use.
    ModelContext &mainContext();

private:
    // Reads the file's header and checks access before SQLite opens it. Only
    // then: closing a descriptor of the file drops every lock this process
    // holds on it, SQLite's included.
    bool usable();
    bool refuse(OpenFailure failure, const QString &reason, const QString &error);
    bool refuseNewer(int version);
    bool migrate();
    bool runStep(int step);
    // Copies the write-ahead log back into the file and empties it. False
    // only when asked to stop meanwhile; another failure (a reader of
    // another process holding it) leaves the log for a later open.
    bool foldLog();
    void close(QSqlDatabase &db);
    bool stopAsked() const;
    bool exec(const QString &sql);

    QString m_path;
    StoreSchema m_schema;
    QString m_connection;
    bool m_open = false;
    QString m_error;
    OpenFailure m_failure = OpenFailure::None;
    QString m_failureReason;
    bool m_refused = false;
    int m_foundVersion = -1;
    int m_reachedVersion = -1;
    const MigrationWatch *m_watch = nullptr;
    ModelContext *m_context = nullptr;
};

} // namespace brisolt
