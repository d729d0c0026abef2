#include "IntegrationsSettingsModel.h"

#include "backend/AuthService.h"
#include "platform/LocalLanguageModel.h"
#include "telemetry/Analytics.h"

#include <QCoreApplication>
#include <QPointer>

namespace brisolt {

namespace {

QCoro::Task<bool> systemLocalModelAnswers()
{
    const std::optional<QString> model = co_await LocalLanguageModel::systemDefault().availableModel();
    co_return model.has_value();
}

} // namespace

IntegrationsSettingsModel::IntegrationsSettingsModel(QObject *parent)
    : IntegrationsSettingsModel(AuthService::shared(), &Analytics::track, &systemLocalModelAnswers, parent)
{
}

IntegrationsSettingsModel::IntegrationsSettingsModel(AuthService &auth, TrackEvent track, LocalModelProbe probe, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_track(std::move(track))
    , m_text(auth.cloudAPIKey().value_or(QString()))
    , m_hasKey(!m_text.isEmpty())
    , m_usesCloud(m_hasKey)
    , m_probe(probe ? std::move(probe) : LocalModelProbe(&systemLocalModelAnswers))
    , m_error(lostAtLastEndText(m_auth.cloudAPIKeyLostAtLastEnd()))
{
    connect(&m_auth, &AuthService::cloudAPIKeyChanged, this, &IntegrationsSettingsModel::refreshStatus);
    // The keyring answers after the page is up: show the stored key then,
    // unless the user has started typing.
    connect(&m_auth, &AuthService::storedValuesKnownChanged, this, [this] {
        if (m_edited)
            return;
        m_text = m_auth.cloudAPIKey().value_or(QString());
        m_hasKey = !m_text.isEmpty();
        Q_EMIT apiKeyTextChanged();
        refreshStatus();
    });
    // The quit waits for the keyring only within its grace: a key left in the
    // field starts its write as the event loop ends, not when the windows go.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &IntegrationsSettingsModel::commit);
    // Told at the first start after the loss, not at every one.
    if (!m_error.isEmpty())
        m_auth.cloudAPIKeyLossTold();
    if (!m_usesCloud)
        probeLocalModel();
}

IntegrationsSettingsModel::~IntegrationsSettingsModel()
{
    // The account session outlives the page and finishes the write.
    commit();
}

QString IntegrationsSettingsModel::statusText() const
{
    if (m_usesCloud)
        return QStringLiteral("Claude Haiku with vision will run when you route a shot to a capsule");
    if (!m_localModel)
        return QStringLiteral("Looking for a local model…");
    if (*m_localModel)
        return QStringLiteral("On-device text-only fallback when you route to a capsule");
    return QStringLiteral("No API key and no local model: routed shots won't be classified");
}

QString IntegrationsSettingsModel::statusSymbol() const
{
    if (m_usesCloud)
        return QStringLiteral("checkmark.seal.fill");
    return nothingClassifies() ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("cpu");
}

void IntegrationsSettingsModel::edit(const QString &text)
{
    if (!AuthService::isValidCloudAPIKey(text)) {
        // The field goes back to what it held before.
        setError(QStringLiteral("An API key can't contain a line break."));
        Q_EMIT apiKeyTextChanged();
        return;
    }
    m_edited = true;
    m_dirty = true;
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT apiKeyTextChanged();
}

void IntegrationsSettingsModel::commit()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    // Typed back to the key already stored: nothing to ask the keyring.
    if (m_error.isEmpty() && m_text == m_auth.cloudAPIKey().value_or(QString()))
        return;
    store(m_text);
}

void IntegrationsSettingsModel::setAPIKey(const QString &text)
{
    edit(text);
    commit();
}

QCoro::Task<> IntegrationsSettingsModel::store(QString text)
{
    // The secret store answers off the GUI thread, in the order asked.
    QPointer<IntegrationsSettingsModel> self(this);
    const TrackEvent track = m_track;
    const bool hadKey = m_hasKey;
    QCoro::Task<SecretStore::Outcome> write = m_auth.setCloudAPIKey(text);
    const SecretStore::Outcome outcome = co_await std::move(write);
    // Reported when the user goes from no key to a key or back, also when the
    // page closed meanwhile.
    const bool reported = outcome.ok && hadKey == text.isEmpty();
    if (reported && track)
        track(AnalyticsEvent::settingsByokEnabled(!text.isEmpty()));
    if (!self)
        co_return;
    if (!outcome.ok) {
        setError(failureText(outcome, text.isEmpty()));
    } else {
        setError({});
        if (reported)
            m_hasKey = !text.isEmpty();
    }
    refreshStatus();
}

QString IntegrationsSettingsModel::lostAtLastEndText(PreferencesService::UnsavedKey lost)
{
    switch (lost) {
    case PreferencesService::UnsavedKey::none: break;
    case PreferencesService::UnsavedKey::notTaken:
        return QStringLiteral("The key typed before Brisolt last quit wasn't saved: the keyring hadn't stored it when Brisolt ended. "
                              "Type or paste the key again.");
    case PreferencesService::UnsavedKey::noKeyring:
        return QStringLiteral("The key typed before Brisolt last quit wasn't saved: no keyring (Secret Service) was available to keep "
                              "it.");
    }
    return {};
}

QString IntegrationsSettingsModel::failureText(const SecretStore::Outcome &outcome, bool removing)
{
    // A dismissed unlock prompt is the user's to undo: say so, not that
    // there is no keyring at all.
    if (outcome.notCreated)
        return removing ? QStringLiteral("The key couldn't be removed from the keyring.")
                        : QStringLiteral("The key wasn't saved: the keyring wasn't created. Type or paste the key again and create "
                                         "the keyring when asked.");
    if (outcome.notUnlocked)
        return removing ? QStringLiteral("The key wasn't removed: the keyring wasn't unlocked. Clear the field again and unlock the "
                                         "keyring when asked.")
                        : QStringLiteral("The key wasn't saved: the keyring wasn't unlocked. Type or paste the key again and unlock "
                                         "the keyring when asked.");
    return removing ? QStringLiteral("The key couldn't be removed from the keyring.")
                    : QStringLiteral("The key can't be stored: no keyring (Secret Service) is available. Nothing was saved.");
}

void IntegrationsSettingsModel::refreshStatus()
{
    // The key an analysis would use now, wherever it is kept.
    const bool usesCloud = m_auth.cloudAPIKey().has_value();
    // Without a key the local model is the road: ask whether one answers,
    // each time the key goes (a server may have started meanwhile).
    if (!usesCloud && (m_usesCloud || !m_localModel))
        probeLocalModel();
    if (usesCloud == m_usesCloud)
        return;
    m_usesCloud = usesCloud;
    Q_EMIT statusChanged();
}

QCoro::Task<> IntegrationsSettingsModel::probeLocalModel()
{
    const int probe = ++m_probes;
    QPointer<IntegrationsSettingsModel> self(this);
    QCoro::Task<bool> asking = m_probe();
    const bool answers = co_await std::move(asking);
    if (!self || probe != m_probes)
        co_return;
    if (m_localModel == answers)
        co_return;
    m_localModel = answers;
    Q_EMIT statusChanged();
}

void IntegrationsSettingsModel::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorTextChanged();
}

} // namespace brisolt
