/*
 * Backs the detail sheet of one screenshot, which setShotID looks up in the shared context. attach
 * connects each of the row's change signals to shotChanged, which every shown property follows.
 * detach disconnects, drops the row and sends dismissed, both when no row is found and when a save
 * deletes it. Manual group, item and tag edits write to the row and save at once, rolling back on
 * failure. Routes go through the library actions, and only m_working tracks them here.
 */
#include "library/DetailSheetModel.h"

#include "analysis/Analysis.h"
#include "analysis/CloudVisionAnalyzer.h"
#include "analysis/OCRService.h"
#include "analysis/TextPrefix.h"
#include "app/Library.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/RouteFailure.h"
#include "library/LibraryActions.h"
#include "library/ManualTags.h"
#include "library/ThumbnailTile.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QCoreApplication>
#include <QLocale>
#include <algorithm>

namespace brisolt {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("DetailView", text);
}

QString orDash(const std::optional<QString> &value)
{
    // An absent value and an empty one both show an em dash.
    return value && !value->isEmpty() ? *value : QStringLiteral("—");
}

QString symbolOf(const Capsule &capsule)
{
    // A capsule without its own symbol shows the tray symbol.
    return capsule.systemImage.value_or(QStringLiteral("tray.full"));
}

// The id stays empty for actions that name no capsule, such as reclassify and inbox.
QVariantMap menuAction(const QString &title, const QString &action, const QString &id = {})
{
    return {{QStringLiteral("type"), QStringLiteral("action")},
            {QStringLiteral("title"), title},
            {QStringLiteral("action"), action},
            {QStringLiteral("id"), id}};
}

QVariantMap menuDivider()
{
    return {{QStringLiteral("type"), QStringLiteral("divider")}};
}

} // namespace

DetailSheetModel::DetailSheetModel(QObject *parent)
    : DetailSheetModel(Library::context(), PreferencesService::shared(), LibraryActions::shared(), parent)
{
}

DetailSheetModel::DetailSheetModel(ModelContext &context, PreferencesService &prefs, LibraryActions &actions, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_prefs(prefs)
    , m_actions(actions)
{
    // A changed capsule list can change the capsule name, menus and prompts, so everything bound
    // to shotChanged is read again.
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &DetailSheetModel::shotChanged);
    // Any change to the row can change the cut texts, so shownTextsChanged follows every
    // shotChanged.
    connect(this, &DetailSheetModel::shotChanged, this, &DetailSheetModel::shownTextsChanged);
    // A save that deletes the row, as an object or by persistent id, closes the sheet;
    // binary_search needs keyed.deleted to be sorted.
    connect(&m_context, &ModelContext::didSave, this, [this](const ModelContext::Changes &changes) {
        if (m_shot
            && (changes.deleted.contains(m_shot)
                || std::binary_search(changes.keyed.deleted.cbegin(), changes.keyed.deleted.cend(), m_shot->persistentId())))
            detach();
    });
}

void DetailSheetModel::setShotID(const QString &shotID)
{
    if (shotID == m_shotID)
        return;
    m_shotID = shotID;
    // A newly opened shot shows its long texts collapsed.
    m_showFullDescription = false;
    m_showFullOcrText = false;
    const std::optional<QUuid> id = parseUuid(shotID);
    Screenshot *row = id ? m_context.find<Screenshot>(*id) : nullptr;
    // A row already marked deleted counts as missing, so the sheet dismisses instead of showing
    // it.
    if (row && row->isDeleted())
        row = nullptr;
    // Disconnecting first keeps the previous row's signals from reaching this sheet.
    if (m_shot)
        disconnect(m_shot, nullptr, this, nullptr);
    m_shot = nullptr;
    // The draft is cleared without draftChanged. Working is dropped so that a route started on the
    // previous shot neither blocks nor shows on this one.
    m_draft.clear();
    setWorking(false);
    // Without a usable row the sheet dismisses.
    if (row)
        attach(row);
    else
        detach();
}

