#include "TryItStep.h"

#include "ShotCountSource.h"

namespace brisolt {

TryItStep::TryItStep(QObject *parent)
    : TryItStep(ShotCountSource::program(), parent)
{
}

TryItStep::TryItStep(ShotCountSource &shots, QObject *parent)
    : QObject(parent)
    , m_shots(&shots)
{
    connect(&shots, &ShotCountSource::countChanged, this, &TryItStep::shotCountChanged);
}

void TryItStep::snapshotBaseline()
{
    if (m_snapshotted)
        return;
    m_snapshotted = true;
    m_baseline = m_shots ? m_shots->count() : 0;
    Q_EMIT baselineChanged();
}

void TryItStep::shotCountChanged(int count)
{
    // Only arrivals after the page first showed count.
    if (!m_snapshotted)
        return;
    if (m_baseline < count && !m_celebrating) {
        m_celebrating = true;
        Q_EMIT celebratingChanged();
    }
}

} // namespace brisolt
