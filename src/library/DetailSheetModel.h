#pragma once

#include "app/CapsuleTaxonomy.h"
#include "capture/RouteFailure.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace brisolt {

class LibraryActions;
class ModelContext;
class PreferencesService;
class Screenshot;

// The detail sheet of one screenshot: what it shows, its routing section, the
// user's tags and the two prompt disclosures. It follows the row and the
// capsule list live, and closes (dismissed) once the row is deleted, after
// which it reads nothing of it.
//
// Routes and sends to the inbox run on the library's pipeline, which outlives
// the sheet; the sheet only shows that one it started is running. The manual
// group, item and tag changes are saved at once through the shared context; a
// failed save is logged and rolled back, so the stored value shows again.
class DetailSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString shotID READ shotID WRITE setShotID NOTIFY shotChanged)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY shotChanged)
    Q_PROPERTY(QUrl fileURL READ fileURL NOTIFY shotChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY shotChanged)
    Q_PROPERTY(QString capturedText READ capturedText NOTIFY shotChanged)
    Q_PROPERTY(QString aiDescription READ aiDescription NOTIFY shotChanged)
    // Long texts show their start; the rest on request (see kPreviewCharacters).
    Q_PROPERTY(QString descriptionShown READ descriptionShown NOTIFY shownTextsChanged)
    Q_PROPERTY(bool descriptionIsLong READ descriptionIsLong NOTIFY shotChanged)
    Q_PROPERTY(bool showFullDescription READ showFullDescription WRITE setShowFullDescription NOTIFY shownTextsChanged)
    Q_PROPERTY(QString sceneCategoriesText READ sceneCategoriesText NOTIFY shotChanged)
    Q_PROPERTY(QString ocrText READ ocrText NOTIFY shotChanged)
    Q_PROPERTY(QString ocrCountText READ ocrCountText NOTIFY shotChanged)
    Q_PROPERTY(QString ocrTextShown READ ocrTextShown NOTIFY shownTextsChanged)
    Q_PROPERTY(bool ocrTextIsLong READ ocrTextIsLong NOTIFY shotChanged)
    Q_PROPERTY(bool showFullOcrText READ showFullOcrText WRITE setShowFullOcrText NOTIFY shownTextsChanged)
    // Recognition stopped at its time limit: that it did, and which part of
    // the page it read; empty when it read the whole picture.
    Q_PROPERTY(QString ocrCutText READ ocrCutText NOTIFY shotChanged)
    Q_PROPERTY(QStringList autoTags READ autoTags NOTIFY shotChanged)
    Q_PROPERTY(QStringList manualTags READ manualTags NOTIFY shotChanged)
    // Routing section.
    Q_PROPERTY(bool isRouted READ isRouted NOTIFY shotChanged)
    Q_PROPERTY(bool hasCapsules READ hasCapsules NOTIFY shotChanged)
    Q_PROPERTY(QVariantList capsuleChips READ capsuleChips NOTIFY shotChanged)
    Q_PROPERTY(QString capsuleName READ capsuleName NOTIFY shotChanged)
    Q_PROPERTY(QString capsuleSymbol READ capsuleSymbol NOTIFY shotChanged)
    Q_PROPERTY(QVariantList capsuleMenu READ capsuleMenu NOTIFY shotChanged)
    Q_PROPERTY(QString groupText READ groupText NOTIFY shotChanged)
    Q_PROPERTY(QString itemText READ itemText NOTIFY shotChanged)
    Q_PROPERTY(QVariantList groupMenu READ groupMenu NOTIFY shotChanged)
    Q_PROPERTY(bool hasItemMenu READ hasItemMenu NOTIFY shotChanged)
    Q_PROPERTY(QVariantList itemMenu READ itemMenu NOTIFY shotChanged)
    Q_PROPERTY(bool isWorking READ isWorking NOTIFY workingChanged)
    // Filed in its capsule, but the last route's analysis gave no answer:
    // whether it was a re-analysis (the earlier one kept), and why.
    Q_PROPERTY(QString analysisFailureTitle READ analysisFailureTitle NOTIFY shotChanged)
    Q_PROPERTY(QString analysisFailureText READ analysisFailureText NOTIFY shotChanged)
    // Tag editor.
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    // Prompt disclosures, shown only while the screenshot's capsule exists.
    Q_PROPERTY(bool showPrompt READ showPrompt WRITE setShowPrompt NOTIFY disclosuresChanged)
    Q_PROPERTY(bool showSystemInstructions READ showSystemInstructions WRITE setShowSystemInstructions NOTIFY disclosuresChanged)
    Q_PROPERTY(QString promptText READ promptText NOTIFY shotChanged)
    Q_PROPERTY(QString systemPromptText READ systemPromptText NOTIFY shotChanged)