void DetailSheetModel::attach(Screenshot *shot)
{
    m_shot = shot;
    // Every field the sheet shows; a rollback notifies through the same signals.
    for (auto signal :
         {&Screenshot::fileURLChanged, &Screenshot::capturedAtChanged, &Screenshot::ocrTextChanged, &Screenshot::aiDescriptionChanged,
          &Screenshot::manualTagsChanged, &Screenshot::autoTagsChanged, &Screenshot::sceneCategoriesChanged, &Screenshot::capsuleIDChanged,
          &Screenshot::folderIDChanged, &Screenshot::groupNameChanged, &Screenshot::itemNameChanged, &Screenshot::analysisFailureChanged,
          &Screenshot::ocrCutChanged})
        connect(shot, signal, this, &DetailSheetModel::shotChanged);
    // One emission after connecting makes every bound property read the new row.
    Q_EMIT shotChanged();
}

void DetailSheetModel::detach()
{
    if (m_shot)
        disconnect(m_shot, nullptr, this, nullptr);
    m_shot = nullptr;
    Q_EMIT shotChanged();
    // Sent even when there was no row before, such as a first id that finds nothing.
    Q_EMIT dismissed();
}

// what the sheet shows

QUrl DetailSheetModel::fileURL() const
{
    return m_shot ? m_shot->fileURL() : QUrl();
}

QString DetailSheetModel::fileName() const
{
    return m_shot ? m_shot->fileURL().fileName() : QString();
}

QString DetailSheetModel::capturedText() const
{
    if (!m_shot)
        return {};
    // Shown in local time, in the locale's short format.
    return QLocale().toString(m_shot->capturedAt().toDateTime().toLocalTime(), QLocale::ShortFormat);
}

QString DetailSheetModel::aiDescription() const
{
    return m_shot ? m_shot->aiDescription() : QString();
}

QString DetailSheetModel::sceneCategoriesText() const
{
    return m_shot ? m_shot->sceneCategories().join(QStringLiteral(", ")) : QString();
}

QString DetailSheetModel::ocrText() const
{
    return m_shot ? m_shot->ocrText() : QString();
}

QString DetailSheetModel::ocrCountText() const
{
    return m_shot ? QString::number(characterCount(m_shot->ocrText())) + tr(" chars") : QString();
}

namespace {

// "1–6, 8 and 10–13" for parts 1 to 6, 8 and 10 to 13.
QString namedParts(const QList<std::pair<int, int>> &runs)
{
    QStringList named;
    for (const auto &[first, last] : runs)
        named << (first == last ? QString::number(first) : QStringLiteral("%1\u2013%2").arg(first).arg(last));
    // A single run stands alone; otherwise all runs but the last are joined with commas and the
    // last follows " and ". For example, runs (1,6) and (8,8) give "1–6 and 8".
    return named.size() == 1 ? named.first()
                             : named.mid(0, named.size() - 1).join(QStringLiteral(", ")) + DetailSheetModel::tr(" and ") + named.last();
}

} // namespace

