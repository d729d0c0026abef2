#include "hud/CaptureHUDController.h"

#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "backend/BalanceService.h"
#include "backend/Notifying.h"
#include "capture/RouteFailure.h"
#include "hud/CaptureHUDViewModel.h"
#include "hud/CapturePanel.h"
#include "hud/CaptureStackModel.h"
#include "hud/HudTuning.h"
#include "platform/Clock.h"
#include "platform/DesktopServices.h"
#include "platform/ModelContext.h"
#include "platform/Uuid.h"
#include "telemetry/Analytics.h"

#include "design/ScreenshotThumbnailCache.h"
#include "design/Theme.h"
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <cmath>

namespace brisolt {

namespace {

QString shotId(const Screenshot *shot)
{
    return shot ? uuidString(shot->id()) : QString();
}

bool sameShot(const Screenshot *a, const Screenshot *b)
{
    return a && b && a->id() == b->id();
}

// Seconds from the preferences as whole milliseconds; what cannot be a
// duration becomes none.
int durationMs(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return int(std::min(seconds * 1000.0, 600'000.0));
}

} // namespace

CaptureHUDController::Environment CaptureHUDController::Environment::program()
{
    Environment env;
    env.track = [](const AnalyticsEvent &event) { Analytics::track(event); };
    env.clock = &Clock::system();
    env.pointer = [] { return QCursor::pos(); };
    env.screens = [] {
        QList<ScreenInfo> list;
        QScreen *primary = QGuiApplication::primaryScreen();
        if (primary)
            list.append({primary->geometry(), primary->availableGeometry()});
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen != primary)
                list.append({screen->geometry(), screen->availableGeometry()});
        }
        return list;
    };
    env.makePanel = &QuickCapturePanel::make;
    env.warmThumbnail = [](const QUrl &file) { ScreenshotThumbnailCache::shared().thumbnailAsync(file); };
    env.balance = &BalanceService::shared();
    env.desktop = &DesktopServices::system();
    env.chooseSaveFile = [](const QString &suggestedName, std::function<void(std::optional<QUrl>)> done) {
        auto *dialog = new QFileDialog(nullptr, QStringLiteral("Save a copy"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        // Opens where pictures are kept, never in the program's working directory.
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        dialog->setDirectory(!pictures.isEmpty() && QFileInfo(pictures).isDir() ? pictures : QDir::homePath());
        dialog->setPalette(Theme::shared().widgetPalette());
        dialog->selectFile(suggestedName);
        QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
            const QList<QUrl> urls = dialog->selectedUrls();
            done(result == QDialog::Accepted && !urls.isEmpty() ? std::optional(urls.first()) : std::nullopt);
        });
        dialog->open();
    };
    return env;
}

CaptureHUDController::CaptureHUDController(Environment environment, QObject *parent)
    : QObject(parent)
    , m_env(std::move(environment))
{
    if (!m_env.clock)
        m_env.clock = &Clock::system();
}

CaptureHUDController::~CaptureHUDController()
{
    // The panel shows the view: it goes first.
    m_panel.reset();
    m_view.reset();
}

CaptureHUDController &CaptureHUDController::shared()
{
    static CaptureHUDController controller(Environment::program());
    return controller;
}

CaptureHUDController *CaptureHUDController::create(QQmlEngine *, QJSEngine *)
{
    QQmlEngine::setObjectOwnership(&shared(), QQmlEngine::CppOwnership);
    return &shared();
}

void CaptureHUDController::attach(std::shared_ptr<CaptureActions> pipeline, PreferencesService *prefs)
{
    m_pipeline = std::move(pipeline);
    m_prefs = prefs;
}

void CaptureHUDController::followContext(ModelContext *context)
{
    disconnect(m_deletions);
    disconnect(m_waits);
    if (!context)
        return;
    // Every save is looked at: the stack is a few screenshots, and a delete
    // by key tells no row objects, only marks those held as deleted.
    m_deletions = connect(context, &ModelContext::didSave, this, &CaptureHUDController::dropDeletedShots);
    // An open popup holds the desktop's pointer and keyboard, which nobody
    // gets back while the GUI thread waits on the library: it closes first.
    m_waits = connect(context, &ModelContext::aboutToWait, this, [this] {
        if (m_view && m_view->isPopupOpen()) {
            Log::info(Log::hud(), QStringLiteral("card popups closed: a save waits on the library"));
            m_view->dismissPopups();
        }
    });
}

void CaptureHUDController::dropDeletedShots()
{
    const auto gone = [](const QPointer<Screenshot> &shot) { return !shot || shot->isDeleted(); };
    if (m_queue.removeIf(gone) > 0) {
        Log::info(Log::hud(), QStringLiteral("deleted shots left the queue queue_depth=%1").arg(m_queue.size()));
        Q_EMIT queueChanged();
    }
    // A card already leaving needs no push.
    if (m_currentShot && m_currentShot->isDeleted() && !m_isExiting) {
        Log::info(Log::hud(), QStringLiteral("shown shot deleted shot=%1").arg(shotId(m_currentShot)));
        advance();
    }
}

void CaptureHUDController::track(const AnalyticsEvent &event) const
{
    if (m_env.track)
        m_env.track(event);
}

QList<Screenshot *> CaptureHUDController::queue() const
{
    QList<Screenshot *> list;
    for (const auto &shot : m_queue) {
        if (shot)
            list.append(shot);
    }
    return list;
}

QList<QObject *> CaptureHUDController::queueObjects() const
{
    QList<QObject *> list;
    for (Screenshot *shot : queue())
        list.append(shot);
    return list;
}

void CaptureHUDController::enqueue(Screenshot *shot)
{
    if (!shot)
        return;
    if (!m_panel) {
        present(shot);
        return;
    }
    if (sameShot(m_currentShot, shot))
        return;
    for (const auto &queued : m_queue) {
        if (sameShot(queued, shot))
            return;
    }
    m_queue.append(shot);
    Q_EMIT queueChanged();
    const qint64 depth = m_queue.size();
    Log::info(Log::hud(), QStringLiteral("queued shot=%1 queue_depth=%2").arg(shotId(shot)).arg(depth));
    track(AnalyticsEvent::hudQueued(depth));
}

void CaptureHUDController::expect(const QUrl &file)
{
    if (!m_env.warmThumbnail || file.isEmpty())
        return;
    // Deeper in the queue, it shows only once others have gone, and the
    // decode would take room in the cache that those shown now need.
    if (m_panel && m_queue.size() + 1 >= CaptureStackModel::maxCards)
        return;
    m_env.warmThumbnail(file);
}

void CaptureHUDController::present(Screenshot *shot)
{
    // The decode runs on the thumbnail pool while the panel and its card are
    // built; the card's thumbnail then takes that decode rather than start
    // its own once it exists. A queued screenshot's card is built as it
    // arrives and needs no head start.
    if (m_env.warmThumbnail && shot)
        m_env.warmThumbnail(shot->fileURL());
    Log::info(Log::hud(), QStringLiteral("present shot=%1").arg(shotId(shot)));
    track(AnalyticsEvent::hudShown(m_queue.size()));
    m_currentShotShownAtMs = m_env.clock->nowMs();
    setCurrentShot(shot);

    // Entrance: the card waits at the entrance offset until it is marked presented.
    setBodyOffset(
        QSizeF(HudTuning::read(m_prefs, HudTuning::Value::EntranceSlideX), HudTuning::read(m_prefs, HudTuning::Value::EntranceSlideY)));
    setIsExiting(false);
    m_panel.reset();
    m_view = makeView();
    if (m_env.makePanel)
        m_panel = m_env.makePanel(*this, *m_view);
    if (!m_panel) {
        // Without a window nothing can be shown; the queue still works and
        // advance() still moves on, so nothing waits forever.
        Log::error(Log::hud(), QStringLiteral("present failed shot=%1 reason=no_panel").arg(shotId(shot)));
        return;
    }

    QRect geometry(0, 0, QuickCapturePanel::width, QuickCapturePanel::height);
    QRect bounds;
    const auto screen = screenContaining(m_env.pointer ? m_env.pointer() : QPoint(), m_env.screens ? m_env.screens() : QList<ScreenInfo>());
    if (screen) {
        geometry = panelGeometry(screen->available);
        bounds = screen->available;
    }
    CapturePanel *panel = m_panel.get();
    panel->showAt(geometry, bounds);
    panel->fade(1.0, durationMs(HudTuning::read(m_prefs, HudTuning::Value::EntranceFadeDuration)), QEasingCurve::OutQuad, {});

    QPointer<CaptureHUDController> self(this);
    QTimer::singleShot(0, this, [self, panel] {
        if (self)
            self->markPresented(panel);
    });
}

void CaptureHUDController::markPresented(CapturePanel *panel)
{
    // An exit that began before this turn keeps the card leaving.
    if (m_panel.get() != panel || m_isExiting)
        return;
    setIsPresenting(true);
}

void CaptureHUDController::advance()
{
    if (!m_queue.isEmpty()) {
        QPointer<Screenshot> next;
        while (!m_queue.isEmpty() && !next)
            next = m_queue.takeFirst();
        // The new front card first, then the shorter queue: the card that
        // moves forward is never seen leaving the stack in between.
        if (next) {
            m_currentShotShownAtMs = m_env.clock->nowMs();
            setCurrentShot(next);
        }
        Q_EMIT queueChanged();
        if (next)
            return;
    }

    setBodyOffset(
        QSizeF(HudTuning::read(m_prefs, HudTuning::Value::PanelExitSlideX), HudTuning::read(m_prefs, HudTuning::Value::PanelExitSlideY)));
    setIsExiting(true);
    setIsPresenting(false);
    if (!m_panel)
        return;
    CapturePanel *panel = m_panel.get();
    QPointer<CaptureHUDController> self(this);
    panel->fade(0.0, durationMs(HudTuning::read(m_prefs, HudTuning::Value::PanelExitFadeDuration)), QEasingCurve::InQuad, [self, panel] {
        // Queued, so the panel is not dropped inside its own animation's signal.
        QTimer::singleShot(0, self.data(), [self, panel] {
            if (self)
                self->finishExit(panel);
        });
    });
}

void CaptureHUDController::finishExit(CapturePanel *panel)
{
    // A fade-out that ends after a new panel opened belongs to the old one.
    if (!m_panel || m_panel.get() != panel)
        return;
    m_panel->orderOut();
    m_panel.reset();
    m_view.reset();
    m_currentShotShownAtMs.reset();
    setCurrentShot(nullptr);
    setIsExiting(false);

    // Screenshots that arrived while the panel was leaving open the next one.
    while (!m_queue.isEmpty()) {
        QPointer<Screenshot> next = m_queue.takeFirst();
        Q_EMIT queueChanged();
        if (next) {
            present(next);
            return;
        }
    }
}

void CaptureHUDController::routeCurrentShot(const Capsule &capsule)
{
    if (!m_currentShot)
        return;
    if (!m_pipeline) {
        // Nothing can route before the library is configured; leave the
        // screenshot in the inbox rather than hold the card in its routing state.
        Log::error(Log::hud(), QStringLiteral("route skipped shot=%1 reason=no_pipeline").arg(shotId(m_currentShot)));
        advance();
        return;
    }
    runRoute(m_pipeline, m_currentShot, capsule);
}

QCoro::Task<> CaptureHUDController::runRoute(std::shared_ptr<CaptureActions> pipeline, QPointer<Screenshot> shot, Capsule capsule)
{
    QPointer<CaptureHUDController> self(this);
    Screenshot *routed = shot;
    co_await pipeline->route(routed, capsule);
    if (!self)
        co_return;
    // The user may have moved on meanwhile (closed the card): the next
    // screenshot is not the one this route dealt with.
    if (!shot || !self->m_currentShot || !sameShot(self->m_currentShot, shot))
        co_return;
    const bool filed = shot->capsuleID() == capsule.id;
    // The capsule went away before the route could file the screenshot: the
    // card says so, and the screenshot waits for another choice.
    if (!filed && self->m_prefs && !self->m_prefs->capsule(capsule.id) && self->m_view) {
        self->m_view->showCapsuleGone(capsule);
        co_return;
    }
    // Filed without analysis: the card stays to say why and to offer another try.
    const std::optional<RouteFailure> failure = filed ? RouteFailure::of(*shot) : std::nullopt;
    if (failure && self->m_view) {
        self->m_view->showAnalysisNote(capsule, *failure);
        co_return;
    }
    self->advance();
}

void CaptureHUDController::moveCurrentShot(const Folder &folder)
{
    if (!m_currentShot)
        return;
    if (m_pipeline)
        m_pipeline->move(m_currentShot, folder);
    advance();
}

qint64 CaptureHUDController::timeVisibleMs() const
{
    if (!m_currentShotShownAtMs)
        return 0;
    const qint64 ms = m_env.clock->nowMs() - *m_currentShotShownAtMs;
    return ms < 1 ? 0 : ms;
}

void CaptureHUDController::shutDown()
{
    m_panel.reset();
    m_view.reset();
    m_queue.clear();
    m_currentShotShownAtMs.reset();
    setCurrentShot(nullptr);
    Q_EMIT queueChanged();
}

std::unique_ptr<CaptureHUDViewModel> CaptureHUDController::makeView()
{
    return std::make_unique<CaptureHUDViewModel>(*this);
}

std::optional<CaptureHUDController::ScreenInfo> CaptureHUDController::screenContaining(QPoint pointer, const QList<ScreenInfo> &screens)
{
    for (const ScreenInfo &screen : screens) {
        // QRect::contains excludes x + width and y + height, as wanted.
        if (screen.frame.contains(pointer))
            return screen;
    }
    if (!screens.isEmpty())
        return screens.first();
    return std::nullopt;
}

QRect CaptureHUDController::panelGeometry(const QRect &available)
{
    const int x = available.x() + available.width() - QuickCapturePanel::width - panelInset;
    const int y = available.y() + available.height() - QuickCapturePanel::height - panelInset;
    return QRect(x, y, QuickCapturePanel::width, QuickCapturePanel::height);
}

void CaptureHUDController::setCurrentShot(Screenshot *shot)
{
    if (m_currentShot == shot)
        return;
    m_currentShot = shot;
    Q_EMIT currentShotChanged();
}

void CaptureHUDController::setIsPresenting(bool value)
{
    assignNotifying(this, m_isPresenting, value, &CaptureHUDController::isPresentingChanged);
}

void CaptureHUDController::setBodyOffset(QSizeF value)
{
    assignNotifying(this, m_bodyOffsetForOffState, value, &CaptureHUDController::bodyOffsetForOffStateChanged);
}

void CaptureHUDController::setIsExiting(bool value)
{
    assignNotifying(this, m_isExiting, value, &CaptureHUDController::isExitingChanged);
}

} // namespace brisolt
