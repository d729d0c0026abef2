/*
 * Serves the tray panel: while `active` it holds the library's screenshot count and the file URLs
 * of the newest screenshots, and it reads them again on activation, on any save that touches
 * screenshots and on any rollback. While inactive, nothing is read; the next activation catches
 * up. Panel commands become signals (dismiss, open main window, quit) or a call through the
 * injected Capture callbacks, with command-line flags chosen per capture mode. refresh() emits
 * contentChanged only when the count or the list of URLs really differs.
 */
#include "TrayPanelModel.h"

#include "app/Log.h"
#include "app/Screenshot.h"
#include "platform/ModelContext.h"

namespace brisolt {

TrayPanelModel::TrayPanelModel(ModelContext &context, Capture capture, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_capture(std::move(capture))
{
    // Saves while the panel is closed are skipped, since setActive(true) reads everything afresh
    // anyway.
    connect(&m_context, &ModelContext::didSave, this, [this](const ModelContext::Changes &changes) {
        if (m_active && changes.touches(Screenshot::entitySchema()))
            refresh();
    });
    // A rollback carries no change list, so any rollback causes a fresh read.
    connect(&m_context, &ModelContext::didRollback, this, [this] {
        if (m_active)
            refresh();
    });
}

void TrayPanelModel::setActive(bool active)
{
    // Setting the same value again does nothing and emits no signal.
    if (m_active == active)
        return;
    m_active = active;
    // Reading before activeChanged means any contentChanged reaches listeners first.
    if (m_active)
        refresh();
    Q_EMIT activeChanged();
}

QString TrayPanelModel::countLine(int count)
{
    // 1 gives "1 screenshot"; 0 or 3 give "0 screenshots" and "3 screenshots".
    return QStringLiteral("%1 screenshot%2").arg(count).arg(count == 1 ? QString() : QStringLiteral("s"));
}

QStringList TrayPanelModel::flagsFor(CaptureMode mode)
{
    switch (mode) {
    case CaptureMode::Selection: return {QStringLiteral("-i")};
    case CaptureMode::Window: return {QStringLiteral("-iW")};
    // Full screen passes an empty flag list to the trigger.
    case CaptureMode::FullScreen: break;
    }
    return {};
}

QVariantList TrayPanelModel::captureRows() const
{
    // The desktop's own screenshot keys do not save into the watched folder
    // everywhere, so no row promises a key it cannot keep. The panel takes no
    // keys; the library window's keys are its own and work only there.
    const auto row = [](const char *symbol, const char *title, CaptureMode mode, const char *shortcut) {
        return QVariantMap{{QStringLiteral("symbol"), QString::fromLatin1(symbol)},
                           {QStringLiteral("title"), QString::fromLatin1(title)},
                           {QStringLiteral("hint"), QString()},
                           {QStringLiteral("mode"), int(mode)},
                           {QStringLiteral("shortcut"), QString::fromLatin1(shortcut)}};
    };
    return {row("selection.pin.in.out", "Capture selection", CaptureMode::Selection, "Ctrl+Shift+4"),
            row("macwindow", "Capture window", CaptureMode::Window, "Ctrl+Shift+5"),
            row("rectangle.inset.filled", "Capture full screen", CaptureMode::FullScreen, "Ctrl+Shift+3")};
}

void TrayPanelModel::capture(int modeValue)
{
    // QML passes a plain int, so it is range-checked before the cast; 7 triggers nothing but still
    // dismisses the panel.
    const bool known = modeValue >= int(CaptureMode::Selection) && modeValue <= int(CaptureMode::FullScreen);
    const auto mode = CaptureMode(modeValue);
    // Only full-screen capture asks for permission, and a missing permission callback counts as
    // granted.
    const bool allowed =
        known && (mode != CaptureMode::FullScreen || !m_capture.ensureCapturePermission || m_capture.ensureCapturePermission());
    if (allowed && m_capture.trigger)
        m_capture.trigger(flagsFor(mode));
    Q_EMIT dismissRequested();
}

void TrayPanelModel::openMainWindow()
{
    Q_EMIT mainWindowRequested();
    Q_EMIT dismissRequested();
}

void TrayPanelModel::quit()
{
    Q_EMIT quitRequested();
}

QVariantMap TrayPanelModel::dragData(const QUrl &fileURL)
{
    if (!fileURL.isLocalFile())
        return {};
    // Only local files can be dragged; a remote URL gives an empty map. A file URL becomes one
    // URI-list line ending in CRLF.
    return {{QStringLiteral("text/uri-list"), QString::fromLatin1(fileURL.toEncoded() + "\r\n")}};
}

void TrayPanelModel::refresh()
{
    const auto count = m_context.fetchCount<Screenshot>();
    // Only the newest rows are read, so the panel costs the same in any library.
    const auto newest = m_context.fetch<Screenshot>(
        FetchDescriptor().sortedBy(SortDescriptor::reverse(QStringLiteral("capturedAt"))).withLimit(recentLimit));
    // If either read fails, the previous count and list stay as they were and no signal is sent.
    if (!count || !newest) {
        Log::error(Log::library(), QStringLiteral("tray panel could not read the library: %1").arg(m_context.lastError()));
        return;
    }
    QVariantList recent;
    for (const Screenshot *shot : *newest)
        recent.append(shot->fileURL());
    // Identical results emit nothing, so a save that changes no shown value does not redraw the
    // panel.
    if (*count == m_count && recent == m_recent)
        return;
    m_count = *count;
    m_recent = recent;
    Q_EMIT contentChanged();
}

} // namespace brisolt