QString DetailSheetModel::ocrCutText() const
{
    // No cut code, or one fromCode cannot read, means the whole picture was read, so nothing is
    // shown.
    const std::optional<QString> code = m_shot ? m_shot->ocrCut() : std::nullopt;
    const std::optional<OCRService::Cut> cut = code ? OCRService::Cut::fromCode(*code) : std::nullopt;
    if (!cut)
        return {};
    // The limit, converted to seconds, with three significant digits: a 2500 ms limit shows as 2.5
    // s.
    const QString limit = QLocale().toString(double(cut->limit.count()) / 1000, 'g', 3) + tr(" s");
    // The parts the limit came in the middle of, whose lines read by then were kept.
    QString inPart;
    // A one-part page read only in part gets its own sentence, with no part numbers.
    if (!cut->partly.isEmpty() && cut->parts == 1 && cut->read.isEmpty())
        return tr("Recognition stopped at its %1 limit: the page was read only in part.").arg(limit);
    if (cut->partly.size() == 1)
        inPart = tr(" Part %1 was read only in part.").arg(cut->partly.first());
    else if (!cut->partly.isEmpty())
        inPart = tr(" Parts %1 were read only in part.").arg(namedParts(cut->partlyRuns()));
    // Checked before the plain empty case below, which would otherwise say none of the page was
    // read.
    if (cut->read.isEmpty() && !cut->partly.isEmpty())
        return tr("Recognition stopped at its %1 limit before any part of the page's %2 was read whole.").arg(limit).arg(cut->parts)
            + inPart;
    if (cut->read.isEmpty())
        return tr("Recognition stopped at its %1 limit before any of the page was read.").arg(limit);
    const QList<std::pair<int, int>> runs = cut->readRuns();
    // A read set that is one run starting at the top is told as the top N parts. For example,
    // parts 1–3 of 8 read gives "the top 3 of the page's 8 parts".
    if (runs.first().first == 1 && runs.size() == 1) {
        if (runs.first().second == 1)
            return tr("Recognition stopped at its %1 limit: only the topmost of the page's %2 parts was read.").arg(limit).arg(cut->parts)
                + inPart;
        return tr("Recognition stopped at its %1 limit: only the top %2 of the page's %3 parts were read.")
                   .arg(limit)
                   .arg(runs.first().second)
                   .arg(cut->parts)
            + inPart;
    }
    // Parts read side by side can end out of order: those read are named.
    const QString list = namedParts(runs);
    // One part read that is not the topmost, e.g. part 4 alone.
    if (cut->read.size() == 1)
        return tr("Recognition stopped at its %1 limit: only part %2 of the page's %3, counted from the top, was read.")
                   .arg(limit, list)
                   .arg(cut->parts)
            + inPart;
    return tr("Recognition stopped at its %1 limit: only parts %2 of the page's %3, counted from the top, were read.")
               .arg(limit, list)
               .arg(cut->parts)
        + inPart;
}

QString DetailSheetModel::shownText(const QString &text, bool full)
{
    // A text longer than the limit shows its prefix plus an ellipsis; full raises the limit from
    // kPreviewCharacters to kMaxShownCharacters.
    const QString shown = characterPrefix(text, full ? kMaxShownCharacters : kPreviewCharacters);
    return shown.size() < text.size() ? shown + QStringLiteral("…") : shown;
}

bool DetailSheetModel::isLongText(const QString &text)
{
    // The same cut test shownText applies with full off, so "long" means the preview would end in
    // an ellipsis.
    return characterPrefix(text, kPreviewCharacters).size() < text.size();
}

void DetailSheetModel::setShowsFull(bool &flag, bool show)
{
    if (show == flag)
        return;
    flag = show;
    Q_EMIT shownTextsChanged();
}

QString DetailSheetModel::descriptionShown() const
{
    return shownText(aiDescription(), m_showFullDescription);
}

QString DetailSheetModel::ocrTextShown() const
{
    return shownText(ocrText(), m_showFullOcrText);
}

QStringList DetailSheetModel::autoTags() const
{
    return m_shot ? m_shot->autoTags() : QStringList();
}

QStringList DetailSheetModel::manualTags() const
{
    return m_shot ? m_shot->manualTags() : QStringList();
}

// routing section

std::optional<Capsule> DetailSheetModel::currentCapsule() const
{
    if (!m_shot)
        return std::nullopt;
    const std::optional<QUuid> id = m_shot->capsuleID();
    // A capsule since deleted from the preferences gives none, so the shot counts as not routed.
    return id ? m_prefs.capsule(*id) : std::nullopt;
}

bool DetailSheetModel::hasCapsules() const
{
    return !m_prefs.capsules().isEmpty();
}

QVariantList DetailSheetModel::capsuleChips() const
{
    QVariantList chips;
    for (const Capsule &capsule : m_prefs.capsules())
        chips.append(QVariantMap{{QStringLiteral("id"), uuidString(capsule.id)},
                                 {QStringLiteral("name"), capsule.name},
                                 {QStringLiteral("symbol"), symbolOf(capsule)}});
    return chips;
}

