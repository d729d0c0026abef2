#include "LibraryStore.h"

#include "platform/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <atomic>

namespace brisolt {

LibraryStore::LibraryStore(QString filePath, StoreSchema schema, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
    , m_schema(std::move(schema))
{
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("brisolt-library-%1").arg(counter++);
}

LibraryStore::~LibraryStore()
{
    delete m_context;
    m_context = nullptr;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QString LibraryStore::standardPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/brisolt/library.sqlite");
}

QSqlDatabase LibraryStore::database() const
{
    return QSqlDatabase::database(m_connection, false);
}

bool LibraryStore::exec(const QString &sql)
{
    QSqlQuery q(database());
    if (q.exec(sql))
        return true;
    m_error = QStringLiteral("%1: %2").arg(sql.section(u' ', 0, 2), q.lastError().text());
    return false;
}

bool LibraryStore::open()
{
    if (m_open)
        return true;
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath())) {
        m_error = QStringLiteral("cannot create the folder of %1").arg(m_path);
        return false;
    }
    if (!QFileInfo::exists(m_path)) {
        // The library holds text read from the user's screenshots: owner only.
        // SQLite gives its -wal and -shm files the same mode.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            m_error = QStringLiteral("cannot create %1: %2").arg(m_path, file.errorString());
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::contains(m_connection) ? database() : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        m_error = db.lastError().text();
        return false;
    }
    // WAL lets another process read while this one writes; a writer waits for
    // the other's lock instead of failing at once.
    if (!exec(QStringLiteral("PRAGMA busy_timeout = 5000")) || !exec(QStringLiteral("PRAGMA foreign_keys = ON"))) {
        db.close();
        return false;
    }
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next()
            || q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            m_error = QStringLiteral("the library cannot use write-ahead logging: %1").arg(q.lastError().text());
            q.finish();
            db.close();
            return false;
        }
    }
    if (!migrate()) {
        db.close();
        return false;
    }
    m_open = true;
    return true;
}

int LibraryStore::schemaVersion() const
{
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

bool LibraryStore::migrate()
{
    const int version = schemaVersion();
    if (version < 0) {
        m_error = QStringLiteral("cannot read the library's schema version");
        return false;
    }
    if (version > m_schema.migrations.size()) {
        m_error = QStringLiteral("the library was written by a newer version of the program (schema %1, this program knows %2)")
                      .arg(version)
                      .arg(m_schema.migrations.size());
        return false;
    }
    QSqlDatabase db = database();
    for (int step = version; step < m_schema.migrations.size(); ++step) {
        // Each step and its version number land together or not at all.
        if (!db.transaction()) {
            m_error = db.lastError().text();
            return false;
        }
        bool ok = true;
        for (const QString &sql : m_schema.migrations[step])
            if (ok)
                ok = exec(sql);
        if (ok)
            ok = exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
        if (ok && !db.commit()) {
            m_error = db.lastError().text();
            ok = false;
        }
        if (!ok) {
            db.rollback();
            return false;
        }
    }
    return true;
}

ModelContext &LibraryStore::mainContext()
{
    if (!m_context)
        m_context = new ModelContext(database(), this);
    return *m_context;
}

} // namespace brisolt
