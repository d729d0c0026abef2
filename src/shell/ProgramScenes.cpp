/*
 * Builds the program's QML windows in a fixed order. It registers the library actions as the
 * shared ones, points the capture panel at this engine, and builds an unavailable-library model
 * only when the library store did not open. It then loads Main.qml with the controller, tray and
 * that model as initial properties. Windows are later found by name as properties of the single
 * root object. The destructor undoes the shared registrations.
 */
#include "ProgramScenes.h"

#include "AppController.h"
#include "LibraryUnavailableModel.h"
#include "ProgramLaunchSteps.h"
#include "TrayIcon.h"
#include "hud/CaptureHUDController.h"
#include "hud/CapturePanel.h"
#include "platform/DesktopServices.h"
#include "platform/FloatingWindow.h"

#include <QQuickWindow>

namespace brisolt {

ProgramScenes::ProgramScenes(ProgramLaunchSteps &steps, AppController &controller, TrayIcon &tray)
    : m_libraryActions(steps.library())
{
    // Stays registered while this object lives; the destructor clears it again.
    LibraryActions::setShared(&m_libraryActions);
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    // The capture panel draws with the program's engine and singletons.
    QuickCapturePanel::setEngine(&m_engine);
    // The library service hands the card its pipeline and preferences.
    CaptureHUDController::shared();
    if (!steps.libraryIsOpen()) {
        const LibraryStore &store = Library::store();
        // A failed upgrade takes precedence over the store's own failure and reason.
        if (const auto upgrade = Library::upgradeFailure())
            m_libraryUnavailable = std::make_unique<LibraryUnavailableModel>(*upgrade, store.filePath(), DesktopServices::system());
        else
            m_libraryUnavailable = std::make_unique<LibraryUnavailableModel>(store.failure(), store.failureReason(), store.filePath(),
                                                                             DesktopServices::system());
    }
    // Initial properties apply only to objects loaded after this call, so they must be set before
    // load(); libraryUnavailable is null when the library opened.
    m_engine.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller)},
                                   {QStringLiteral("tray"), QVariant::fromValue(&tray)},
                                   {QStringLiteral("libraryUnavailable"), QVariant::fromValue(m_libraryUnavailable.get())}});
    m_engine.load(QUrl(QStringLiteral("qrc:/Brisolt/Shell/Main.qml")));
    // The tray panel opens over the capture card, which floats over the rest.
    FloatingWindow::keepBelow(window("panel"));
}

ProgramScenes::~ProgramScenes()
{
    // Runs before the members are destroyed, so the engine and its windows still exist here.
    FloatingWindow::keepBelow(nullptr);
    CaptureHUDController::shared().shutDown();
    LibraryActions::setShared(nullptr);
}

QQuickWindow *ProgramScenes::window(const char *scene) const
{
    if (!loaded())
        return nullptr;
    // loaded() ensures there is exactly one root object; qobject_cast yields null when the named
    // property is missing or is not a window.
    return qobject_cast<QQuickWindow *>(m_engine.rootObjects().first()->property(scene).value<QObject *>());
}

} // namespace brisolt
