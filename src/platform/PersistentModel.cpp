#include "PersistentModel.h"

#include "platform/ModelContext.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>

namespace brisolt {

PersistentModel::PersistentModel(const EntitySchema &entity)
    : m_entity(&entity)
{
    m_values.reserve(entity.fields.size());
    for (const FieldSpec &f : entity.fields) {
        if (!f.optional && f.type == FieldType::StringList)
            m_values.append(QStringList());
        else if (!f.optional && f.type == FieldType::Int64)
            m_values.append(qint64(0));
        else
            m_values.append(QVariant());
    }
}

bool PersistentModel::hasChanges() const
{
    switch (m_state) {
    case State::Inserted:
    case State::Deleting: return true;
    case State::Saved: return m_values != m_saved;
    default: return false;
    }
}

void PersistentModel::setValue(int field, const QVariant &value)
{
    QVariant &slot = m_values[field];
    if (slot == value && slot.isNull() == value.isNull())
        return;
    slot = value;
    emitChanged(field);
    if (m_context)
        m_context->rowChanged(this);
}

void PersistentModel::emitChanged(int field)
{
    // Each stored field has a property of the same name; its NOTIFY signal is
    // what views listen to.
    // Looked up once per model type (GUI thread only, like every row).
    static QHash<const QMetaObject *, QList<QMetaMethod>> cache;
    const QMetaObject *mo = metaObject();
    auto it = cache.find(mo);
    if (it == cache.end()) {
        QList<QMetaMethod> signalsOfFields;
        for (const FieldSpec &f : m_entity->fields) {
            const int index = mo->indexOfProperty(f.name.toLatin1().constData());
            signalsOfFields.append(index < 0 ? QMetaMethod() : mo->property(index).notifySignal());
        }
        it = cache.insert(mo, signalsOfFields);
    }
    const QMetaMethod &notify = it->at(field);
    if (notify.isValid())
        notify.invoke(this, Qt::DirectConnection);
}

void PersistentModel::setState(State state)
{
    if (m_state == state)
        return;
    const bool wasDeleted = isDeleted();
    m_state = state;
    if (wasDeleted != isDeleted())
        Q_EMIT stateChanged();
}

PersistentModel *PersistentModel::relation(int field) const
{
    const QVariant v = m_values.at(field);
    if (v.isNull())
        return nullptr;
    if (auto *row = qobject_cast<PersistentModel *>(v.value<QObject *>()))
        return row;
    const FieldSpec &spec = m_entity->fields.at(field);
    if (!m_context || !spec.target)
        return nullptr;
    return m_context->rowForKey(*spec.target, v.toLongLong());
}

void PersistentModel::setRelation(int field, PersistentModel *target)
{
    if (!target) {
        setValue(field, QVariant());
        return;
    }
    // A saved target is referred to by its key, so the value compares equal to
    // what a fetch loads; an unsaved one by the object until it is saved.
    if (m_context && !target->modelContext())
        m_context->insert(target);
    setValue(field, target->persistentId() > 0 ? QVariant(target->persistentId()) : QVariant::fromValue(static_cast<QObject *>(target)));
}

} // namespace brisolt
