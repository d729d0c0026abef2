#pragma once

#include "platform/EntitySchema.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace brisolt {

class ModelContext;

// The on-disk library: one SQLite file in WAL mode with foreign keys on, its
// tables built by the numbered migration steps of a StoreSchema (the count of
// steps applied is kept in PRAGMA user_version). A file written by a newer
// program (more steps than this one knows) is not opened, so it is never
// damaged by an older one.
class LibraryStore : public QObject {
    Q_OBJECT

public:
    LibraryStore(QString filePath, StoreSchema schema, QObject *parent = nullptr);
    ~LibraryStore() override;

    // $XDG_DATA_HOME/brisolt/library.sqlite
    static QString standardPath();

    // Creates the file and its folder on first use and brings the schema up to
    // date. False with error() when the file cannot be used.
    bool open();
    bool isOpen() const { return m_open; }
    QString error() const { return m_error; }
    QString filePath() const { return m_path; }
    const StoreSchema &schema() const { return m_schema; }
    int schemaVersion() const;

    QSqlDatabase database() const;
    // The one main-thread context of this store, created on first use.
    ModelContext &mainContext();

private:
    bool migrate();
    bool exec(const QString &sql);

    QString m_path;
    StoreSchema m_schema;
    QString m_connection;
    bool m_open = false;
    QString m_error;
    ModelContext *m_context = nullptr;
};

} // namespace brisolt
