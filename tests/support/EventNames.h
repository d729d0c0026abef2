#pragma once

#include "telemetry/AnalyticsEvent.h"

#include <QList>
#include <QStringList>

namespace brisolt::test {

// The names of recorded events in the order they were sent: what most event
// assertions compare against.
inline QStringList eventNames(const QList<AnalyticsEvent> &events)
{
    QStringList names;
    for (const AnalyticsEvent &e : events)
        names << e.name();
    return names;
}

} // namespace brisolt::test
