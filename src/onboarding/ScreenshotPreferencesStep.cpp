#include "ScreenshotPreferencesStep.h"

#include "app/LaunchAtLogin.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "capture/DesktopScreenshotTool.h"
#include "platform/TrayHost.h"
#include "telemetry/Analytics.h"

#include <QDir>
#include <QPointer>
#include <filesystem>
#include <system_error>

namespace brisolt {

ScreenshotPreferencesStep::ScreenshotPreferencesStep(QObject *parent)
    : ScreenshotPreferencesStep(PreferencesService::shared(), &Analytics::track, TrayHost::shared(), parent)
{
}

ScreenshotPreferencesStep::ScreenshotPreferencesStep(PreferencesService &prefs, TrackEvent track, TrayHost &tray, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_track(std::move(track))
    , m_tray(tray)
{
    // A tray that comes (or goes) while the step is up changes what it names.
    connect(&m_tray, &TrayHost::mayHaveChanged, this, &ScreenshotPreferencesStep::locationNoticeChanged);
}

void ScreenshotPreferencesStep::setFolderChoice(int choice)
{
    if (choice != CreateNew && choice != UseExisting)
        return;
    if (m_folderChoice == choice)
        return;
    m_folderChoice = choice;
    Q_EMIT folderChoiceChanged();
}

void ScreenshotPreferencesStep::setLaunchAtLogin(bool on)
{
    if (m_launchAtLogin == on)
        return;
    m_launchAtLogin = on;
    Q_EMIT launchAtLoginChanged();
}

void ScreenshotPreferencesStep::setShowCapturesInstantly(bool on)
{
    if (m_showCapturesInstantly == on)
        return;
    m_showCapturesInstantly = on;
    Q_EMIT showCapturesInstantlyChanged();
}

QUrl ScreenshotPreferencesStep::dialogFolder() const
{
    return m_customFolder.isEmpty() ? QUrl::fromLocalFile(QDir::homePath()) : m_customFolder;
}

void ScreenshotPreferencesStep::folderChosen(const QUrl &folder)
{
    // A cancelled dialog or anything that is not a local folder changes nothing.
    if (!folder.isValid() || !folder.isLocalFile() || folder.toLocalFile().isEmpty())
        return;
    if (m_customFolder != folder) {
        m_customFolder = folder;
        Q_EMIT customFolderChanged();
    }
    setFolderChoice(UseExisting);
}

void ScreenshotPreferencesStep::continueTapped()
{
    if (m_isWorking)
        return;
    setIsWorking(true);
    setErrorMessage(std::nullopt);
    // The press returns at once; the save runs right after, on this thread.
    QMetaObject::invokeMethod(this, &ScreenshotPreferencesStep::saveAndContinue, Qt::QueuedConnection);
}

QString ScreenshotPreferencesStep::defaultFolderPath()
{
    return QDir::homePath() + QStringLiteral("/Brisolt");
}

std::optional<QString> ScreenshotPreferencesStep::createFolder(const QString &path)
{
    std::error_code ec;
    const std::filesystem::path target(path.toStdString());
    std::filesystem::create_directories(target, ec);
    if (!ec && std::filesystem::is_directory(target, ec))
        return std::nullopt;
    if (!ec)
        ec = std::make_error_code(std::errc::not_a_directory);
    return QStringLiteral("The folder \u201C%1\u201D couldn\u2019t be created: %2.")
        .arg(QDir::toNativeSeparators(path), QString::fromStdString(ec.message()));
}

void ScreenshotPreferencesStep::saveAndContinue()
{
    setIsWorking(true);
    const bool useExisting = m_folderChoice == UseExisting;
    const QString path = useExisting && !m_customFolder.isEmpty() ? m_customFolder.toLocalFile() : defaultFolderPath();

    if (const auto error = createFolder(path)) {
        fail(*error);
        return;
    }
    const QUrl folder = QUrl::fromLocalFile(QDir(path).absolutePath());
    m_prefs.setWatchedFolder(folder);

    // Only the location from before the program first changed it is worth
    // keeping: a later run would otherwise remember our own folder as the
    // "original" and the restore in the settings would lead nowhere.
    // Where the desktop's tool has no folder to set, nothing of the desktop
    // is changed (the step shows locationNotice instead), so there is nothing
    // to restore later either.
    if (DesktopScreenshotTool::canPointDesktopTool()) {
        if (!m_prefs.didChangeDesktopToolLocation())
            m_prefs.setOriginalScreenshotLocation(DesktopScreenshotTool::currentLocation());
        if (const auto error = DesktopScreenshotTool::setLocation(folder)) {
            fail(error->localizedDescription);
            return;
        }
        m_prefs.setDidChangeDesktopToolLocation(true);
    }

    if (m_launchAtLogin)
        LaunchAtLogin::enable();
    else
        LaunchAtLogin::disable();
    // A switch that was not offered changes nothing; the report says what holds.
    if (offersShowCapturesInstantly())
        m_prefs.setSkipDesktopToolPreview(m_showCapturesInstantly);

    m_track(AnalyticsEvent::onboardingFolderChosen(useExisting ? FolderChoiceKind::UsedExisting : FolderChoiceKind::CreatedNew));
    m_track(AnalyticsEvent::onboardingPreferencesSaved(m_launchAtLogin, m_prefs.skipDesktopToolPreview()));

    // The flow replaces this step when it moves on; whatever is left to do
    // must not touch a step that is gone.
    QPointer<ScreenshotPreferencesStep> self(this);
    Q_EMIT continued();
    if (self)
        setIsWorking(false);
}

QString ScreenshotPreferencesStep::locationNotice() const
{
    return DesktopScreenshotTool::canPointDesktopTool() ? QString() : DesktopScreenshotTool::unsupportedLocationText(m_tray.isAvailable());
}

bool ScreenshotPreferencesStep::offersShowCapturesInstantly()
{
    return DesktopScreenshotTool::canSetFloatingThumbnail();
}

void ScreenshotPreferencesStep::fail(const QString &message)
{
    Log::error(Log::settings(), QStringLiteral("onboarding preferences not saved err=%1").arg(Log::priv(message)));
    setErrorMessage(message);
    setIsWorking(false);
}

void ScreenshotPreferencesStep::setIsWorking(bool working)
{
    if (m_isWorking == working)
        return;
    m_isWorking = working;
    Q_EMIT isWorkingChanged();
}

void ScreenshotPreferencesStep::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

} // namespace brisolt
