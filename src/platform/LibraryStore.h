#pragma once

#include "platform/EntitySchema.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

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
        Other,
    };

    LibraryStore(QString filePath, StoreSchema schema, QObject *parent = nullptr);
    ~LibraryStore() override;

    // $XDG_DATA_HOME/brisolt/library.sqlite
    static QString standardPath();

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
    bool exec(const QString &sql);

    QString m_path;
    StoreSchema m_schema;
    QString m_connection;
    bool m_open = false;
    QString m_error;
    OpenFailure m_failure = OpenFailure::None;
    QString m_failureReason;
    ModelContext *m_context = nullptr;
};

} // namespace brisolt
