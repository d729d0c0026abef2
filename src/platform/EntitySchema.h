#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace brisolt {

class PersistentModel;

// How a stored property is kept in memory (a QVariant of the listed type, or a
// null QVariant when an optional value is absent) and in its SQLite column.
enum class FieldType {
    Uuid,       // QUuid            TEXT, canonical upper-case form
    String,     // QString          TEXT
    Bytes,      // QByteArray       BLOB
    StringList, // QStringList      TEXT, a JSON array
    Date,       // double           REAL, seconds since 2001-01-01 UTC
    Int64,      // qint64           INTEGER
    Url,        // QUrl             TEXT, fully encoded
    Relation,   // to-one reference INTEGER, the target's row key; nulled when the target goes
};

struct EntitySchema;

struct FieldSpec {
    QString name; // property name, also the column name
    FieldType type;
    bool optional = false;
    const EntitySchema *target = nullptr; // for relations
    bool apart = false;                   // kept in the entity's apart table
};

// One model type of the library: its table and its stored properties in
// column order. The table also has an integer primary key `pk`, the row's
// persistent identity.
//
// Fields marked apart live in a second table, `apartTable`, one row per key
// with the same `pk`: long values there keep the main table's rows small, so
// a write to many rows' short fields rewrites few pages. Every row of the
// entity has its apart row, written with it; the store's schema deletes the
// apart row with the main one (a trigger).
struct EntitySchema {
    QString name;
    QList<FieldSpec> fields;
    QString apartTable;                        // empty: every field is in the main table
    std::function<PersistentModel *()> create; // a blank object, filled by the context
    int uniqueField = -1;                      // the field holding the unique `id`

    int indexOf(QStringView field) const
    {
        for (int i = 0; i < fields.size(); ++i)
            if (fields[i].name == field)
                return i;
        return -1;
    }
    // The FROM clause that reads every field of its rows: the table, joined
    // with the apart table. "pk" needs no table name in the rest of the
    // query, and SQLite leaves the apart table out of a query that names
    // none of its fields.
    QString readFrom() const
    {
        const QString table = u'"' + name + u'"';
        return apartTable.isEmpty() ? table : QStringLiteral("%1 LEFT JOIN \"%2\" USING (pk)").arg(table, apartTable);
    }
    bool hasRelations() const
    {
        for (const FieldSpec &f : fields)
            if (f.type == FieldType::Relation)
                return true;
        return false;
    }
};

// Everything a store file holds: the entities and the numbered migration steps
// that build its tables. Step n (1-based) runs when PRAGMA user_version < n.
struct StoreSchema {
    QList<const EntitySchema *> entities;
    QList<QStringList> migrations;
    // The steps that touch no row whatever the file holds (a column added,
    // say): a file that lacks only such steps is brought up to date as it
    // opens, with no upgrade of its own.
    QList<int> quickSteps;

    bool onlyQuickStepsAfter(int version) const
    {
        for (int step = version + 1; step <= migrations.size(); ++step)
            if (!quickSteps.contains(step))
                return false;
        return true;
    }
};

} // namespace brisolt
