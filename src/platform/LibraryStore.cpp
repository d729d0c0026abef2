#include "LibraryStore.h"

#include "platform/ModelContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include <sqlite3.h>
#include <unistd.h>

namespace brisolt {

namespace {

// From SQLite's result code; an extended code keeps the primary one in its low byte.
LibraryStore::OpenFailure failureOf(const QSqlError &error)
{
    using F = LibraryStore::OpenFailure;
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return F::Other;
    switch (code) {
    case 9: // SQLITE_INTERRUPT: asked to stop
        return F::Stopped;
    case 13: // SQLITE_FULL
        return F::DiskFull;
    case 5: // SQLITE_BUSY
    case 6: // SQLITE_LOCKED
        return F::InUse;
    case 8: // SQLITE_READONLY
        return F::ReadOnly;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return F::NotALibrary;
    case 3:  // SQLITE_PERM
    case 14: // SQLITE_CANTOPEN
        return F::Unreadable;
    default: return F::Other;
    }
}

// The system's reason when this process may not use the path so.
std::optional<QString> accessRefused(const QString &path, int mode)
{
    if (::access(QFile::encodeName(path).constData(), mode) == 0)
        return std::nullopt;
    return QString::fromLocal8Bit(std::strerror(errno));
}

sqlite3 *handleOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.data());
}

// Called every so many steps of SQLite's machine: a true answer ends the
// statement under way with SQLITE_INTERRUPT.
int stopRequested(void *stop)
{
    return static_cast<const std::atomic<bool> *>(stop)->load(std::memory_order_relaxed) ? 1 : 0;
}

// Rows copied: a step that empties an old table deletes as many as it wrote.
void countRow(void *rows, int operation, const char *, const char *, sqlite3_int64)
{
    if (operation == SQLITE_INSERT)
        static_cast<std::atomic<qint64> *>(rows)->fetch_add(1, std::memory_order_relaxed);
}

} // namespace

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

int LibraryStore::headerSchemaVersion(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray header = file.read(100);
    if (header.isEmpty() && file.size() == 0)
        return 0;
    static const QByteArray magic("SQLite format 3\0", 16);
    if (header.size() < 100 || !header.startsWith(magic))
        return -1;
    return std::max(-1, int(qFromBigEndian<qint32>(header.constData() + 60)));
}

qint64 LibraryStore::logSize(const QString &path)
{
    return QFileInfo(path + QStringLiteral("-wal")).size();
}

void LibraryStore::refuseOpen(OpenFailure failure, const QString &reason, const QString &error)
{
    m_refused = true;
    refuse(failure, reason, error);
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
    m_failure = failureOf(q.lastError());
    m_failureReason = q.lastError().databaseText();
    return false;
}

bool LibraryStore::refuse(OpenFailure failure, const QString &reason, const QString &error)
{
    m_failure = failure;
    m_failureReason = reason;
    m_error = error;
    return false;
}

bool LibraryStore::refuseNewer(int version)
{
    return refuse(OpenFailure::NewerVersion, QStringLiteral("schema %1").arg(version),
                  QStringLiteral("the library was written by a newer version of the program (schema %1, this program knows %2)")
                      .arg(version)
                      .arg(m_schema.migrations.size()));
}

