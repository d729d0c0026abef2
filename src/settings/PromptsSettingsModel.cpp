/*
 * Serves the prompt preview for one capsule from the preferences' capsule list: the picker's
 * options and index, and two cards built by the same analyzer calls that produce the prompts. The
 * pick is held only as a capsule id, so it survives reordering. Every read resolves the id against
 * the current capsules and falls back to the first capsule when it is missing. Each capsule change
 * re-emits changed, and every property is recomputed from the preferences on each read.
 */
#include "PromptsSettingsModel.h"

#include "analysis/Analysis.h"
#include "analysis/CloudVisionAnalyzer.h"
#include "analysis/TextPrefix.h"
#include "app/PreferencesService.h"
#include "platform/DesktopServices.h"
#include "platform/Uuid.h"

namespace brisolt {

PromptsSettingsModel::PromptsSettingsModel(QObject *parent)
    : PromptsSettingsModel(PreferencesService::shared(), DesktopServices::system(), parent)
{
}

PromptsSettingsModel::PromptsSettingsModel(PreferencesService &prefs, DesktopServices &desktop, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_desktop(desktop)
{
    // All properties share this one notify signal, so a capsule edit anywhere refreshes the picker
    // and both cards.
    connect(&m_prefs, &PreferencesService::capsulesChanged, this, &PromptsSettingsModel::changed);
}

bool PromptsSettingsModel::hasCapsules() const
{
    return !m_prefs.capsules().isEmpty();
}

QVariantList PromptsSettingsModel::capsuleOptions() const
{
    QVariantList options;
    for (const Capsule &capsule : m_prefs.capsules())
        options.append(QVariantMap{{QStringLiteral("id"), uuidString(capsule.id)}, {QStringLiteral("name"), capsule.name}});
    return options;
}

int PromptsSettingsModel::pickerIndex() const
{
    const QList<Capsule> capsules = m_prefs.capsules();
    if (capsules.isEmpty())
        return -1;
    // With no pick yet the picker shows row 0, matching selectedCapsule's fallback to the first
    // capsule.
    if (!m_selectedCapsuleID)
        return 0;
    for (qsizetype i = 0; i < capsules.size(); ++i) {
        if (capsules.at(i).id == *m_selectedCapsuleID)
            return int(i);
    }
    // A pick whose capsule was deleted yields -1, while the cards fall back to the first capsule.
    return -1;
}

std::optional<Capsule> PromptsSettingsModel::selectedCapsule() const
{
    if (m_selectedCapsuleID) {
        if (std::optional<Capsule> picked = m_prefs.capsule(*m_selectedCapsuleID))
            return picked;
    }
    const QList<Capsule> capsules = m_prefs.capsules();
    if (capsules.isEmpty())
        return std::nullopt;
    return capsules.first();
}

void PromptsSettingsModel::pick(int index)
{
    const QList<Capsule> capsules = m_prefs.capsules();
    if (index < 0 || index >= capsules.size())
        return;
    // Picking the capsule already chosen emits nothing, and an out-of-range index is ignored.
    if (m_selectedCapsuleID == capsules.at(index).id)
        return;
    m_selectedCapsuleID = capsules.at(index).id;
    Q_EMIT changed();
}

QList<PromptsSettingsModel::Section> PromptsSettingsModel::promptSections(const Capsule &capsule)
{
    // The cloud card puts the capsule name into its text. The on-device card fills the prompt
    // builder with bracketed placeholders in place of real OCR text, scene labels and filename.
    const QString &name = capsule.name;
    Section cloud{
        QStringLiteral("Cloud vision classifier"),
        QStringLiteral("Per-shot, runs only when you route a shot to '") + name
            + QStringLiteral("' AND you have an Anthropic API key set. Claude Haiku sees the actual image; the prompt "
                             "below is built from this capsule's taxonomy."),
        CloudVisionAnalyzer::systemPrompt(capsule),
        QStringLiteral("The user message is the image + text \"Classify this screenshot for the \\\"") + name
            + QStringLiteral("\\\" capsule. Filename: <name>\".\n\nClaude is forced (via tool_choice) to call "
                             "record_classification with: summary, group_name, item_name, tags."),
    };
    Section onDevice{
        QStringLiteral("On-device fallback classifier"),
        QStringLiteral("Used when no API key is set. Text-only — receives OCR + scene categories, can't see the image."),
        Analysis::instructions(capsule),
        Analysis::prompt(QStringLiteral("[ocr text from the screenshot]"),
                         {QStringLiteral("[scene_label_1]"), QStringLiteral("[scene_label_2]")}, QStringLiteral("[filename.png]")),
    };
    // Index 0 is the cloud card and index 1 the on-device card, and copySystemPrompt's index
    // follows this order.
    return {cloud, onDevice};
}

QVariantList PromptsSettingsModel::sections() const
{
    const std::optional<Capsule> capsule = selectedCapsule();
    if (!capsule)
        return {};
    QVariantList list;
    for (const Section &section : promptSections(*capsule)) {
        // systemPromptLength is taken from characterCount and handed to QML as a qlonglong.
        list.append(QVariantMap{
            {QStringLiteral("title"), section.title},
            {QStringLiteral("when"), section.when},
            {QStringLiteral("systemPrompt"), section.systemPrompt},
            {QStringLiteral("systemPromptLength"), qlonglong(characterCount(section.systemPrompt))},
            {QStringLiteral("userPromptTemplate"), section.userPromptTemplate},
        });
    }
    return list;
}

void PromptsSettingsModel::copySystemPrompt(int section)
{
    const std::optional<Capsule> capsule = selectedCapsule();
    if (!capsule)
        return;
    // The cards are rebuilt here rather than cached, so the copied text matches the capsule as it
    // is now.
    const QList<Section> built = promptSections(*capsule);
    if (section < 0 || section >= built.size())
        return;
    m_desktop.copyText(built.at(section).systemPrompt);
}

} // namespace brisolt
