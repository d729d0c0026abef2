/*
 * Runs the chat sheet where a user describes a capsule and a language model answers or proposes
 * capsules. A draft is trimmed and sent; send() creates the composer engine on first use and
 * starts the runTurn coroutine. The reply is then routed to handleReply or to the error stage. The
 * stage (Collecting, Thinking, Error) gates canSend, the placeholder and the scroll target.
 * saveProposal turns the latest proposal into Capsule values once and hands them out through the
 * saved signal. The transport resolver, key lookup, engine factory and usage recorder are
 * replaceable function members, and each is called only where it is needed.
 */
#include "authoring/CapsuleComposerViewModel.h"

#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/UsageLog.h"
#include "backend/AuthService.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QPointer>

namespace brisolt {

namespace {

// Spaces and tabs only: a draft of line breaks is something to send.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // Separator_Space covers ordinary and other Unicode spaces, and tab is added by hand. Line
    // breaks are neither, so "\t \n " trims to "\n", which is not empty and can be sent.
    auto blank = [](QChar c) { return c.category() == QChar::Separator_Space || c == u'\t'; };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

} // namespace

CapsuleComposerViewModel::CapsuleComposerViewModel(QObject *parent)
    : QObject(parent)
    , m_transcript(this)
    , m_resolver([] { return TaxonomyComposer::resolveTransport(); })
    , m_keyLookup(&TaxonomyComposer::ownAPIKey)
    , m_engineFactory([](TaxonomyComposer::Transport transport, std::optional<QString> context) {
        // A shared_ptr, so runTurn can keep the engine alive after this view model is gone.
        return std::make_shared<TaxonomyComposer>(std::move(transport), std::move(context));
    })
    // The library store opens at the first record, not when a sheet is made.
    , m_usageRecorder([](const TaxonomyComposer::Usage &usage) { contextRecorder (&Library::context())(usage); })
{
}

void CapsuleComposerViewModel::setTransportResolver(TransportResolver resolver)
{
    // Clearing m_followsAccount stops account signals from being wired up later. If they were
    // already connected they stay connected and now re-run the new resolver.
    m_resolver = std::move(resolver);
    m_followsAccount = false;
    refreshTransport();
}

CapsuleComposerViewModel::UsageRecorder CapsuleComposerViewModel::contextRecorder(ModelContext *context)
{
    // If the context is destroyed before a reply arrives, that usage is dropped instead of
    // touching a dead object.
    QPointer<ModelContext> guarded(context);
    return [guarded](const TaxonomyComposer::Usage &usage) {
        if (!guarded)
            return;
        // Every composer record is kind "composer" with no screenshot, and it is saved at once,
        // one save per reply.
        guarded->insert(new UsageLog(QStringLiteral("composer"), usage.model, usage.inputTokens, usage.outputTokens, std::nullopt));
        guarded->save();
    };
}

void CapsuleComposerViewModel::setCategoryName(const QString &name)
{
    if (name == m_categoryName)
        return;
    m_categoryName = name;
    Q_EMIT categoryChanged();
}

void CapsuleComposerViewModel::setCategoryContext(const QString &context)
{
    if (context == m_categoryContext)
        return;
    // The context is read only when the composer is first created in send(), so a change after the
    // first send does not reach the running conversation.
    m_categoryContext = context;
    Q_EMIT categoryChanged();
}

QString CapsuleComposerViewModel::placeholder() const
{
    return m_stage == Stage::Thinking ? QStringLiteral("Brisolt is thinking…") : QStringLiteral("Reply…");
}

void CapsuleComposerViewModel::setDraft(const QString &draft)
{
    if (draft == m_draft)
        return;
    // Read before the change so canSendChanged fires only when the answer actually flips, for
    // example from "" to "a".
    const bool could = canSend();
    m_draft = draft;
    Q_EMIT draftChanged();
    if (canSend() != could)
        Q_EMIT canSendChanged();
}

bool CapsuleComposerViewModel::canSend() const
{
    return m_stage != Stage::Thinking && !trimSpacesAndTabs(m_draft).isEmpty();
}

bool CapsuleComposerViewModel::canSave() const
{
    // False both before any proposal and after the current one has been saved; a new proposal
    // turns it back on.
    return m_latestProposal.has_value() && !m_latestProposalSaved;
}

QString CapsuleComposerViewModel::saveButtonTitle() const
{
    if (!m_latestProposal)
        return QStringLiteral("Save");
    if (m_latestProposal->size() == 1)
        return QStringLiteral("Save capsule");
    // Three proposed capsules give "Save 3 capsules"; an empty proposal list gives "Save 0
    // capsules".
    return QStringLiteral("Save %1 capsules").arg(m_latestProposal->size());
}

QString CapsuleComposerViewModel::saveTooltip() const
{
    return m_latestProposal ? QStringLiteral("Save the proposed capsule(s)") : QStringLiteral("Once a proposal lands you can save it here");
}

QString CapsuleComposerViewModel::scrollTarget() const
{
    if (m_stage == Stage::Thinking)
        return QStringLiteral("thinking");
    if (m_stage == Stage::Error)
        return QStringLiteral("error");
    const auto &turns = m_transcript.turns();
    // Without a stage marker, the view is pointed at the newest turn by its UUID string, or
    // nowhere while the transcript is empty.
    return turns.isEmpty() ? QString() : uuidString(turns.last().id);
}

QString CapsuleComposerViewModel::greeting() const
{
    // The category name is lowercased, so "Design" gives "You're building a design capsule."
    if (!m_categoryName.isEmpty())
        return QStringLiteral("You're building a ") + m_categoryName.toLower()
            + QStringLiteral(" capsule. What specifically do you want to collect — and how do you usually think about "
                             "organizing it?");
    return QStringLiteral("What kinds of things would you save here? Tell me what you'd put in this capsule — be "
                          "specific about scope and how you'd want to find things later.");
}

void CapsuleComposerViewModel::seedGreeting()
{
    // Only on an empty transcript, so calling this again adds no second greeting.
    if (m_transcript.rowCount() == 0)
        appendTurn(ComposerTranscriptModel::Turn::Kind::assistant, greeting());
}

void CapsuleComposerViewModel::refreshTransport()
{
    // Signing in or out, or the backend switch, can open or close the road
    // while the sheet is up.
    if (m_followsAccount && !m_watchingAccount) {
        m_watchingAccount = true;
        connect(&PreferencesService::shared(), &PreferencesService::useBackendChanged, this, &CapsuleComposerViewModel::refreshTransport);
        connect(&AuthService::shared(), &AuthService::identityChanged, this, &CapsuleComposerViewModel::refreshTransport);
        // The stored key becomes known after the sheet may already be up.
        connect(&AuthService::shared(), &AuthService::cloudAPIKeyChanged, this, &CapsuleComposerViewModel::refreshTransport);
    }
    // A resolver with no transport means the sign-in prompt is shown. The signal fires only when
    // that answer changes.
    const bool signIn = !m_resolver();
    if (signIn == m_showsSignIn)
        return;
    m_showsSignIn = signIn;
    Q_EMIT showsSignInChanged();
}

void CapsuleComposerViewModel::send()
{
    const QString text = trimSpacesAndTabs(m_draft);
    if (text.isEmpty() || m_stage == Stage::Thinking)
        return;
    if (!m_composer) {
        // Resolved once; the engine keeps this transport for all later turns, even if the account
        // changes afterwards.
        std::optional<TaxonomyComposer::Transport> transport = m_resolver();
        if (!transport)
            transport = TaxonomyComposer::Transport::direct(m_keyLookup().value_or(QString()));
        m_composer =
            m_engineFactory(std::move(*transport), m_categoryContext.isEmpty() ? std::nullopt : std::optional<QString>(m_categoryContext));
    }
    // The user turn is shown before the draft is cleared and the stage becomes Thinking, which
    // blocks another send until the reply lands.
    appendTurn(ComposerTranscriptModel::Turn::Kind::user, text);
    setDraft(QString());
    setStage(Stage::Thinking);
    // Not awaited: the coroutine runs on its own, holding a QPointer to this object and its own
    // copies of the engine and recorder.
    runTurn(this, m_composer, m_usageRecorder, text);
}

QCoro::Task<> CapsuleComposerViewModel::runTurn(QPointer<CapsuleComposerViewModel> self, std::shared_ptr<TaxonomyComposer> composer,
                                                UsageRecorder recorder, QString text)
{
    // Cleared first so a failed call can never record the usage of an earlier turn.
    composer->setLastUsage(std::nullopt);
    composer->appendUser(text);
    const TaxonomyComposer::Result result = co_await composer->send();
    // The sheet may have been closed meanwhile: its state is gone, the record is not.
    if (self) {
        if (result.ok())
            self->handleReply(result.reply());
        else
            self->setStage(Stage::Error, result.errorMessage());
    }
    // Recording depends only on the result and the copied recorder, so a successful reply is
    // logged even after the sheet has closed.
    if (result.ok() && composer->lastUsage() && recorder)
        recorder(*composer->lastUsage());
}

void CapsuleComposerViewModel::handleReply(const TaxonomyComposer::Reply &reply)
{
    if (reply.kind == TaxonomyComposer::Reply::Kind::proposals) {
        // A new proposal replaces the last one and resets the saved flag, so it can be saved
        // again.
        m_latestProposal = reply.proposals;
        m_latestProposalSaved = false;
        appendTurn(ComposerTranscriptModel::Turn::Kind::proposal, QString(), reply.proposals);
        Q_EMIT proposalChanged();
    } else {
        appendTurn(ComposerTranscriptModel::Turn::Kind::assistant, reply.text);
    }
    setStage(Stage::Collecting);
}

void CapsuleComposerViewModel::dismissError()
{
    if (m_stage == Stage::Error)
        setStage(Stage::Collecting);
}

void CapsuleComposerViewModel::saveProposal()
{
    // One proposal becomes capsules once, however often the button is pressed.
    if (!canSave())
        return;
    // Uses the injected clock if one is set; otherwise the system clock.
    const Clock &clock = m_clock ? *m_clock : Clock::system();
    QList<Capsule> capsules;
    for (const TaxonomyComposer::ProposedCapsule &proposed : std::as_const(*m_latestProposal)) {
        Capsule capsule;
        capsule.id = QUuid::createUuid();
        capsule.name = proposed.name;
        capsule.systemImage = proposed.icon;
        // The clock is read per capsule, so capsules saved together may differ by a few
        // milliseconds.
        capsule.createdAt = Date::fromMsSince1970(clock.nowMs());
        for (const TaxonomyComposer::ProposedGroup &group : proposed.groups)
            capsule.taxonomy.groups.append(CapsuleGroup{QUuid::createUuid(), group.name, group.items});
        capsule.showsItemsInSidebar = false;
        capsules.append(capsule);
    }
    // Marked saved before saved is emitted, so a slot that calls saveProposal again finds canSave
    // false.
    m_latestProposalSaved = true;
    Q_EMIT proposalChanged();
    Q_EMIT saved(capsules);
}

void CapsuleComposerViewModel::setStage(Stage stage, const QString &message)
{
    // The message is part of the state, so the same stage with a new error text still notifies.
    if (stage == m_stage && message == m_errorMessage)
        return;
    const bool could = canSend();
    m_stage = stage;
    m_errorMessage = message;
    Q_EMIT stageChanged();
    if (canSend() != could)
        Q_EMIT canSendChanged();
    // Emitted on every real change, since both the Thinking and Error stages change where the view
    // scrolls.
    Q_EMIT scrollTargetChanged();
}

void CapsuleComposerViewModel::appendTurn(ComposerTranscriptModel::Turn::Kind kind, QString text,
                                          QList<TaxonomyComposer::ProposedCapsule> capsules)
{
    // Each turn gets a new UUID, and the scroll target then points at it.
    m_transcript.append({QUuid::createUuid(), kind, std::move(text), std::move(capsules)});
    Q_EMIT scrollTargetChanged();
}

} // namespace brisolt
