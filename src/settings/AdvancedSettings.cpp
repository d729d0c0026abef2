/*
 * Carries out the Advanced tab's actions against preferences, the model context and the capture
 * HUD. The default constructor wires in the shared services; the other takes them as arguments.
 * Preferences are held through a QPointer, so each use checks it and does nothing once it is gone.
 * Restoring the screenshot location reports failure through restoreError, and resetting the
 * library runs as a coroutine over a capture pipeline.
 */
#include "settings/AdvancedSettings.h"

#include "app/Library.h"
#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "backend/Notifying.h"
#include "capture/CapturePipeline.h"
#include "capture/DesktopScreenshotTool.h"
#include "capture/PipelineReporter.h"
#include "hud/CaptureHUDController.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"

#include <QDir>

namespace brisolt {

AdvancedSettings::AdvancedSettings(QObject *parent)
    : AdvancedSettings(PreferencesService::shared(), Library::context(), CaptureHUDController::shared(), parent)
{
}

AdvancedSettings::AdvancedSettings(PreferencesService &prefs, ModelContext &context, CaptureHUDController &hud, QObject *parent)
    : QObject(parent)
    , m_prefs(&prefs)
    , m_context(context)
    , m_hud(hud)
{
    // Forwarded so that QML's didChangeScreenshotLocation property updates whenever the stored
    // flag changes.
    connect(&prefs, &PreferencesService::didChangeDesktopToolLocationChanged, this, &AdvancedSettings::didChangeScreenshotLocationChanged);
}

bool AdvancedSettings::didChangeScreenshotLocation() const
{
    return m_prefs && m_prefs->didChangeDesktopToolLocation();
}

void AdvancedSettings::setShowingOnboardingReset(bool showing)
{
    assignNotifying(this, m_showingOnboardingReset, showing, &AdvancedSettings::showingOnboardingResetChanged);
}

void AdvancedSettings::setShowingLibraryReset(bool showing)
{
    assignNotifying(this, m_showingLibraryReset, showing, &AdvancedSettings::showingLibraryResetChanged);
}

void AdvancedSettings::setRestoreError(std::optional<QString> error)
{
    assignNotifying(this, m_restoreError, std::move(error), &AdvancedSettings::restoreErrorChanged);
}

QString AdvancedSettings::defaultScreenshotLocation()
{
    // Home folder plus "/Desktop", not localized: a home of /home/user gives /home/user/Desktop.
    return QDir::homePath() + QStringLiteral("/Desktop");
}

void AdvancedSettings::restoreScreenshotLocation()
{
    if (!m_prefs)
        return;
    const QString path = m_prefs->originalScreenshotLocation().value_or(defaultScreenshotLocation());
    if (const std::optional<DesktopScreenshotTool::Error> error = DesktopScreenshotTool::setLocation(QUrl::fromLocalFile(path))) {
        // The desktop still saves into our folder: saying otherwise would
        // leave the user without a way back.
        Log::error(Log::settings(), QStringLiteral("restore screenshot location failed err=%1").arg(error->localizedDescription));
        setRestoreError(QStringLiteral("The screenshot location couldn\u2019t be restored: %1.").arg(error->localizedDescription));
        return;
    }
    // The error is cleared and the changed flag reset only on success; after a failure the flag
    // stays set, so the restore can be tried again.
    setRestoreError(std::nullopt);
    m_prefs->setDidChangeDesktopToolLocation(false);
}

void AdvancedSettings::rerunOnboarding()
{
    if (m_prefs)
        m_prefs->setHasCompletedOnboarding(false);
}

void AdvancedSettings::resetLibrary()
{
    // Starts reset() without awaiting it, so success or failure shows only in the log.
    reset();
}

QCoro::Task<bool> AdvancedSettings::reset()
{
    // The tab may close while the rows go; the pipeline lives in this frame.
    CapturePipeline pipeline(m_context, PipelineReporter::program());
    // An empty optional means the removal failed; otherwise it holds the number of rows removed.
    auto removing = pipeline.removeAllRecords();
    const std::optional<int> removed = co_await removing;
    if (!removed) {
        Log::error(Log::settings(), QStringLiteral("reset library save failed"));
        co_return false;
    }
    Log::info(Log::settings(), QStringLiteral("library reset removed=%1").arg(*removed));
    co_return true;
}

void AdvancedSettings::showHUDForMostRecentShot()
{
    // Asks for the newest screenshot by capturedAt, at most one row; a failed fetch and an empty
    // library are treated alike.
    const auto newest =
        m_context.fetch<Screenshot>(FetchDescriptor().sortedBy(SortDescriptor::reverse(QStringLiteral("capturedAt"))).withLimit(1));
    if (!newest || newest->isEmpty()) {
        Log::info(Log::settings(), QStringLiteral("manual HUD trigger: library empty, no shot to show"));
        return;
    }
    Screenshot *shot = newest->first();
    Log::info(Log::settings(), QStringLiteral("manual HUD trigger shot=%1").arg(uuidString(shot->id())));
    m_hud.enqueue(shot);
}

} // namespace brisolt
