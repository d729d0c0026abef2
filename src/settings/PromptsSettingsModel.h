#pragma once

#include "app/CapsuleTaxonomy.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <optional>

namespace brisolt {

class DesktopServices;
class PreferencesService;

// The Prompts tab: for one capsule, what the two classifiers are told, built by
// the very builders the analysis calls, so the preview can never drift from
// what is sent. Rebuilt whenever the capsules change.
//   QML: PromptsSettingsModel { id: prompts }  …  Repeater { model: prompts.sections }
class PromptsSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasCapsules READ hasCapsules NOTIFY changed)
    // One entry per capsule, in list order: { "id", "name" }.
    Q_PROPERTY(QVariantList capsuleOptions READ capsuleOptions NOTIFY changed)
    // The picker's row: the pick, else the first capsule; -1 when the pick is gone.
    Q_PROPERTY(int pickerIndex READ pickerIndex NOTIFY changed)
    // The cloud card, then the on-device card, for the resolved capsule:
    // { "title", "when", "systemPrompt", "systemPromptLength", "userPromptTemplate" }.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

public:
    struct Section {
        QString title;
        QString when;
        QString systemPrompt;
        QString userPromptTemplate;
    };

    explicit PromptsSettingsModel(QObject *parent = nullptr);
    PromptsSettingsModel(PreferencesService &prefs, DesktopServices &desktop, QObject *parent = nullptr);

    bool hasCapsules() const;
    QVariantList capsuleOptions() const;
    int pickerIndex() const;
    QVariantList sections() const;

    std::optional<QUuid> selectedCapsuleID() const { return m_selectedCapsuleID; }
    // The pick when it still exists, else the first capsule, else none.
    std::optional<Capsule> selectedCapsule() const;
    Q_INVOKABLE void pick(int index);
    // Replaces the clipboard with that card's system prompt.
    Q_INVOKABLE void copySystemPrompt(int section);

    static QList<Section> promptSections(const Capsule &capsule);

Q_SIGNALS:
    void changed();

private:
    PreferencesService &m_prefs;
    DesktopServices &m_desktop;
    std::optional<QUuid> m_selectedCapsuleID;
};

} // namespace brisolt