bool LibraryStore::usable()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(OpenFailure::Unreadable, file.errorString(), QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()));
    const QByteArray header = file.read(100);
    const qint64 size = file.size();
    file.close();
    // An empty file is a library that was created and never written.
    if (size > 0) {
        static const QByteArray magic("SQLite format 3\0", 16);
        if (header.size() < 100 || !header.startsWith(magic))
            return refuse(OpenFailure::NotALibrary, QStringLiteral("not a database"), QStringLiteral("%1 is not a database").arg(m_path));
        // PRAGMA user_version, as the header keeps it.
        const qint32 version = qFromBigEndian<qint32>(header.constData() + 60);
        if (version < 0)
            return refuse(OpenFailure::NotALibrary, QStringLiteral("unknown schema %1").arg(version),
                          QStringLiteral("%1 has an unknown schema version %2").arg(m_path).arg(version));
        if (version > m_schema.migrations.size())
            return refuseNewer(version);
    }
    // Every save writes the file, and write-ahead logging its two companions in the same folder.
    for (const QString &path : {m_path, m_path + QStringLiteral("-wal"), m_path + QStringLiteral("-shm")}) {
        if (path != m_path && !QFileInfo::exists(path))
            continue;
        if (const auto refused = accessRefused(path, W_OK))
            return refuse(OpenFailure::ReadOnly, *refused, QStringLiteral("%1 is read-only: %2").arg(path, *refused));
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    if (const auto refused = accessRefused(folder, W_OK | X_OK))
        return refuse(OpenFailure::ReadOnly, *refused, QStringLiteral("the folder %1 is read-only: %2").arg(folder, *refused));
    return true;
}

bool LibraryStore::open()
{
    if (m_open)
        return true;
    if (m_refused)
        return false;
    m_failure = OpenFailure::None;
    m_failureReason.clear();
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(folder)) {
        const QString reason = accessRefused(QFileInfo(folder).absolutePath(), W_OK).value_or(QStringLiteral("cannot create it"));
        return refuse(OpenFailure::ReadOnly, reason, QStringLiteral("cannot create the folder of %1: %2").arg(m_path, reason));
    }
    if (!QFileInfo::exists(m_path)) {
        // The library holds text read from the user's screenshots: owner only.
        // SQLite gives its -wal and -shm files the same mode.
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return refuse(OpenFailure::ReadOnly, file.errorString(),
                          QStringLiteral("cannot create %1: %2").arg(m_path, file.errorString()));
    } else if (!usable()) {
        return false;
    }
    QSqlDatabase db =
        QSqlDatabase::contains(m_connection) ? database() : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    if (m_watch && !m_watch->vfs.isEmpty()) {
        // Only a URI names a VFS; the path in it is percent-encoded.
        QUrl uri = QUrl::fromLocalFile(m_path);
        uri.setQuery(QStringLiteral("vfs=") + QString::fromLatin1(m_watch->vfs));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
    } else {
        db.setDatabaseName(m_path);
    }
    if (!db.open())
        return refuse(failureOf(db.lastError()), db.lastError().databaseText(), db.lastError().text());
    sqlite3 *handle = handleOf(db);
    if (m_watch && m_watch->connection)
        m_watch->connection(handle);
    if (m_watch && handle) {
        // An upgrade copies its log back itself, where a stop can end the
        // copy: neither a commit (past 1000 pages of log) nor the close may
        // start one of their own, which nothing interrupts. A log left when
        // stopped is folded at the next open.
        sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        if (!exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"))) {
            close(db);
            return false;
        }
    }
    // WAL lets another process read while this one writes; a writer waits for
    // the other's lock instead of failing at once.
    if (!exec(QStringLiteral("PRAGMA busy_timeout = 5000")) || !exec(QStringLiteral("PRAGMA foreign_keys = ON"))) {
        close(db);
        return false;
    }
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next()
            || q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) != 0) {
            m_error = QStringLiteral("the library cannot use write-ahead logging: %1").arg(q.lastError().text());
            m_failure = failureOf(q.lastError());
            m_failureReason = q.lastError().databaseText();
            if (m_failureReason.isEmpty())
                m_failureReason = QStringLiteral("cannot use write-ahead logging");
            q.finish();
            close(db);
            return false;
        }
    }
    // Before the steps, which may need the room it takes.
    if (logSize(m_path) > largeLogBytes && !foldLog()) {
        close(db);
        return false;
    }
    if (!migrate()) {
        close(db);
        return false;
    }
    m_open = true;
    return true;
}

void LibraryStore::close(QSqlDatabase &db)
{
    if (m_watch && m_watch->connection)
        m_watch->connection(nullptr);
    db.close();
}

bool LibraryStore::stopAsked() const
{
    return m_watch && m_watch->stop && m_watch->stop->load();
}

