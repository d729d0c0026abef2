#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

namespace brisolt::test {

// Counts the statements the GUI thread's connection runs while it lives
// (those whose SQL holds `only`, when given).
class StatementCounter {
public:
    explicit StatementCounter(QSqlDatabase db, QByteArray only = {})
        : m_only(std::move(only))
    {
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_db = *static_cast<sqlite3 *const *>(handle.constData());
        if (m_db)
            sqlite3_trace_v2(m_db, SQLITE_TRACE_STMT, &StatementCounter::traced, this);
    }
    ~StatementCounter()
    {
        if (m_db)
            sqlite3_trace_v2(m_db, 0, nullptr, nullptr);
    }
    bool attached() const { return m_db != nullptr; }
    int statements = 0;
    // The first few of them, for a failure to show.
    QList<QByteArray> first;

private:
    static int traced(unsigned, void *context, void *, void *sql)
    {
        auto *self = static_cast<StatementCounter *>(context);
        const QByteArray text(static_cast<const char *>(sql));
        if (!self->m_only.isEmpty() && !text.contains(self->m_only))
            return 0;
        ++self->statements;
        if (self->first.size() < 5)
            self->first.append(text.left(300));
        return 0;
    }
    sqlite3 *m_db = nullptr;
    QByteArray m_only;
};

} // namespace brisolt::test