QString DetailSheetModel::capsuleName() const
{
    const auto capsule = currentCapsule();
    return capsule ? capsule->name : QString();
}

QString DetailSheetModel::capsuleSymbol() const
{
    const auto capsule = currentCapsule();
    return capsule ? symbolOf(*capsule) : QString();
}

QVariantList DetailSheetModel::capsuleMenu() const
{
    const auto current = currentCapsule();
    // Without a current capsule there is no menu at all.
    if (!current)
        return {};
    QVariantList entries{menuAction(tr("Re-classify"), QStringLiteral("reclassify")), menuDivider()};
    for (const Capsule &capsule : m_prefs.capsules()) {
        // The current capsule is left out; Re-classify covers it.
        if (capsule.id != current->id)
            entries.append(
                menuAction(tr("Move to ") + ThumbnailTile::menuTitle(capsule.name), QStringLiteral("capsule"), uuidString(capsule.id)));
    }
    entries.append(menuDivider());
    entries.append(menuAction(tr("Move to Needs Screening"), QStringLiteral("inbox")));
    return entries;
}

std::optional<RouteFailure> DetailSheetModel::routeFailure() const
{
    // A failure is shown only for a shot filed in an existing capsule.
    if (!m_shot || !isRouted())
        return std::nullopt;
    return RouteFailure::of(*m_shot);
}

QString DetailSheetModel::analysisFailureTitle() const
{
    const std::optional<RouteFailure> failure = routeFailure();
    return failure ? failure->title() : QString();
}

QString DetailSheetModel::analysisFailureText() const
{
    const std::optional<RouteFailure> failure = routeFailure();
    return failure ? failure->reason() : QString();
}

QString DetailSheetModel::groupText() const
{
    return m_shot ? orDash(m_shot->groupName()) : QString();
}

QString DetailSheetModel::itemText() const
{
    return m_shot ? orDash(m_shot->itemName()) : QString();
}

QVariantList DetailSheetModel::groupMenu() const
{
    QVariantList entries;
    if (const auto capsule = currentCapsule()) {
        for (const CapsuleGroup &group : capsule->taxonomy.groups)
            entries.append(
                QVariantMap{{QStringLiteral("title"), ThumbnailTile::menuTitle(group.name)}, {QStringLiteral("name"), group.name}});
    }
    return entries;
}

bool DetailSheetModel::hasItemMenu() const
{
    const auto capsule = currentCapsule();
    const std::optional<QString> group = m_shot ? m_shot->groupName() : std::nullopt;
    // The item menu needs the shot's group to be one the capsule's taxonomy still has.
    return capsule && group && capsule->taxonomy.group(*group).has_value();
}

QVariantList DetailSheetModel::itemMenu() const
{
    QVariantList entries;
    const auto capsule = currentCapsule();
    const std::optional<QString> groupName = m_shot ? m_shot->groupName() : std::nullopt;
    if (!capsule || !groupName)
        return entries;
    if (const auto group = capsule->taxonomy.group(*groupName)) {
        for (const QString &item : group->items)
            entries.append(QVariantMap{{QStringLiteral("title"), ThumbnailTile::menuTitle(item)}, {QStringLiteral("name"), item}});
    }
    return entries;
}

void DetailSheetModel::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    Q_EMIT workingChanged();
}

void DetailSheetModel::start(const std::optional<Capsule> &capsule)
{
    // One route at a time from one sheet.
    if (!m_shot || m_working)
        return;
    // Set before the route starts, so a second request is refused until the callback given to
    // routeThen clears it.
    setWorking(true);
    m_actions.routeThen(m_shot, capsule, this, [this] { setWorking(false); });
}

void DetailSheetModel::routeTo(const QString &capsuleID)
{
    const std::optional<QUuid> id = parseUuid(capsuleID);
    const std::optional<Capsule> capsule = id ? m_prefs.capsule(*id) : std::nullopt;
    // An unknown or unparsable capsule id starts nothing.
    if (capsule)
        start(capsule);
}

