#pragma once

#include "DiskFull.h"
#include "SettingsFixture.h"
#include "app/Library.h"
#include "app/Screenshot.h"
#include "app/UsageLog.h"
#include "platform/LibraryStore.h"
#include "platform/ModelContext.h"

#include <QSqlError>
#include <QSqlQuery>

namespace brisolt::test {

// A library store beside the preferences under a temporary home.
struct StoreFixture : SettingsFixture {
    LibraryStore store{env.path(QStringLiteral("library.sqlite")), Library::schema()};

    StoreFixture()
    {
        if (!store.open())
            qFatal("store: %s", qPrintable(store.error()));
    }
    ModelContext &context() { return store.mainContext(); }

    Screenshot *addShot(const QString &name, double capturedAt)
    {
        auto *shot = new Screenshot(QUrl::fromLocalFile(env.writeFile(QStringLiteral("Brisolt/") + name, "png")), Date{capturedAt});
        context().insert(shot);
        return shot;
    }
    UsageLog *addLog(const QString &kind, const QString &model, qint64 in, qint64 out)
    {
        auto *log = new UsageLog(kind, model, in, out, std::nullopt);
        context().insert(log);
        return log;
    }
    bool save() { return context().save(); }

    // Every write of that kind ("INSERT", "UPDATE", "DELETE") on that table fails.
    void failWrites(const QString &kind, const QString &table)
    {
        if (!test::failWrites(store.database(), kind, table))
            qFatal("writes of %s on %s do not fail", qPrintable(kind), qPrintable(table));
    }
    // Rows as stored on disk, not as the context holds them.
    int storedRows(const QString &table)
    {
        QSqlQuery q(store.database());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
        return q.next() ? q.value(0).toInt() : -1;
    }
};

} // namespace brisolt::test
