#pragma once

#include "platform/EntitySchema.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>

namespace brisolt {

class ModelContext;

// Base of every stored row (Screenshot, Bucket, UsageLog). Holds the row's
// current values and the values it had at the last save, so a context can
// write only what changed and roll back to what is on disk.
//
// Subclasses declare one Q_PROPERTY per stored field, named like the field,
// with a NOTIFY signal: setValue() emits that signal, so QML bindings on a row
// redraw when it changes. Two pointers to the same stored row are the same
// object within a context; compare rows by pointer.
class PersistentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDeleted READ isDeleted NOTIFY stateChanged)

public:
    enum class State {
        Detached, // never inserted, or an insert that was rolled back
        Inserted, // pending insert
        Saved,    // on disk
        Deleting, // on disk, deleted at the next save
        Deleted,  // deleted from disk
    };

    const EntitySchema &entity() const { return *m_entity; }
    // The context the row belongs to; null for a row never inserted.
    ModelContext *modelContext() const { return m_context; }
    State state() const { return m_state; }
    bool isDeleted() const { return m_state == State::Deleting || m_state == State::Deleted; }
    // The row's key on disk; 0 until its insert is saved.
    qint64 persistentId() const { return m_pk; }
    // Pending changes of this row: an insert, a delete, or changed values.
    bool hasChanges() const;

    QVariant value(int field) const { return m_values.at(field); }
    QVariant savedValue(int field) const { return m_saved.isEmpty() ? QVariant() : m_saved.at(field); }
    void setValue(int field, const QVariant &value);

Q_SIGNALS:
    void stateChanged();

protected:
    explicit PersistentModel(const EntitySchema &entity);

    // For relation fields: the target row (resolved through the context when
    // the reference is a saved key) and assignment of one.
    PersistentModel *relation(int field) const;
    void setRelation(int field, PersistentModel *target);

private:
    friend class ModelContext;
    void emitChanged(int field);
    void setState(State state);

    const EntitySchema *m_entity;
    ModelContext *m_context = nullptr;
    State m_state = State::Detached;
    qint64 m_pk = 0;
    QVariantList m_values;
    QVariantList m_saved; // empty until saved
};

} // namespace brisolt
