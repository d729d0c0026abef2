/*
 * Drives the Capsules settings tab: one keyed row per stored capsule, the set of expanded cards,
 * the template menu, and adding, moving and deleting capsules. refresh rebuilds the rows on each
 * capsulesChanged and on each change of delete state, giving each row its unfinished-delete note.
 * It also reports renames it finds by comparing with the names kept from its previous run.
 * Additions and moves are single writes to the stored list. Deletion runs as a coroutine through
 * the injected delete and records whether it left work unfinished.
 */
#include "CapsulesEditorModel.h"

#include "CapsuleNameReporter.h"
#include "app/PreferencesService.h"
#include "authoring/CapsuleCategory.h"
#include "authoring/CapsuleCreatedEvent.h"
#include "capture/CapsuleDeletion.h"
#include "platform/Uuid.h"

#include <QPointer>

namespace brisolt {

namespace {

// A menu title shows "&" as a mnemonic marker unless doubled.
QString menuTitle(QString text)
{
    // Example: "Tips & Tricks" becomes "Tips && Tricks", which a menu shows with a single
    // ampersand.
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QUuid idFrom(const QString &text)
{
    // Text that does not parse becomes the null id, which matches no capsule and no expanded card.
    return parseUuid(text).value_or(QUuid());
}

} // namespace

CapsulesEditorModel::CapsulesEditorModel(QObject *parent)
    : CapsulesEditorModel(CapsuleEditingServices::program(), parent)
{
}

CapsulesEditorModel::CapsulesEditorModel(CapsuleEditingServices services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // Whoever changes the list (a card, the library sidebar), the cards follow.
    connect(m_services.prefs, &PreferencesService::capsulesChanged, this, &CapsulesEditorModel::refresh);
    refresh();
}

void CapsulesEditorModel::refresh()
{
    // Taken before the rebuild, so countChanged fires only when the row count or the emptiness
    // actually changed.
    const bool wasEmpty = isEmpty();
    const int before = m_rows.count();
    QList<QVariantList> rows;
    QHash<QUuid, QString> names;
    for (const Capsule &capsule : m_services.prefs->capsules()) {
        // The second column holds the note for a delete that did not finish, and is empty
        // otherwise.
        rows.append({uuidString(capsule.id), m_unfinished.contains(capsule.id) ? unfinishedDeleteNote() : QString()});
        names.insert(capsule.id, capsule.name);
        // Cards are built only while in view, so the tab watches every name:
        // a rename elsewhere is reported for capsules scrolled out of sight too.
        // A card that sees the same rename adds no second report.
        const auto was = m_names.constFind(capsule.id);
        if (was != m_names.cend() && *was != capsule.name && m_services.nameReporter)
            m_services.nameReporter->nameChanged(capsule.id, capsule.name);
    }
    // Replaced as a whole, so capsules no longer stored are forgotten; the first refresh reports
    // no rename because the map starts empty.
    m_names = std::move(names);
    m_rows.setRows(rows);
    if (before != m_rows.count() || wasEmpty != isEmpty())
        Q_EMIT countChanged();
}

QString CapsulesEditorModel::countText() const
{
    // Counted from the store, not the rows: 1 gives "1 capsule", 0 gives "0 capsules".
    const qsizetype n = m_services.prefs->capsules().size();
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? QStringLiteral("capsule") : QStringLiteral("capsules"));
}

QStringList CapsulesEditorModel::expandedIds() const
{
    QStringList ids;
    for (const QUuid &id : m_expanded)
        ids.append(uuidString(id));
    return ids;
}

QVariantList CapsulesEditorModel::categories()
{
    QVariantList list;
    for (const CapsuleCategory &category : CapsuleCategory::all()) {
        QVariantList templates;
        for (const CapsuleTemplate &t : category.specifics)
            templates.append(QVariantMap{{"id", t.id}, {"title", menuTitle(t.name)}, {"systemImage", t.systemImage}});
        list.append(QVariantMap{{"title", menuTitle(category.name)}, {"systemImage", category.systemImage}, {"templates", templates}});
    }
    return list;
}

int CapsulesEditorModel::row(const QString &capsuleId) const
{
    // Linear search by key; -1 when the id is not a row.
    for (int i = 0; i < m_rows.count(); ++i) {
        if (m_rows.keyAt(i) == capsuleId)
            return i;
    }
    return -1;
}

bool CapsulesEditorModel::isExpanded(const QString &capsuleId) const
{
    return m_expanded.contains(idFrom(capsuleId));
}

void CapsulesEditorModel::setExpanded(const QString &capsuleId, bool expanded)
{
    const QUuid id = idFrom(capsuleId);
    // A null id, or a state that already holds, emits nothing.
    if (id.isNull() || m_expanded.contains(id) == expanded)
        return;
    if (expanded)
        m_expanded.insert(id);
    else
        m_expanded.remove(id);
    Q_EMIT expandedChanged();
}

void CapsulesEditorModel::append(const Capsule &capsule)
{
    m_services.prefs->mutateCapsules([&](QList<Capsule> &list) { list.append(capsule); });
    // The new capsule's card starts expanded.
    setExpanded(uuidString(capsule.id), true);
}

Capsule CapsulesEditorModel::addCapsule(const CapsuleTemplate &chosen)
{
    const Capsule capsule = chosen.makeCapsuleWithFreshGroups();
    append(capsule);
    m_services.track(capsuleCreatedEvent(capsule, &chosen));
    return capsule;
}

Capsule CapsulesEditorModel::addCapsule(const QString &name, const CapsuleTaxonomy &taxonomy)
{
    Capsule capsule;
    capsule.id = QUuid::createUuid();
    capsule.name = name;
    capsule.createdAt = Date::now();
    capsule.taxonomy = taxonomy;
    append(capsule);
    m_services.track(capsuleCreatedEvent(capsule));
    return capsule;
}

void CapsulesEditorModel::addTemplate(const QString &templateId)
{
    for (const CapsuleCategory &category : CapsuleCategory::all()) {
        for (const CapsuleTemplate &t : category.specifics) {
            // The first template with a matching id is used; an unknown id adds nothing.
            if (t.id == templateId) {
                addCapsule(t);
                return;
            }
        }
    }
}

void CapsulesEditorModel::addBlankCapsule()
{
    addCapsule(QStringLiteral("New capsule"), CapsuleTaxonomy());
}

void CapsulesEditorModel::moveCapsule(const QString &capsuleId, int offset)
{
    const QUuid id = idFrom(capsuleId);
    const QList<Capsule> list = m_services.prefs->capsules();
    const auto at = std::find_if(list.cbegin(), list.cend(), [&](const Capsule &c) { return c.id == id; });
    if (at == list.cend())
        return;
    const qsizetype from = at - list.cbegin();
    // Offsets past either end stop there: from index 1 with offset -5 the capsule goes to 0, and a
    // capsule already at that end is left without a write.
    const qsizetype to = std::clamp<qsizetype>(from + offset, 0, list.size() - 1);
    if (to == from)
        return;
    // One write: the stored list never lacks the capsule.
    m_services.prefs->mutateCapsules([&](QList<Capsule> &capsules) { capsules.move(from, to); });
}

void CapsulesEditorModel::deleteCapsule(const QString &capsuleId)
{
    const auto capsule = m_services.prefs->capsule(idFrom(capsuleId));
    // The returned task is not kept; the coroutine runs on and guards itself through its QPointer.
    if (capsule)
        remove(*capsule);
}

QCoro::Task<> CapsulesEditorModel::remove(Capsule capsule)
{
    // The model may be destroyed while the delete is awaited; after resuming, nothing touches this
    // unless the pointer still holds.
    const QPointer<CapsulesEditorModel> self(this);
    // While it runs the card no longer says the last try did not finish.
    setUnfinished(capsule.id, false);
    // The capsule came in by value and lives in the coroutine frame, so its id and name are still
    // there for the event after the store has dropped it.
    auto deleting = m_services.deleteCapsule(capsule.id);
    const EntryDeletion done = co_await deleting;
    if (!self)
        co_return;
    setUnfinished(capsule.id, done.unfinished());
    // Only a finished delete is tracked and followed by a snapshot.
    if (!done.deleted())
        co_return;
    // The settings report no count of what was filed in it.
    m_services.track(AnalyticsEvent::capsuleDeleted(capsule.id, capsule.name, CountBucket::Empty));
    m_services.fireSnapshot();
}

void CapsulesEditorModel::setUnfinished(const QUuid &id, bool unfinished)
{
    // Refreshes only when markUnfinishedDelete returns true.
    if (!markUnfinishedDelete(m_unfinished, id, unfinished))
        return;
    refresh();
}

} // namespace brisolt
