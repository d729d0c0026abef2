/*
 * Serves one section of the HUD tuning values as list rows of label, stored value, bounds and
 * formatted text. A static table lists every row with its section, preference value and printf
 * format; rebuild filters it down to the current section and connects each kept row to its
 * preference's change signal, so edits made anywhere refresh just that row. setValue and reset
 * write through HudTuning::store, and the resulting change signal is what updates the views.
 * Switching the section rebuilds the rows inside a model reset.
 */
#include "settings/HudTuningSection.h"

#include "app/PreferencesService.h"

namespace brisolt {

namespace {

using V = HudTuning::Value;
using S = HudTuningSection;

// Title, reset-button title and caption for one section, as UTF-8 literals.
struct SectionTexts {
    const char *title;
    const char *resetTitle;
    const char *caption;
};

const SectionTexts &textsOf(HudTuningSection::Section section)
{
    static const SectionTexts texts[] = {
        {"HUD: Entrance", "Reset entrance to defaults",
         "How the HUD appears on first show. Slide X/Y is where the body starts before sliding to its resting "
         "position. Independent from the panel exit \u2014 they can match, mirror, or differ."},
        {"HUD: Stack positioning (ghost cards)", "Reset stack to defaults",
         "Per-depth increments for ghost cards behind the active card. Depth 1 (next up) gets 1\u00D7, depth 2 gets "
         "2\u00D7. Negative values for offset/rotation = leftward / counter-clockwise. Tint = white-overlay opacity "
         "to lighten buried cards."},
        {"HUD: Panel exit (last / single card)", "Reset panel exit to defaults",
         "How the entire HUD slides off and fades when the last/only card is dismissed (no queue behind). Default "
         "mirrors the entrance (slide down + 0.20 s critical-damped spring + 0.34 s fade)."},
        {"HUD: Timer", "Reset timer to defaults",
         "Pause before the auto-skip countdown begins ticking after a card becomes active. Should roughly match the "
         "entrance / promotion spring's settle time."},
    };
    // The array is indexed by the section's enum value, so its entries must stay in the enum's
    // order.
    return texts[section];
}

} // namespace

const QList<HudTuningSection::Row> &HudTuningSection::allRows()
{
    // Within a section, rows appear in this table's order.
    static const QList<Row> rows{
        {S::Entrance, "Slide right", V::EntranceSlideX, "%.0f pt"},
        {S::Entrance, "Slide down", V::EntranceSlideY, "%.0f pt"},
        {S::Entrance, "Spring response", V::EntranceSpringResponse, "%.2f s"},
        {S::Entrance, "Spring damping", V::EntranceSpringDamping, "%.2f"},
        {S::Entrance, "Fade duration", V::EntranceFadeDuration, "%.2f s"},
        {S::Stack, "Offset X per depth", V::StackOffsetXPerDepth, "%.0f pt"},
        {S::Stack, "Rotation per depth", V::StackRotationPerDepth, "%.1f\u00B0"},
        {S::Stack, "Tint per depth", V::StackTintPerDepth, "%.2f"},
        {S::PanelExit, "Slide right", V::PanelExitSlideX, "%.0f pt"},
        {S::PanelExit, "Slide down", V::PanelExitSlideY, "%.0f pt"},
        {S::PanelExit, "Spring response", V::PanelExitSpringResponse, "%.2f s"},
        {S::PanelExit, "Spring damping", V::PanelExitSpringDamping, "%.2f"},
        {S::PanelExit, "Fade duration", V::PanelExitFadeDuration, "%.2f s"},
        {S::Timer, "Warm-up delay", V::TimerWarmupDelay, "%.2f s"},
    };
    return rows;
}

QString HudTuningSection::formatValue(const char *format, double value)
{
    // Each format takes exactly one double: "%.2f s" with 0.2 gives "0.20 s".
    return QString::asprintf(format, value);
}

HudTuningSection::HudTuningSection(QObject *parent)
    : HudTuningSection(PreferencesService::shared(), Entrance, parent)
{
}

HudTuningSection::HudTuningSection(PreferencesService &prefs, Section section, QObject *parent)
    : QAbstractListModel(parent)
    , m_prefs(&prefs)
    , m_section(section)
{
    // No model reset is needed here because no view is attached yet.
    rebuild();
}

void HudTuningSection::setSection(Section section)
{
    if (m_section == section)
        return;
    // The rows and connections are replaced between the reset calls, so views never see a
    // half-rebuilt list.
    beginResetModel();
    m_section = section;
    rebuild();
    endResetModel();
    Q_EMIT sectionChanged();
}

void HudTuningSection::rebuild()
{
    // Old connections carry old row indices; leaving them would refresh the wrong rows of the new
    // section.
    for (const auto &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_rows.clear();
    for (const Row &row : allRows()) {
        if (row.section == m_section)
            m_rows.append(row);
    }
    // Without preferences the rows are still listed, showing fallback values, but nothing is
    // connected.
    if (!m_prefs)
        return;
    for (int i = 0; i < m_rows.size(); ++i) {
        // The lambda captures the row index, which stays valid until the next rebuild drops this
        // connection.
        m_connections.append(connect(m_prefs, HudTuning::spec(m_rows[i].value).changed, this, [this, i] { valueChanged(i); }));
    }
}

void HudTuningSection::valueChanged(int row)
{
    const QModelIndex at = index(row);
    // Label and bounds never change for a row, so only the value roles are announced.
    Q_EMIT dataChanged(at, at, {ValueRole, ValueTextRole});
}

QString HudTuningSection::title() const
{
    return QString::fromUtf8(textsOf(m_section).title);
}
QString HudTuningSection::resetTitle() const
{
    return QString::fromUtf8(textsOf(m_section).resetTitle);
}
QString HudTuningSection::caption() const
{
    return QString::fromUtf8(textsOf(m_section).caption);
}

int HudTuningSection::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HudTuningSection::data(const QModelIndex &index, int role) const
{
    // Out-of-range rows and invalid indices yield an empty value.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows[index.row()];
    const HudTuning::Spec &spec = HudTuning::spec(row.value);
    // What is stored, not what the card makes of it: a value out of range
    // shows as it is until the user moves its slider.
    const double stored = m_prefs ? HudTuning::stored(*m_prefs, row.value) : spec.fallback;
    switch (role) {
    case LabelRole: return QString::fromUtf8(row.label);
    case ValueRole: return stored;
    case MinimumRole: return spec.minimum;
    case MaximumRole: return spec.maximum;
    case ValueTextRole: return formatValue(row.format, stored);
    }
    return {};
}

QHash<int, QByteArray> HudTuningSection::roleNames() const
{
    return {{LabelRole, "label"}, {ValueRole, "value"}, {MinimumRole, "minimum"}, {MaximumRole, "maximum"}, {ValueTextRole, "valueText"}};
}

void HudTuningSection::setValue(int row, double value)
{
    // A missing preferences object or a row outside the section writes nothing; the change then
    // comes back through the row's connection.
    if (!m_prefs || row < 0 || row >= m_rows.size())
        return;
    HudTuning::store(*m_prefs, m_rows[row].value, value);
}

void HudTuningSection::reset()
{
    if (!m_prefs)
        return;
    // Only this section's rows are reset to their fallbacks, each with its own write and change
    // signal.
    for (const Row &row : std::as_const(m_rows))
        HudTuning::store(*m_prefs, row.value, HudTuning::spec(row.value).fallback);
}

} // namespace brisolt
