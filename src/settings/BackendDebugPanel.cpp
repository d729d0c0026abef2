/*
 * Presents the backend account state to QML as properties and passes each user action on to the
 * injected services. The short constructor fills a Services bundle from the shared instances and
 * the system clock. The other constructor also accepts substitutes, and it connects every service
 * signal that a row reads to the single changed signal, so QML rereads all the NOTIFY changed
 * properties together. The only state the panel keeps of its own is the dev id field text, which
 * has its own signal. loadOnAppear fills it from the auth service, and saveDevUserId writes it to
 * the keychain and to the auth service.
 */
#include "settings/BackendDebugPanel.h"

#include "app/Keychain.h"
#include "app/PreferencesService.h"
#include "backend/AuthService.h"
#include "backend/BalanceService.h"
#include "backend/TopUpUIState.h"
#include "platform/Clock.h"

#include <QMetaEnum>

namespace brisolt {

namespace {
// Keychain account under which saveDevUserId stores or removes the development id.
const QString kDevUserIdAccount = QStringLiteral("dev.user_id");
// Placeholder, an em dash, shown for an unknown balance or an absent dev id.
const QString kNone = QStringLiteral("\u2014");
} // namespace

// Binds the panel to the shared services, the system clock, the backend client's base URL and the
// AuthService developer switch setting.
BackendDebugPanel::BackendDebugPanel(QObject *parent)
    : BackendDebugPanel(Services{PreferencesService::shared(), AuthService::shared(), BalanceService::shared(), TopUpService::shared(),
                                 TopUpUIState::shared(), Clock::system(), BackendClient::shared().baseURL(),
                                 AuthService::kDeveloperSwitches},
                        parent)
{
}

BackendDebugPanel::BackendDebugPanel(Services services, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
{
    auto *prefs = &m_s.prefs;
    // Both preference toggles feed changed, which also refreshes showsDevIdentity because it reads
    // them.
    for (auto signal : {&PreferencesService::useBackendChanged, &PreferencesService::useDevAuthChanged})
        connect(prefs, signal, this, &BackendDebugPanel::changed);
    connect(&m_s.auth, &AuthService::identityChanged, this, &BackendDebugPanel::changed);
    // Each balance field that the balance row, tone, spinner and error read, so any part of a
    // fetch reaches QML through changed.
    for (auto signal : {&BalanceService::creditsChanged, &BalanceService::lastFetchChanged, &BalanceService::isLoadingChanged,
                        &BalanceService::lastErrorChanged})
        connect(&m_s.balance, signal, this, &BackendDebugPanel::changed);
    connect(&m_s.topUp, &TopUpService::stateChanged, this, &BackendDebugPanel::changed);
}

QString BackendDebugPanel::balanceText(std::optional<qint64> credits, std::optional<QDateTime> lastFetch, qint64 nowMs)
{
    // With no fetched balance the row shows the placeholder, whatever lastFetch holds.
    if (!credits)
        return kNone;
    QString text;
    if (*credits == 1)
        text = QStringLiteral("1 credit");
    else if (*credits == 0)
        text = QStringLiteral("0 credits \u00B7 routing falls back to on-device");
    else
        text = QStringLiteral("%1 credits").arg(*credits);
    if (lastFetch) {
        // Whole seconds, truncated: 30 999 ms gives 30, which is not above 30, so the suffix first
        // appears at 31 000 ms; a lastFetch later than nowMs gives a negative count and no suffix.
        const qint64 seconds = (nowMs - lastFetch->toMSecsSinceEpoch()) / 1000;
        if (seconds > 30)
            text += QStringLiteral(" \u00B7 %1s ago").arg(seconds);
    }
    return text;
}

BackendDebugPanel::Tone BackendDebugPanel::balanceTone(std::optional<qint64> credits)
{
    // Unknown or above 10 credits is Primary, 0 is Red, and 1 to 10 is Orange; a negative count
    // also falls to Orange.
    if (!credits || *credits > 10)
        return Tone::Primary;
    return *credits == 0 ? Tone::Red : Tone::Orange;
}

bool BackendDebugPanel::useBackend() const
{
    return m_s.prefs.useBackend();
}
void BackendDebugPanel::setUseBackend(bool on)
{
    m_s.prefs.setUseBackend(on);
}
bool BackendDebugPanel::useDevAuth() const
{
    return m_s.prefs.useDevAuth();
}
void BackendDebugPanel::setUseDevAuth(bool on)
{
    m_s.prefs.setUseDevAuth(on);
}

bool BackendDebugPanel::showsDevIdentity() const
{
    // All three must hold: a build without developer switches never shows the dev identity
    // controls, whatever the preferences say.
    return m_s.developerSwitches && useBackend() && useDevAuth();
}

void BackendDebugPanel::setDevUserIdInput(const QString &text)
{
    // Unchanged text emits nothing, so devUserIdInputChanged, and with it canSaveDevUserId, fires
    // only on a real change.
    if (m_devUserIdInput == text)
        return;
    m_devUserIdInput = text;
    Q_EMIT devUserIdInputChanged();
}

QString BackendDebugPanel::activeDevIdText() const
{
    const std::optional<QString> id = m_s.auth.devUserId();
    // An id that is absent or only whitespace shows the placeholder; any other id is shown
    // untrimmed.
    return id && !id->trimmed().isEmpty() ? *id : kNone;
}

bool BackendDebugPanel::isSignedIn() const
{
    return m_s.auth.isSignedIn();
}

QString BackendDebugPanel::balanceText() const
{
    // Feeds the live credits, fetch time and clock into the static formatter, so the age suffix is
    // computed each time QML rereads the property.
    return balanceText(m_s.balance.credits(), m_s.balance.lastFetch(), m_s.clock.nowMs());
}

BackendDebugPanel::Tone BackendDebugPanel::balanceTone() const
{
    return balanceTone(m_s.balance.credits());
}
bool BackendDebugPanel::isLoading() const
{
    return m_s.balance.isLoading();
}
QString BackendDebugPanel::lastError() const
{
    // Empty when there is no error; hasLastError tells that case apart from an error whose text is
    // empty.
    return m_s.balance.lastError().value_or(QString());
}
bool BackendDebugPanel::hasLastError() const
{
    return m_s.balance.lastError().has_value();
}
TopUpService::Phase BackendDebugPanel::topUpPhase() const
{
    return m_s.topUp.phase();
}

QString BackendDebugPanel::topUpState() const
{
    // The enumerator's name from the Q_ENUM metadata, so this text follows the Phase names as
    // declared.
    return QString::fromLatin1(QMetaEnum::fromType<TopUpService::Phase>().valueToKey(int(topUpPhase())));
}

QString BackendDebugPanel::toppedUpText() const
{
    const qint64 delta = m_s.topUp.creditsAdded();
    // The plural suffix is dropped only for exactly 1: "+1 credit", but "+0 credits" and "+3
    // credits".
    return QStringLiteral("Topped up \u2014 +%1 credit%2").arg(delta).arg(delta == 1 ? QString() : QStringLiteral("s"));
}

QString BackendDebugPanel::topUpFailedText() const
{
    return QStringLiteral("Top-up failed: ") + m_s.topUp.failureReason();
}

QString BackendDebugPanel::endpointCaption() const
{
    // Only the host goes into the caption; an empty host, as from an unset URL, shows the
    // not-configured wording instead.
    const QString host = m_s.backendBaseURL.host();
    return QStringLiteral("When useBackend is on AND there's an active session (real or dev), `/route` calls flow "
                          "through %1. The Anthropic API key on this machine is no longer used for routing \u2014 only "
                          "the BYOK fallback path needs it.")
        .arg(host.isEmpty() ? QStringLiteral("(no backend configured)") : host);
}

void BackendDebugPanel::loadOnAppear()
{
    // Goes through the setter, so the field is replaced by the stored id (or emptied) and signals
    // only if it differs.
    setDevUserIdInput(m_s.auth.devUserId().value_or(QString()));
    if (isSignedIn())
        refreshBalance();
}

void BackendDebugPanel::saveDevUserId()
{
    // Without developer switches nothing is stored, even if QML calls this.
    if (!m_s.developerSwitches)
        return;
    // The trimmed id is what reaches the keychain and the auth service, so blanks typed around it
    // are never kept.
    const QString id = m_devUserIdInput.trimmed();
    // A blank id is no identity: it is removed rather than stored empty.
    if (id.isEmpty()) {
        Keychain::remove(kDevUserIdAccount);
        m_s.auth.setDevUserId(std::nullopt);
        return;
    }
    Keychain::set(id, kDevUserIdAccount);
    m_s.auth.setDevUserId(id);
}

void BackendDebugPanel::refreshBalance()
{
    m_s.balance.startRefresh();
}

void BackendDebugPanel::topUp()
{
    m_s.ui.openTopUpExplainer(TopUpSource::Settings);
}

void BackendDebugPanel::cancelTopUp()
{
    m_s.topUp.cancel();
}

void BackendDebugPanel::retryTopUp()
{
    // Unlike topUp, a retry starts checkout directly with the Settings source rather than opening
    // the explainer.
    QCoro::Task<> running = m_s.topUp.startCheckout(TopUpSource::Settings);
    Q_UNUSED(running); // the service is long-lived and finishes on its own
}

void BackendDebugPanel::signOut()
{
    m_s.auth.signOut();
}

} // namespace brisolt
