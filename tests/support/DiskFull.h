#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

#include <sqlite3.h>

namespace brisolt::test {

// Makes every insert into a table of the library fail on this connection as
// SQLite fails a write on a full disk (SQLITE_FULL, "database or disk is
// full"), until freeDisk(). Returns false when the connection is not SQLite's.
inline bool fillDisk(const QSqlDatabase &db, const QString &table = QStringLiteral("Screenshot"))
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.data());
    const auto full = [](sqlite3_context *context, int, sqlite3_value **) { sqlite3_result_error_code(context, SQLITE_FULL); };
    if (sqlite3_create_function_v2(connection, "brisolt_test_disk_full", 0, SQLITE_UTF8, nullptr, full, nullptr, nullptr, nullptr)
        != SQLITE_OK)
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS \"disk_full_%1\" BEFORE INSERT ON main.\"%1\" "
                                 "BEGIN SELECT brisolt_test_disk_full(); END")
                      .arg(table));
}

// Makes every write of that kind ("INSERT", "UPDATE" or "DELETE") on that
// table fail on this connection until allowWrites(), the way SQLite refuses a
// write (an abort in the middle of the statement); `when` narrows it to the
// rows it matches, a condition on NEW or OLD.
inline bool failWrites(const QSqlDatabase &db, const QString &kind, const QString &table = QStringLiteral("Screenshot"),
                       const QString &when = {})
{
    QSqlQuery q(db);
    const QString condition = when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when + u' ';
    if (q.exec(
            QStringLiteral("CREATE TEMP TRIGGER \"fail_%1_%2\" BEFORE %1 ON main.\"%2\" %3BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                .arg(kind, table, condition)))
        return true;
    qWarning("cannot make writes fail: %s", qPrintable(q.lastError().text()));
    return false;
}

inline void allowWrites(const QSqlDatabase &db, const QString &kind, const QString &table = QStringLiteral("Screenshot"))
{
    QSqlQuery(db).exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.\"fail_%1_%2\"").arg(kind, table));
}

// The same on every connection to the file, the library's writer by key
// included: a trigger stored in the library, until allowWritesOnDisk().
inline bool failWritesOnDisk(const QSqlDatabase &db, const QString &kind, const QString &table = QStringLiteral("Screenshot"),
                             const QString &when = {})
{
    QSqlQuery q(db);
    const QString condition = when.isEmpty() ? QString() : QStringLiteral("WHEN ") + when + u' ';
    if (q.exec(QStringLiteral("CREATE TRIGGER \"fail_disk_%1_%2\" BEFORE %1 ON \"%2\" %3BEGIN SELECT RAISE(ABORT, 'disk is full'); END")
                   .arg(kind, table, condition)))
        return true;
    qWarning("cannot make writes fail: %s", qPrintable(q.lastError().text()));
    return false;
}

inline void allowWritesOnDisk(const QSqlDatabase &db, const QString &kind, const QString &table = QStringLiteral("Screenshot"))
{
    QSqlQuery(db).exec(QStringLiteral("DROP TRIGGER IF EXISTS \"fail_disk_%1_%2\"").arg(kind, table));
}

inline void freeDisk(const QSqlDatabase &db, const QString &table = QStringLiteral("Screenshot"))
{
    QSqlQuery(db).exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.\"disk_full_%1\"").arg(table));
}

} // namespace brisolt::test