bool LibraryStore::foldLog()
{
    if (stopAsked())
        return refuse(OpenFailure::Stopped, QStringLiteral("interrupted"),
                      QStringLiteral("the upgrade was stopped before the log was folded"));
    if (m_watch && m_watch->foldStarted)
        m_watch->foldStarted(logSize(m_path));
    // TRUNCATE also gives the log's room on the disk back.
    QSqlQuery q(database());
    if (q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return true;
    if (failureOf(q.lastError()) != OpenFailure::Stopped)
        return true;
    return refuse(OpenFailure::Stopped, QStringLiteral("interrupted"),
                  QStringLiteral("the upgrade was stopped while its log was folded: %1").arg(q.lastError().text()));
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
    m_foundVersion = m_reachedVersion = version;
    if (version < 0)
        return refuse(OpenFailure::Other, QStringLiteral("cannot read the schema version"),
                      QStringLiteral("cannot read the library's schema version"));
    // Also after the header was read: a write-ahead log may hold a newer version.
    if (version > m_schema.migrations.size())
        return refuseNewer(version);
    QSqlDatabase db = database();
    sqlite3 *handle = m_watch ? handleOf(db) : nullptr;
    if (handle && m_watch->stop)
        sqlite3_progress_handler(handle, 1000, &stopRequested, const_cast<std::atomic<bool> *>(m_watch->stop));
    if (handle && m_watch->rowsWritten)
        sqlite3_update_hook(handle, &countRow, m_watch->rowsWritten);
    bool ok = true;
    for (int step = version; ok && step < m_schema.migrations.size(); ++step)
        ok = runStep(step);
    if (handle) {
        sqlite3_progress_handler(handle, 0, nullptr, nullptr);
        sqlite3_update_hook(handle, nullptr, nullptr);
    }
    if (!ok)
        return false;
    // A step that rebuilds a table logs all of it; the log file would keep
    // that size on the disk after it is copied back. Quick steps log a few
    // pages, which the usual checkpoints take back.
    if (!m_schema.onlyQuickStepsAfter(version))
        return foldLog();
    return true;
}

bool LibraryStore::runStep(int step)
{
    if (m_watch && m_watch->stop && m_watch->stop->load())
        return refuse(OpenFailure::Stopped, QStringLiteral("interrupted"),
                      QStringLiteral("the upgrade was stopped before step %1").arg(step + 1));
    if (m_watch && m_watch->stepStarted)
        m_watch->stepStarted(step + 1, int(m_schema.migrations.size()));
    QSqlDatabase db = database();
    // Each step and its version number land together or not at all.
    if (!db.transaction())
        return refuse(failureOf(db.lastError()), db.lastError().databaseText(), db.lastError().text());
    bool ok = true;
    const QStringList &statements = m_schema.migrations[step];
    for (int i = 0; ok && i < statements.size(); ++i) {
        // Short statements run fewer machine steps than the stop's check waits for.
        if (stopAsked())
            ok = refuse(OpenFailure::Stopped, QStringLiteral("interrupted"),
                        QStringLiteral("the upgrade was stopped in step %1").arg(step + 1));
        else if (m_watch && m_watch->statementStarted)
            m_watch->statementStarted(step + 1, i + 1, int(statements.size()));
        if (ok)
            ok = exec(statements[i]);
    }
    if (ok)
        ok = exec(QStringLiteral("PRAGMA user_version = %1").arg(step + 1));
    if (ok && stopAsked())
        ok =
            refuse(OpenFailure::Stopped, QStringLiteral("interrupted"), QStringLiteral("the upgrade was stopped in step %1").arg(step + 1));
    if (ok && !db.commit())
        ok = refuse(failureOf(db.lastError()), db.lastError().databaseText(), db.lastError().text());
    if (!ok) {
        db.rollback();
        return false;
    }
    m_reachedVersion = step + 1;
    if (m_watch && m_watch->stepCommitted)
        m_watch->stepCommitted(step + 1);
    return true;
}

ModelContext &LibraryStore::mainContext()
{
    if (!m_context)
        m_context = new ModelContext(database(), this);
    return *m_context;
}

} // namespace brisolt
