/*
 * Builds a tree of shared const nodes from field comparisons and And, Or and Not, then walks that
 * one tree two ways. nodeToSql appends condition text with ? placeholders and collects the
 * matching bound values. nodeMatches evaluates the tree against a row held in memory. Both walks
 * pass each caller value through FieldValue::normalize and then toStorage for the field's spec, so
 * SQL and memory compare the same stored forms. A Predicate without a node means true; combine
 * folds such operands away, so And and Or nodes never hold a True child.
 */
#include "Predicate.h"

#include "platform/EntitySchema.h"
#include "platform/FieldValue.h"
#include "platform/PersistentModel.h"

namespace brisolt {

// A related row travels as a QObject pointer inside the QVariant; const is cast away only to fit
// that type, and the row is not changed here.
QVariant Field::wrapRow(const PersistentModel *row)
{
    return QVariant::fromValue(static_cast<QObject *>(const_cast<PersistentModel *>(row)));
}

Predicate Predicate::compare(const QString &field, Op op, const QVariant &value)
{
    auto n = QSharedPointer<Node>::create();
    n->op = op;
    n->field = field;
    n->value = value;
    Predicate p;
    p.m_node = n;
    return p;
}

Predicate Predicate::in(const QString &field, const QVariantList &values)
{
    auto n = QSharedPointer<Node>::create();
    n->op = Op::In;
    n->field = field;
    n->values = values;
    Predicate p;
    p.m_node = n;
    return p;
}

// True && b gives b and True || b gives True: Predicate() && (Field("x") == 1) returns the
// comparison itself. Both operands of a new node are therefore real, which the walks rely on when
// they read children[0] and children[1] without checks.
Predicate Predicate::combine(Op op, const Predicate &a, const Predicate &b)
{
    if (a.isTrue())
        return op == Op::And ? b : a;
    if (b.isTrue())
        return op == Op::And ? a : b;
    auto n = QSharedPointer<Node>::create();
    n->op = op;
    n->children = {a.m_node, b.m_node};
    Predicate p;
    p.m_node = n;
    return p;
}

Predicate operator!(const Predicate &a)
{
    auto n = QSharedPointer<Predicate::Node>::create();
    n->op = Predicate::Op::Not;
    // The walks dereference children[0] unguarded, so a true operand becomes a default Node, whose
    // op is True, giving NOT (1).
    if (a.isTrue()) {
        // "not everything" matches nothing
        n->children = {QSharedPointer<Predicate::Node>::create()};
    } else {
        n->children = {a.m_node};
    }
    Predicate p;
    p.m_node = n;
    return p;
}

bool Predicate::toSql(const EntitySchema &entity, QString &sql, QVariantList &bindings, QString *error) const
{
    // An empty predicate still appends a condition, so the caller can always put the text after
    // WHERE.
    if (!m_node) {
        sql += QStringLiteral("1");
        return true;
    }
    return nodeToSql(*m_node, entity, sql, bindings, error);
}

bool Predicate::nodeToSql(const Node &n, const EntitySchema &entity, QString &sql, QVariantList &bindings, QString *error)
{
    switch (n.op) {
    case Op::True: sql += QStringLiteral("1"); return true;
    case Op::And:
    case Op::Or:
        // Parentheses keep each child's precedence; on false, sql and bindings may already hold
        // part of the condition.
        sql += u'(';
        if (!nodeToSql(*n.children[0], entity, sql, bindings, error))
            return false;
        sql += n.op == Op::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        if (!nodeToSql(*n.children[1], entity, sql, bindings, error))
            return false;
        sql += u')';
        return true;
    case Op::Not:
        sql += QStringLiteral("NOT (");
        if (!nodeToSql(*n.children[0], entity, sql, bindings, error))
            return false;
        sql += u')';
        return true;
    default: break;
    }

    // An unknown field fails the whole conversion and names both the entity and the field in the
    // error.
    const int index = entity.indexOf(n.field);
    if (index < 0) {
        if (error)
            *error = QStringLiteral("%1 has no field %2").arg(entity.name, n.field);
        return false;
    }
    const FieldSpec &spec = entity.fields[index];
    // Column names come from the schema, never from the caller.
    const QString column = u'"' + spec.name + u'"';
    auto bound = [&](const QVariant &v) { return FieldValue::toStorage(spec, FieldValue::normalize(spec, v)); };

    switch (n.op) {
    case Op::IsNull: sql += column + QStringLiteral(" IS NULL"); break;
    case Op::IsNotNull: sql += column + QStringLiteral(" IS NOT NULL"); break;
    case Op::Equal:
        // IS rather than = makes a null binding equal a null column, and IS NOT match a null
        // column against any value, giving the absent-as-value rule.
        sql += column + QStringLiteral(" IS ?");
        bindings.append(bound(n.value));
        break;
    case Op::NotEqual:
        sql += column + QStringLiteral(" IS NOT ?");
        bindings.append(bound(n.value));
        break;
    case Op::Less:
        sql += column + QStringLiteral(" < ?");
        bindings.append(bound(n.value));
        break;
    case Op::LessOrEqual:
        sql += column + QStringLiteral(" <= ?");
        bindings.append(bound(n.value));
        break;
    case Op::Greater:
        sql += column + QStringLiteral(" > ?");
        bindings.append(bound(n.value));
        break;
    case Op::GreaterOrEqual:
        sql += column + QStringLiteral(" >= ?");
        bindings.append(bound(n.value));
        break;
    case Op::In: {
        QStringList marks;
        for (const QVariant &v : n.values) {
            const QVariant b = bound(v);
            // Values that store as null are left out; for values {1, null} the text is "col IN
            // (?)" with one binding, and when none remain "0" matches no row.
            if (b.isNull())
                continue;
            marks.append(QStringLiteral("?"));
            bindings.append(b);
        }
        sql += marks.isEmpty() ? QStringLiteral("0") : column + QStringLiteral(" IN (") + marks.join(u',') + u')';
        break;
    }
    default: break;
    }
    return true;
}

bool Predicate::matches(const PersistentModel &row) const
{
    return !m_node || nodeMatches(*m_node, row);
}

bool Predicate::nodeMatches(const Node &n, const PersistentModel &row)
{
    switch (n.op) {
    case Op::True: return true;
    case Op::And: return nodeMatches(*n.children[0], row) && nodeMatches(*n.children[1], row);
    case Op::Or: return nodeMatches(*n.children[0], row) || nodeMatches(*n.children[1], row);
    case Op::Not: return !nodeMatches(*n.children[0], row);
    default: break;
    }
    // In memory an unknown field just fails to match, where toSql reports an error.
    const int index = row.entity().indexOf(n.field);
    if (index < 0)
        return false;
    const FieldSpec &spec = row.entity().fields[index];
    const QVariant mine = FieldValue::toStorage(spec, row.value(index));
    auto bound = [&](const QVariant &v) { return FieldValue::toStorage(spec, FieldValue::normalize(spec, v)); };

    switch (n.op) {
    case Op::IsNull: return mine.isNull();
    case Op::IsNotNull: return !mine.isNull();
    case Op::Equal: return FieldValue::compareStored(mine, bound(n.value)) == 0;
    case Op::NotEqual: return FieldValue::compareStored(mine, bound(n.value)) != 0;
    // A null row value is never in the list, as with SQL IN.
    case Op::In:
        if (mine.isNull())
            return false;
        for (const QVariant &v : n.values)
            if (FieldValue::compareStored(mine, bound(v)) == 0)
                return true;
        return false;
    default: break;
    }
    // Either side null means no match, as SQL ordering comparisons with NULL select no row.
    const QVariant other = bound(n.value);
    if (mine.isNull() || other.isNull())
        return false;
    const int c = FieldValue::compareStored(mine, other);
    switch (n.op) {
    case Op::Less: return c < 0;
    case Op::LessOrEqual: return c <= 0;
    case Op::Greater: return c > 0;
    case Op::GreaterOrEqual: return c >= 0;
    default: return false;
    }
}

} // namespace brisolt