void DetailSheetModel::reclassify()
{
    // Routes again into the capsule the shot is already in.
    if (const auto capsule = currentCapsule())
        start(capsule);
}

void DetailSheetModel::sendToInbox()
{
    // No capsule means Needs Screening, the menu's inbox action.
    start(std::nullopt);
}

void DetailSheetModel::saveManualChange(const char *what)
{
    if (m_context.save())
        return;
    Log::error(Log::library(),
               QStringLiteral("%1 save failed shot=%2 err=%3")
                   .arg(QLatin1String(what), m_shot ? uuidString(m_shot->id()) : QString(), m_context.lastError()));
    // The context goes back to what is stored.
    m_context.rollback();
}

void DetailSheetModel::setGroup(const QString &name)
{
    const auto capsule = currentCapsule();
    // A current capsule is needed to check the item against the new group.
    if (!m_shot || !capsule)
        return;
    m_shot->setGroupName(name);
    if (const std::optional<QString> item = m_shot->itemName()) {
        // Case matters here: an item the group spells otherwise is not its item.
        const auto group = capsule->taxonomy.group(name);
        // A group the taxonomy lacks keeps the item. For example, item "Red" under a group that
        // lists "red" is cleared.
        if (group && !group->items.contains(*item))
            m_shot->setItemName(std::nullopt);
    }
    saveManualChange("manual group");
}

void DetailSheetModel::clearGroup()
{
    if (!m_shot)
        return;
    // Clearing the group clears the item too.
    m_shot->setGroupName(std::nullopt);
    m_shot->setItemName(std::nullopt);
    saveManualChange("manual group");
}

void DetailSheetModel::setItem(const QString &name)
{
    if (!m_shot)
        return;
    m_shot->setItemName(name);
    saveManualChange("manual item");
}

void DetailSheetModel::clearItem()
{
    if (!m_shot)
        return;
    m_shot->setItemName(std::nullopt);
    saveManualChange("manual item");
}

// tags

void DetailSheetModel::setDraft(const QString &draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT draftChanged();
    // Pasting "a, b" commits both tags at once and clears the draft.
    if (draft.contains(u','))
        commitDraft();
}

void DetailSheetModel::commitDraft()
{
    // Whatever ManualTags::parse yields is added; when it yields nothing, the draft is still
    // cleared.
    const QStringList added = ManualTags::parse(m_draft);
    if (m_shot && !added.isEmpty()) {
        // Written back and saved also when every tag was there already.
        m_shot->setManualTags(ManualTags::appending(m_shot->manualTags(), added));
        saveManualChange("manual tags");
    }
    if (!m_draft.isEmpty()) {
        m_draft.clear();
        Q_EMIT draftChanged();
    }
}

void DetailSheetModel::removeTag(const QString &tag)
{
    if (!m_shot)
        return;
    // Saved even when the tag was not there.
    m_shot->setManualTags(ManualTags::removing(m_shot->manualTags(), tag));
    saveManualChange("manual tags");
}

// prompt disclosures

void DetailSheetModel::setShowPrompt(bool show)
{
    if (show == m_showPrompt)
        return;
    m_showPrompt = show;
    Q_EMIT disclosuresChanged();
}

void DetailSheetModel::setShowSystemInstructions(bool show)
{
    if (show == m_showSystemInstructions)
        return;
    m_showSystemInstructions = show;
    Q_EMIT disclosuresChanged();
}

QString DetailSheetModel::promptText() const
{
    // Empty without a current capsule, matching when the disclosures are shown.
    if (!m_shot || !currentCapsule())
        return {};
    // The very builder the analysis sends, so what is shown is what was asked.
    return Analysis::prompt(m_shot->ocrText(), m_shot->sceneCategories(), m_shot->fileURL().fileName());
}

QString DetailSheetModel::systemPromptText() const
{
    const auto capsule = currentCapsule();
    return capsule ? CloudVisionAnalyzer::systemPrompt(*capsule) : QString();
}

} // namespace brisolt
