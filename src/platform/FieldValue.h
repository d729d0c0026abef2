#pragma once

#include "platform/EntitySchema.h"

#include <QVariant>

namespace brisolt::FieldValue {

// In-memory value → the value bound to the SQLite column (null for absent).
QVariant toStorage(const FieldSpec &field, const QVariant &value);
// Column value → in-memory value.
QVariant fromStorage(const FieldSpec &field, const QVariant &stored);
// A value given by a caller (a predicate, a setter) → the in-memory form of the
// field's type: strings are accepted for UUIDs, QDateTime and Date seconds for
// dates, any integer for Int64. Anything unusable becomes absent.
QVariant normalize(const FieldSpec &field, const QVariant &given);
// Orders two stored values as SQLite does: absent first, numbers, then text
// (by UTF-8 bytes), then blobs.
int compareStored(const QVariant &a, const QVariant &b);

} // namespace brisolt::FieldValue
