#pragma once

#include <QObject>

namespace brisolt {

// Stores a property's new value and tells observers, only when it differs:
// assigning the value a property already holds notifies nobody.
template<class Owner, class T, class V>
bool assignNotifying(Owner *owner, T &field, V &&value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::forward<V>(value);
    Q_EMIT(owner->*changed)();
    return true;
}

} // namespace brisolt