public:
    // What a long text shows until the user asks for the rest, and the most it
    // shows then: laying out megabytes of text would hold every window up.
    static constexpr qsizetype kPreviewCharacters = 2000;
    static constexpr qsizetype kMaxShownCharacters = 50'000;

    // The program's: the shared context, preferences and library actions.
    explicit DetailSheetModel(QObject *parent = nullptr);
    DetailSheetModel(ModelContext &context, PreferencesService &prefs, LibraryActions &actions, QObject *parent = nullptr);

    QString shotID() const { return m_shotID; }
    void setShotID(const QString &shotID);
    Screenshot *shot() const { return m_shot; }
    bool isOpen() const { return m_shot != nullptr; }

    QUrl fileURL() const;
    QString fileName() const;
    QString capturedText() const;
    QString aiDescription() const;
    QString sceneCategoriesText() const;
    QString ocrText() const;
    QString ocrCountText() const;
    QString ocrCutText() const;
    QStringList autoTags() const;
    QStringList manualTags() const;

    QString descriptionShown() const;
    bool descriptionIsLong() const { return isLongText(aiDescription()); }
    bool showFullDescription() const { return m_showFullDescription; }
    void setShowFullDescription(bool show) { setShowsFull(m_showFullDescription, show); }
    QString ocrTextShown() const;
    bool ocrTextIsLong() const { return isLongText(ocrText()); }
    bool showFullOcrText() const { return m_showFullOcrText; }
    void setShowFullOcrText(bool show) { setShowsFull(m_showFullOcrText, show); }
    // Up to the limit of what is shown: the start, and "…" where it was cut.
    static QString shownText(const QString &text, bool full);
    static bool isLongText(const QString &text);

    // The capsule the screenshot is filed in, if it still exists.
    std::optional<Capsule> currentCapsule() const;
    bool isRouted() const { return currentCapsule().has_value(); }
    bool hasCapsules() const;
    // {id, name, symbol} per capsule, in the user's order.
    QVariantList capsuleChips() const;
    QString capsuleName() const;
    QString capsuleSymbol() const;
    // Entries as the tile menus have them: {type: "action"|"divider", title,
    // action: "reclassify"|"capsule"|"inbox", id}; titles escape "&".
    QVariantList capsuleMenu() const;
    QString groupText() const;
    QString itemText() const;
    // {title, name} per group of the capsule, in taxonomy order.
    QVariantList groupMenu() const;
    bool hasItemMenu() const;
    QVariantList itemMenu() const;
    bool isWorking() const { return m_working; }
    QString analysisFailureTitle() const;
    QString analysisFailureText() const;

    Q_INVOKABLE void routeTo(const QString &capsuleID);
    Q_INVOKABLE void reclassify();
    Q_INVOKABLE void sendToInbox();
    Q_INVOKABLE void setGroup(const QString &name);
    Q_INVOKABLE void clearGroup();
    Q_INVOKABLE void setItem(const QString &name);
    Q_INVOKABLE void clearItem();

    QString draft() const { return m_draft; }
    // Typing or pasting a comma commits at once.
    void setDraft(const QString &draft);
    Q_INVOKABLE void commitDraft();
    Q_INVOKABLE void removeTag(const QString &tag);

    bool showPrompt() const { return m_showPrompt; }
    void setShowPrompt(bool show);
    bool showSystemInstructions() const { return m_showSystemInstructions; }
    void setShowSystemInstructions(bool show);
    QString promptText() const;
    QString systemPromptText() const;

Q_SIGNALS:
    void shotChanged();
    void workingChanged();
    void draftChanged();
    void disclosuresChanged();
    void shownTextsChanged();
    // The row is gone (or was never there): the sheet closes.
    void dismissed();

private:
    std::optional<RouteFailure> routeFailure() const;
    void attach(Screenshot *shot);
    void detach();
    void start(const std::optional<Capsule> &capsule);
    void setWorking(bool working);
    // Saves a manual change; on failure logs it and rolls back.
    void saveManualChange(const char *what);
    void setShowsFull(bool &flag, bool show);

    ModelContext &m_context;
    PreferencesService &m_prefs;
    LibraryActions &m_actions;
    QString m_shotID;
    // Rows live as long as the context; a deleted one is let go at once.
    Screenshot *m_shot = nullptr;
    bool m_working = false;
    QString m_draft;
    bool m_showPrompt = false;
    bool m_showSystemInstructions = false;
    bool m_showFullDescription = false;
    bool m_showFullOcrText = false;
};

} // namespace brisolt
