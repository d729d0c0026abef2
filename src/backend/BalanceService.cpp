/*
 * Keeps a local copy of the prepaid credits balance and reports changes to it. refresh waits until
 * AuthService knows the stored identity, fetches "balance" through BackendClient, and records
 * credits, fetch time and error text through assignNotifying, so signals fire only on a real
 * change. spend lowers the cached value locally, and both spend and a successful fetch feed
 * checkLowBalanceWarning, which sends one analytics event each time the balance enters a new band.
 * A 404 is read as zero credits, and authentication errors become the fixed "Not signed in" text,
 * which the constructor's identityChanged hook clears.
 */
#include "BalanceService.h"

#include "AuthService.h"
#include "Notifying.h"
#include "TopUpUIState.h"
#include "app/Log.h"
#include "platform/Clock.h"

#include <QPointer>

namespace brisolt {

// Two steps can fail here: parsing the body as a JSON object, then reading its integer "credits".
// Either failure returns nullopt and passes error to the helper. For example, {"credits": 42}
// gives credits 42.
std::optional<BalanceService::BalanceResponse> BalanceService::BalanceResponse::fromJson(const QByteArray &json, QString *error)
{
    const std::optional<QJsonObject> object = BackendClient::Json::object(json, error);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> credits = BackendClient::Json::integer(*object, QStringLiteral("credits"), error);
    if (!credits)
        return std::nullopt;
    return BalanceResponse{*credits};
}

BalanceService::BalanceService(AuthService &auth, TopUpUIState &ui, BackendClient client, Tracker track, const Clock &clock,
                               QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_ui(ui)
    , m_client(std::move(client))
    , m_track(std::move(track))
    , m_clock(clock)
{
    // "Not signed in" speaks of the identity there was: once another one
    // signs in (a development id saved, a session stored), it no longer holds.
    connect(&m_auth, &AuthService::identityChanged, this, [this] {
        // Only this exact text is cleared, so a network error stays until the next refresh
        // replaces it.
        if (m_auth.isSignedIn() && m_lastError == notSignedIn())
            setLastError(std::nullopt);
    });
}

QString BalanceService::notSignedIn()
{
    return QStringLiteral("Not signed in");
}

BalanceService &BalanceService::shared()
{
    // The instance is built on the first call, which C++ makes thread-safe, and it is never
    // deleted, so other singletons can keep references to it.
    static BalanceService *instance =
        new BalanceService(AuthService::shared(), TopUpUIState::shared(), BackendClient::shared(), Analytics::track, Clock::system());
    return *instance;
}

BalanceService *BalanceService::create(QQmlEngine *, QJSEngine *)
{
    BalanceService *service = &shared();
    // Without C++ ownership, the QML engine could garbage-collect a singleton it did not create.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

QCoro::Task<> BalanceService::refresh()
{
    // The service can be destroyed while suspended; the QPointer is then null, and each resume
    // point checks it before touching members.
    QPointer<BalanceService> self(this);
    // At launch the stored identity is still being read from the keyring:
    // until it is known, a user who is signed in would count as signed out.
    if (!m_auth.storedValuesKnown()) {
        QCoro::Task<> loading = m_auth.storedValuesLoaded();
        co_await std::move(loading);
        if (!self)
            co_return;
    }
    // Credits are cleared too, so no balance from an earlier identity stays on show.
    if (!m_auth.isSignedIn()) {
        setCredits(std::nullopt);
        setLastError(notSignedIn());
        co_return;
    }
    // Loading starts only once a request goes out. Every outcome below ends at
    // setIsLoading(false), unless the object died mid-await.
    setIsLoading(true);
    // A local copy lives in the coroutine frame, so the awaited call does not reach through this.
    const BackendClient client = m_client;
    const QString path = QStringLiteral("balance");
    BackendClient::Result<BalanceResponse> result = co_await client.get<BalanceResponse>(path);
    if (!self)
        co_return;

    using Kind = BackendClient::BackendError::Kind;
    if (result.ok()) {
        setCredits(result.value().credits);
        setLastFetch(QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC));
        setLastError(std::nullopt);
        // Only a fetched balance is checked against the bands; the 404 branch's zero is not.
        checkLowBalanceWarning(result.value().credits);
        // A successful fetch hides the AI-unavailable banner; the check skips the setter when it
        // is already hidden.
        if (m_ui.showAIUnavailableBanner())
            m_ui.setShowAIUnavailableBanner(false);
    } else if (const auto &error = result.error(); error.kind == Kind::clientError && error.status == 404) {
        // The backend has no balance for a new account yet.
        setCredits(0);
        setLastFetch(QDateTime::fromMSecsSinceEpoch(m_clock.nowMs(), Qt::UTC));
        setLastError(std::nullopt);
    } else if (error.kind == Kind::unauthenticated || error.kind == Kind::authExpired) {
        // Unlike the signed-out path above, credits keep their last value here.
        setLastError(notSignedIn());
    } else {
        // The user sees errorDescription, while the log gets the longer logDescription.
        setLastError(error.errorDescription());
        Log::error(Log::balance(), QStringLiteral("refresh failed err=%1").arg(error.logDescription()));
    }
    setIsLoading(false);
}

void BalanceService::startRefresh()
{
    QCoro::Task<> running = refresh();
    Q_UNUSED(running); // finishes on its own
}

void BalanceService::spend(qint64 amount)
{
    // Nothing is spent before a balance is known.
    if (!m_credits)
        return;
    // The result is clamped at zero: credits 3 minus amount 5 leaves 0, not -2.
    const qint64 left = std::max<qint64>(*m_credits - amount, 0);
    setCredits(left);
    checkLowBalanceWarning(left);
}

void BalanceService::checkLowBalanceWarning(qint64 balance)
{
    // Worked example: spending down to 8 gives OneToTen, which differs from a stored
    // ElevenToFifty, so the event fires and OneToTen is stored. A later 5 stays in OneToTen and
    // sends nothing. A refresh to 60 has no band and resets the stored one.
    const std::optional<BalanceBucket> band = balanceBucket(balance);
    if (!band) {
        // Back above every band: the next entry into one warns again.
        setLastFiredWarningBucket(std::nullopt);
        return;
    }
    if (band == m_lastFiredWarningBucket)
        return;
    // The tracker may be empty, as an injected Tracker can be.
    if (m_track)
        m_track(AnalyticsEvent::balanceWarningShown(*band));
    setLastFiredWarningBucket(band);
}

void BalanceService::setCredits(std::optional<qint64> value)
{
    assignNotifying(this, m_credits, value, &BalanceService::creditsChanged);
}

void BalanceService::setLastFetch(std::optional<QDateTime> value)
{
    assignNotifying(this, m_lastFetch, std::move(value), &BalanceService::lastFetchChanged);
}

void BalanceService::setIsLoading(bool value)
{
    assignNotifying(this, m_isLoading, value, &BalanceService::isLoadingChanged);
}

void BalanceService::setLastError(std::optional<QString> value)
{
    assignNotifying(this, m_lastError, std::move(value), &BalanceService::lastErrorChanged);
}

void BalanceService::setLastFiredWarningBucket(std::optional<BalanceBucket> value)
{
    assignNotifying(this, m_lastFiredWarningBucket, value, &BalanceService::lastFiredWarningBucketChanged);
}

} // namespace brisolt
