/*
 * Keeps the set of selected ids and the anchor for Shift ranges. tap decides between adding a
 * range, opening the shot and toggling one id. toggle and both selectAll overloads clear the
 * anchor whenever the set ends up empty.
 */
#include "library/GridSelection.h"

namespace brisolt {

GridSelection::Tap GridSelection::tap(const QUuid &id, bool shift, bool command, const QList<QUuid> &visible)
{
    if (shift && m_anchor) {
        const qsizetype a = visible.indexOf(*m_anchor);
        const qsizetype b = visible.indexOf(id);
        if (a >= 0 && b >= 0) {
            // With the anchor at index 5 and the click at 2, indexes 2 through 5 are added and
            // none are removed. The clicked id becomes the new anchor.
            for (qsizetype i = std::min(a, b); i <= std::max(a, b); ++i)
                m_ids.insert(visible[i]);
            m_anchor = id;
            return Tap::Changed;
        }
    }
    if (!command && m_ids.isEmpty())
        return Tap::OpenDetail;
    toggle(id);
    return Tap::Changed;
}

void GridSelection::toggle(const QUuid &id)
{
    if (m_ids.remove(id)) {
        if (m_ids.isEmpty())
            m_anchor.reset();
        return;
    }
    m_ids.insert(id);
    m_anchor = id;
}

void GridSelection::selectAll(const QList<QUuid> &listed)
{
    selectAll(QSet<QUuid>(listed.cbegin(), listed.cend()), listed.isEmpty() ? std::nullopt : std::optional<QUuid>(listed.last()));
}

void GridSelection::selectAll(QSet<QUuid> ids, std::optional<QUuid> anchor)
{
    m_ids = std::move(ids);
    m_anchor = m_ids.isEmpty() ? std::nullopt : anchor;
}

void GridSelection::clear()
{
    m_ids.clear();
    m_anchor.reset();
}

} // namespace brisolt
