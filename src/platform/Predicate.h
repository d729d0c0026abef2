#pragma once

#include "platform/Date.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

namespace brisolt {

struct EntitySchema;
class PersistentModel;

// A filter over one model type, built from typed comparisons and turned into
// bound SQL (values never enter the SQL text). The same tree also evaluates
// rows held in memory, so unsaved changes are seen by fetches.
//
//   Field("capsuleID") == capsule.id && Field("groupName") == group
//   Field("routingTargetCapsuleID").isNotNull()
//   Field("capsuleID").isNull() && Field("folderID").isNull()      // the inbox
//
// Equality treats absent like a value: `== x` never matches an absent value and
// `!= x` does. Ordering comparisons never match an absent value.
class Predicate {
public:
    enum class Op { True, Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, IsNull, IsNotNull, In, And, Or, Not };

    Predicate() = default; // matches every row

    static Predicate compare(const QString &field, Op op, const QVariant &value);
    static Predicate in(const QString &field, const QVariantList &values);

    friend Predicate operator&&(const Predicate &a, const Predicate &b) { return combine(Op::And, a, b); }
    friend Predicate operator||(const Predicate &a, const Predicate &b) { return combine(Op::Or, a, b); }
    friend Predicate operator!(const Predicate &a);

    bool isTrue() const { return !m_node; }

    // Appends the SQL condition for `entity` to `sql` and its values to
    // `bindings`; false (with `error`) when a field is not one of the entity's.
    bool toSql(const EntitySchema &entity, QString &sql, QVariantList &bindings, QString *error) const;
    // Whether the row's current values satisfy the predicate.
    bool matches(const PersistentModel &row) const;

private:
    struct Node {
        Op op = Op::True;
        QString field;
        QVariant value;
        QVariantList values;
        QList<QSharedPointer<const Node>> children;
    };
    static Predicate combine(Op op, const Predicate &a, const Predicate &b);
    static bool nodeToSql(const Node &n, const EntitySchema &entity, QString &sql, QVariantList &bindings, QString *error);
    static bool nodeMatches(const Node &n, const PersistentModel &row);

    QSharedPointer<const Node> m_node;
};

// One property of a model type in a predicate or sort.
class Field {
public:
    explicit Field(QString name)
        : m_name(std::move(name))
    {
    }
    const QString &name() const { return m_name; }

    Predicate isNull() const { return Predicate::compare(m_name, Predicate::Op::IsNull, {}); }
    Predicate isNotNull() const { return Predicate::compare(m_name, Predicate::Op::IsNotNull, {}); }
    Predicate in(const QVariantList &values) const { return Predicate::in(m_name, values); }

    template<class T>
    Predicate operator==(const T &v) const
    {
        return Predicate::compare(m_name, Predicate::Op::Equal, wrap(v));
    }
    template<class T>
    Predicate operator!=(const T &v) const
    {
        return Predicate::compare(m_name, Predicate::Op::NotEqual, wrap(v));
    }
    template<class T>
    Predicate operator<(const T &v) const
    {
        return Predicate::compare(m_name, Predicate::Op::Less, wrap(v));
    }
    template<class T>
    Predicate operator<=(const T &v) const
    {
        return Predicate::compare(m_name, Predicate::Op::LessOrEqual, wrap(v));
    }
    template<class T>
    Predicate operator>(const T &v) const
    {
        return Predicate::compare(m_name, Predicate::Op::Greater, wrap(v));
    }
    template<class T>
    Predicate operator>=(const T &v) const
    {
        return Predicate::compare(m_name, Predicate::Op::GreaterOrEqual, wrap(v));
    }

private:
    static QVariant wrapRow(const PersistentModel *row);
    template<class T>
    static QVariant wrap(const T &v)
    {
        if constexpr (std::is_same_v<T, Date>)
            return QVariant(v.secondsSinceReferenceDate);
        else if constexpr (std::is_pointer_v<T> && !std::is_convertible_v<T, const char *>)
            return wrapRow(v); // a related row
        else if constexpr (std::is_convertible_v<T, QString> && !std::is_same_v<T, QVariant>)
            return QVariant(QString(v));
        else
            return QVariant::fromValue(v);
    }
    QString m_name;
};

} // namespace brisolt
