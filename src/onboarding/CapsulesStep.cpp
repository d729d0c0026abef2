/*
 * Runs the first-capsules step as a small state machine over three stages. selectCategory() fixes
 * a category and clears the ticks, togglePick() ticks its templates, and the derived texts and
 * lists read that selection. Capsules are written through the shared preferences in exactly three
 * ways: createPickedCapsules(), saveComposedCapsules() or skip(). All three go through
 * finishOnce(), and once m_finished is set every mutator is a no-op.
 */
#include "CapsulesStep.h"

#include "app/PreferencesService.h"

#include <QPointer>

namespace brisolt {

CapsulesStep::CapsulesStep(QObject *parent)
    : CapsulesStep(PreferencesService::shared(), parent)
{
}

CapsulesStep::CapsulesStep(PreferencesService &prefs, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
{
}

// Walks the category's templates rather than the set, so the list comes out in catalogue order
// whatever the order of ticking.
QStringList CapsulesStep::pickedSpecificIDList() const
{
    QStringList ids;
    if (m_selectedCategory)
        for (const CapsuleTemplate &t : m_selectedCategory->specifics)
            if (m_picked.contains(t.id))
                ids.append(t.id);
    return ids;
}

QString CapsulesStep::createButtonTitle() const
{
    // Example: 1 pick gives "Create 1 Capsule", 3 give "Create 3 Capsules", and none gives the
    // prompt.
    const qsizetype n = m_picked.size();
    if (n == 0)
        return QStringLiteral("Pick at least one");
    return QStringLiteral("Create %1 Capsule%2").arg(n).arg(n == 1 ? QString() : QStringLiteral("s"));
}

QString CapsulesStep::customLinkText() const
{
    // Without a category the name is empty, so the text reads "Or design a custom  capsule…" with
    // a double space.
    const QString name = m_selectedCategory ? m_selectedCategory->name.toLower() : QString();
    return QStringLiteral("Or design a custom ") + name + QStringLiteral(" capsule with AI \u2192");
}

QString CapsulesStep::composerCategoryName() const
{
    return m_selectedCategory ? m_selectedCategory->name : QString();
}

QString CapsulesStep::composerCategoryContext() const
{
    return m_selectedCategory ? m_selectedCategory->composerContext : QString();
}

QVariantList CapsulesStep::categories()
{
    QVariantList list;
    // Static because it reads only the fixed catalogue; "count" is the number of starter templates
    // in each category.
    for (const CapsuleCategory &c : CapsuleCategory::all())
        list.append(QVariantMap{{QStringLiteral("id"), c.id},
                                {QStringLiteral("name"), c.name},
                                {QStringLiteral("description"), c.description},
                                {QStringLiteral("systemImage"), c.systemImage},
                                {QStringLiteral("count"), int(c.specifics.size())}});
    return list;
}

QVariantList CapsulesStep::specifics() const
{
    QVariantList list;
    if (!m_selectedCategory)
        return list;
    for (const CapsuleTemplate &t : m_selectedCategory->specifics)
        list.append(
            QVariantMap{{QStringLiteral("id"), t.id}, {QStringLiteral("name"), t.name}, {QStringLiteral("description"), t.description}});
    return list;
}

void CapsulesStep::setStage(int stage)
{
    // Emits only on a real change, so the QML bindings on stage don't re-run for repeated presses.
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

void CapsulesStep::selectCategory(const QString &categoryId)
{
    if (m_finished)
        return;
    // An id that matches no category leaves the selection, the ticks and the stage as they were.
    for (const CapsuleCategory &c : CapsuleCategory::all()) {
        if (c.id != categoryId)
            continue;
        m_selectedCategory = c;
        // Ticks belong to one category; keeping them would leave ids that the new category's
        // specifics don't contain.
        m_picked.clear();
        Q_EMIT selectionChanged();
        Q_EMIT picksChanged();
        setStage(Specifics);
        return;
    }
}

void CapsulesStep::togglePick(const QString &templateId)
{
    if (m_finished || !m_selectedCategory)
        return;
    const auto &specifics = m_selectedCategory->specifics;
    // Ids outside the selected category are ignored, so m_picked only ever holds ids of the
    // current specifics.
    const bool known = std::any_of(specifics.begin(), specifics.end(), [&](const CapsuleTemplate &t) { return t.id == templateId; });
    if (!known)
        return;
    // QSet::remove returns false when the id wasn't there, so one lookup both untoggles and
    // decides to insert.
    if (!m_picked.remove(templateId))
        m_picked.insert(templateId);
    Q_EMIT picksChanged();
}

void CapsulesStep::openComposer()
{
    if (!m_finished)
        setStage(Composer);
}

void CapsulesStep::backToCategories()
{
    if (!m_finished)
        setStage(Categories);
}

void CapsulesStep::backFromComposer()
{
    // Returns to the template list only if a category was picked before the composer opened, else
    // to the category grid.
    if (!m_finished)
        setStage(m_selectedCategory ? Specifics : Categories);
}

void CapsulesStep::createPickedCapsules()
{
    if (m_finished)
        return;
    if (m_selectedCategory) {
        // Iterates the catalogue, not m_picked, so capsules are appended in catalogue order; with
        // no category or no ticks it only finishes.
        for (const CapsuleTemplate &t : m_selectedCategory->specifics) {
            if (!m_picked.contains(t.id))
                continue;
            const Capsule capsule = t.makeCapsule();
            // One mutateCapsules call per capsule, each appending to the end of the stored list.
            m_prefs.mutateCapsules([&](QList<Capsule> &list) { list.append(capsule); });
        }
    }
    finishOnce();
}

void CapsulesStep::saveComposedCapsules(const QList<Capsule> &capsules)
{
    if (m_finished)
        return;
    for (const Capsule &capsule : capsules)
        m_prefs.mutateCapsules([&](QList<Capsule> &list) { list.append(capsule); });
    finishOnce();
}

void CapsulesStep::skip()
{
    if (!m_finished)
        finishOnce();
}

void CapsulesStep::finishOnce()
{
    // The flag is set before the signal, so a finished() handler that presses another exit again
    // is already ignored.
    m_finished = true;
    Q_EMIT finished();
}

} // namespace brisolt
