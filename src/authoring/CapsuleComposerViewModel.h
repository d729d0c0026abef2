#pragma once

#include "analysis/TaxonomyComposer.h"
#include "app/CapsuleTaxonomy.h"
#include "authoring/ComposerTranscriptModel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace brisolt {

class Clock;
class ModelContext;

// Everything the capsule composer sheet decides: the stage of the turn, the
// transcript, the draft, the one conversation engine of the sheet, the latest
// proposal and its save, and the usage record of each answered turn. The QML
// sheet (CapsuleComposerView) only draws it.
//
// A host sets the starter category (or leaves it empty), shows the sheet,
// connects saved() to store the capsules and close the sheet, and cancelled()
// to close it. Closing destroys this object; a reply still on its way is then
// dropped, but its usage record is written all the same.
class CapsuleComposerViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QString categoryName READ categoryName WRITE setCategoryName NOTIFY categoryChanged)
    Q_PROPERTY(QString categoryContext READ categoryContext WRITE setCategoryContext NOTIFY categoryChanged)
    Q_PROPERTY(Stage stage READ stage NOTIFY stageChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stageChanged)
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY stageChanged)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY draftChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool showsSignIn READ showsSignIn NOTIFY showsSignInChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY proposalChanged)
    Q_PROPERTY(QString saveButtonTitle READ saveButtonTitle NOTIFY proposalChanged)
    Q_PROPERTY(QString saveTooltip READ saveTooltip NOTIFY proposalChanged)
    Q_PROPERTY(QString scrollTarget READ scrollTarget NOTIFY scrollTargetChanged)
    Q_PROPERTY(brisolt::ComposerTranscriptModel *transcript READ transcript CONSTANT)

public:
    enum class Stage { Collecting, Thinking, Error };
    Q_ENUM(Stage)

    using TransportResolver = std::function<std::optional<TaxonomyComposer::Transport>()>;
    // The key the sheet falls back on when no road resolves at the first send.
    using KeyLookup = std::function<std::optional<QString>()>;
    using EngineFactory = std::function<std::shared_ptr<TaxonomyComposer>(TaxonomyComposer::Transport, std::optional<QString>)>;
    // Writes one usage row; must not depend on the sheet, which may be gone.
    using UsageRecorder = std::function<void(const TaxonomyComposer::Usage &)>;

    explicit CapsuleComposerViewModel(QObject *parent = nullptr);

    // Seams for hosts and tests; each defaults to the program's own.
    void setTransportResolver(TransportResolver resolver);
    void setKeyLookup(KeyLookup lookup) { m_keyLookup = std::move(lookup); }
    void setEngineFactory(EngineFactory factory) { m_engineFactory = std::move(factory); }
    void setUsageRecorder(UsageRecorder recorder) { m_usageRecorder = std::move(recorder); }
    void setClock(const Clock *clock) { m_clock = clock; }

    // Inserts a "composer" row into the context and saves it; a failed save is
    // left for the context's next save.
    static UsageRecorder contextRecorder(ModelContext *context);

    QString categoryName() const { return m_categoryName; }
    void setCategoryName(const QString &name);
    QString categoryContext() const { return m_categoryContext; }
    void setCategoryContext(const QString &context);

    Stage stage() const { return m_stage; }
    QString errorMessage() const { return m_errorMessage; }
    QString placeholder() const;
    QString draft() const { return m_draft; }
    void setDraft(const QString &draft);
    bool canSend() const;
    bool showsSignIn() const { return m_showsSignIn; }
    bool canSave() const;
    QString saveButtonTitle() const;
    QString saveTooltip() const;
    QString scrollTarget() const;
    ComposerTranscriptModel *transcript() { return &m_transcript; }

    const std::optional<QList<TaxonomyComposer::ProposedCapsule>> &latestProposal() const { return m_latestProposal; }
    const std::shared_ptr<TaxonomyComposer> &composer() const { return m_composer; }

    // The greeting, once, when the sheet first shows.
    Q_INVOKABLE void seedGreeting();
    Q_INVOKABLE void send();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void saveProposal();
    Q_INVOKABLE void cancel() { Q_EMIT cancelled(); }
    // Asks again whether a road to the language model exists (the sheet shows
    // the sign-in panel while none does).
    Q_INVOKABLE void refreshTransport();

    QString greeting() const;

Q_SIGNALS:
    void categoryChanged();
    void stageChanged();
    void draftChanged();
    void canSendChanged();
    void showsSignInChanged();
    void proposalChanged();
    void scrollTargetChanged();
    void saved(const QList<brisolt::Capsule> &capsules);
    void cancelled();

private:
    static QCoro::Task<> runTurn(QPointer<CapsuleComposerViewModel> self, std::shared_ptr<TaxonomyComposer> composer,
                                 UsageRecorder recorder, QString text);
    void handleReply(const TaxonomyComposer::Reply &reply);
    void setStage(Stage stage, const QString &message = {});
    void appendTurn(ComposerTranscriptModel::Turn::Kind kind, QString text, QList<TaxonomyComposer::ProposedCapsule> capsules = {});

    QString m_categoryName;
    QString m_categoryContext;
    Stage m_stage = Stage::Collecting;
    QString m_errorMessage;
    QString m_draft;
    bool m_showsSignIn = false;
    ComposerTranscriptModel m_transcript;
    std::shared_ptr<TaxonomyComposer> m_composer;
    std::optional<QList<TaxonomyComposer::ProposedCapsule>> m_latestProposal;
    bool m_latestProposalSaved = false;

    TransportResolver m_resolver;
    bool m_followsAccount = true;
    bool m_watchingAccount = false;
    KeyLookup m_keyLookup;
    EngineFactory m_engineFactory;
    UsageRecorder m_usageRecorder;
    const Clock *m_clock = nullptr;
};

} // namespace brisolt
