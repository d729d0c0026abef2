#pragma once

#include <QList>
#include <QSet>
#include <QUuid>
#include <optional>

namespace brisolt {

// The grid's selected screenshots, by id, and the anchor of Shift ranges.
//
// Ids stay selected when the list they were picked from changes (another
// sidebar row, another search): counts shown to the user count them all,
// while the bulk actions act only on those the current list holds.
class GridSelection {
public:
    enum class Tap {
        OpenDetail, // nothing selected and no Ctrl: the click opens the shot
        Changed,    // the selection changed
    };

    const QSet<QUuid> &ids() const { return m_ids; }
    qsizetype count() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    bool contains(const QUuid &id) const { return m_ids.contains(id); }
    std::optional<QUuid> anchor() const { return m_anchor; }

    // A click on a tile. Shift adds the visible shots from the anchor to the
    // clicked one; with the anchor not among them it is a click without Shift.
    Tap tap(const QUuid &id, bool shift, bool command, const QList<QUuid> &visible);
    // Removing the last selected id forgets the anchor; removing another keeps it.
    void toggle(const QUuid &id);
    // Every listed id; the last one becomes the anchor.
    void selectAll(const QList<QUuid> &listed);
    // The same, with the set made already (off the GUI thread, for a whole library).
    void selectAll(QSet<QUuid> ids, std::optional<QUuid> anchor);
    void clear();

private:
    QSet<QUuid> m_ids;
    std::optional<QUuid> m_anchor;
};

} // namespace brisolt
