#include "hud/CaptureHUDViewModel.h"

#include "app/Log.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "backend/BalanceService.h"
#include "backend/Notifying.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureStackModel.h"
#include "hud/HudTuning.h"
#include "platform/DesktopServices.h"
#include "platform/ImageLoader.h"
#include "platform/Uuid.h"
#include "platform/WorkerPool.h"
#include "telemetry/AnalyticsEvent.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <cmath>

namespace brisolt {

namespace {

// The warm-up in whole milliseconds; a stored value that is no usable
// duration waits not at all, a huge one at most a minute.
int warmupMs(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return int(std::min(seconds * 1000.0, 60'000.0));
}

// The entry of a list (capsules, folders) whose id the view handed back as text.
template<class T>
std::optional<T> byId(const QList<T> &list, const QString &idText)
{
    const std::optional<QUuid> id = parseUuid(idText);
    for (const T &entry : list) {
        if (id && entry.id == *id)
            return entry;
    }
    return std::nullopt;
}

} // namespace

CaptureHUDViewModel::CaptureHUDViewModel(CaptureHUDController &controller, QObject *parent)
    : QObject(parent)
    , m_controller(&controller)
    , m_prefs(controller.prefs())
    , m_stack(new CaptureStackModel(this))
{
    // Copies: a capsule or folder made while the panel is up shows from the next panel on.
    if (m_prefs) {
        m_capsules = m_prefs->capsules();
        m_folders = m_prefs->folders();
    }

    m_warmup.setSingleShot(true);
    connect(&m_warmup, &QTimer::timeout, this, &CaptureHUDViewModel::warmupEnded);
    m_tick.setInterval(std::max(1, controller.environment().countdownStepMs));
    connect(&m_tick, &QTimer::timeout, this, &CaptureHUDViewModel::tick);

    connect(m_controller, &CaptureHUDController::currentShotChanged, this, &CaptureHUDViewModel::currentShotChanged);
    connect(m_controller, &CaptureHUDController::queueChanged, this, [this] {
        refreshStack();
        Q_EMIT queueChanged();
    });
    connect(m_controller, &CaptureHUDController::isExitingChanged, this, &CaptureHUDViewModel::stackSpringChanged);

    if (m_prefs) {
        for (auto signal : {&PreferencesService::hudAutoInboxSecondsChanged, &PreferencesService::hudStackOffsetXPerDepthChanged,
                            &PreferencesService::hudStackRotationPerDepthChanged, &PreferencesService::hudStackTintPerDepthChanged})
            connect(m_prefs, signal, this, &CaptureHUDViewModel::prefsChanged);
        for (auto signal : {&PreferencesService::hudEntranceSpringResponseChanged, &PreferencesService::hudEntranceSpringDampingChanged,
                            &PreferencesService::hudPanelExitSpringResponseChanged, &PreferencesService::hudPanelExitSpringDampingChanged})
            connect(m_prefs, signal, this, &CaptureHUDViewModel::stackSpringChanged);
        connect(m_prefs, &PreferencesService::useBackendChanged, this, &CaptureHUDViewModel::creditsChanged);
        connect(m_prefs, &PreferencesService::capsulesChanged, this, &CaptureHUDViewModel::followCapsuleDeletes);
    }
    if (BalanceService *balance = controller.environment().balance) {
        m_credits = balance->credits();
        connect(balance, &BalanceService::creditsChanged, this, [this, balance] { setCredits(balance->credits()); });
    }

    if (Screenshot *shot = m_controller->currentShot())
        m_shownShotId = shot->id();
    refreshStack();
    // The view appears with its panel.
    startCountdown();
}

CaptureHUDViewModel::~CaptureHUDViewModel() = default;

// stack

void CaptureHUDViewModel::refreshStack()
{
    QList<Screenshot *> shots;
    if (Screenshot *current = m_controller->currentShot())
        shots.append(current);
    shots.append(m_controller->queue());
    m_stack->setShots(shots);
}

void CaptureHUDViewModel::currentShotChanged()
{
    refreshStack();
    Screenshot *shot = m_controller->currentShot();
    const std::optional<QUuid> id = shot ? std::optional(shot->id()) : std::nullopt;
    if (id == m_shownShotId)
        return;
    m_shownShotId = id;
    // No new screenshot: the panel is closing.
    if (!id)
        return;
    // A menu of the card that left would hold the next one's countdown.
    dismissPopups();
    setRoutingCapsuleID(std::nullopt);
    setNote(std::nullopt);
    setRouteDroppedText({});
    startCountdown();
}

void CaptureHUDViewModel::followCapsuleDeletes()
{
    if (!m_prefs)
        return;
    // The row of a route under way stays, with its progress, until the route ends.
    const qsizetype gone =
        m_capsules.removeIf([this](const Capsule &capsule) { return capsule.id != m_routingCapsuleID && !m_prefs->capsule(capsule.id); });
    if (gone > 0)
        Q_EMIT capsulesChanged();
}

// countdown

void CaptureHUDViewModel::startCountdown()
{
    stopCountdown();
    setSecondsRemaining(autoInboxSeconds());
    const int delay = warmupMs(HudTuning::read(m_prefs, HudTuning::Value::TimerWarmupDelay));
    if (isCountdownPaused())
        m_warmupRemainingMs = delay;
    else
        m_warmup.start(delay);
}

void CaptureHUDViewModel::stopCountdown()
{
    const bool wasTicking = m_tick.isActive();
    m_warmup.stop();
    m_tick.stop();
    m_counting = false;
    m_warmupRemainingMs = -1;
    if (wasTicking)
        Q_EMIT countdownStateChanged();
}

void CaptureHUDViewModel::warmupEnded()
{
    m_counting = true;
    if (!isCountdownPaused()) {
        m_tick.start();
        Q_EMIT countdownStateChanged();
    }
}

void CaptureHUDViewModel::updatePause()
{
    const bool wasTicking = m_tick.isActive();
    if (isCountdownPaused()) {
        // Like a timer that does not fire while a menu is tracked: the step
        // in progress starts over once the menu, popover or dialog closes.
        m_tick.stop();
        if (m_warmup.isActive()) {
            m_warmupRemainingMs = std::max(0, m_warmup.remainingTime());
            m_warmup.stop();
        }
    } else if (m_warmupRemainingMs >= 0) {
        m_warmup.start(m_warmupRemainingMs);
        m_warmupRemainingMs = -1;
    } else if (m_counting && !m_tick.isActive()) {
        m_tick.start();
    }
    if (wasTicking != m_tick.isActive())
        Q_EMIT countdownStateChanged();
    Q_EMIT pauseChanged();
}

void CaptureHUDViewModel::tick()
{
    if (m_isHoveringCard)
        return;
    if (m_secondsRemaining > 1) {
        setSecondsRemaining(m_secondsRemaining - 1);
        return;
    }
    if (m_note) {
        // The screenshot is filed already: nothing goes to the inbox.
        noteDoneTapped();
        return;
    }
    leaveInInbox();
}

void CaptureHUDViewModel::leaveInInbox()
{
    stopCountdown();
    m_controller->track(AnalyticsEvent::hudAutoInbox(autoInboxSeconds()));
    m_controller->advance();
}

// actions

void CaptureHUDViewModel::routeTapped(const QString &capsuleId)
{
    if (isRouting())
        return;
    const std::optional<Capsule> capsule = byId(m_capsules, capsuleId);
    if (!capsule)
        return;
    stopCountdown();
    setRouteDroppedText({});
    setRoutingCapsuleID(capsule->id);
    m_controller->routeCurrentShot(*capsule);
}

void CaptureHUDViewModel::skipTapped()
{
    // Disabled while a route runs; reported like the countdown's end. Not
    // offered once the screenshot is filed.
    if (!isRouting() && !m_note)
        leaveInInbox();
}

// analysis note

void CaptureHUDViewModel::showAnalysisNote(const Capsule &capsule, const RouteFailure &failure)
{
    setRoutingCapsuleID(std::nullopt);
    setNote(std::pair(capsule, failure));
    // Filed elsewhere (in the library, meanwhile), the screenshot takes the
    // note with it: it names where the row is and why it holds no analysis,
    // or goes once the row holds no failure, as after any move.
    if (Screenshot *shot = m_controller->currentShot()) {
        m_noteFollower = std::make_unique<QObject>();
        for (auto signal : {&Screenshot::capsuleIDChanged, &Screenshot::analysisFailureChanged, &Screenshot::groupNameChanged,
                            &Screenshot::itemNameChanged})
            connect(shot, signal, m_noteFollower.get(), [this] { scheduleNoteFollow(); });
    }
    startCountdown();
}

void CaptureHUDViewModel::scheduleNoteFollow()
{
    // A move sets its fields one by one: the note is read once they all hold.
    if (m_noteFollowPending)
        return;
    m_noteFollowPending = true;
    QMetaObject::invokeMethod(this, &CaptureHUDViewModel::followNoteShot, Qt::QueuedConnection);
}

void CaptureHUDViewModel::followNoteShot()
{
    m_noteFollowPending = false;
    Screenshot *shot = m_controller->currentShot();
    if (!m_note || !m_noteFollower || !shot || m_noteDone)
        return;
    const std::optional<QUuid> capsuleID = shot->capsuleID();
    const std::optional<Capsule> capsule = capsuleID && m_prefs ? m_prefs->capsule(*capsuleID) : std::nullopt;
    const std::optional<RouteFailure> failure = RouteFailure::of(*shot);
    if (!capsule || !failure) {
        setNote(std::nullopt);
        return;
    }
    std::pair note(*capsule, *failure);
    if (note == *m_note)
        return;
    m_note = std::move(note);
    Q_EMIT analysisNoteChanged();
}

QString CaptureHUDViewModel::analysisNoteTitle() const
{
    if (!m_note)
        return {};
    // Filed before with an analysis that stays: only the new one failed.
    if (m_note->second.keptEarlierAnalysis)
        return m_note->second.title();
    return tr("Filed in %1 without analysis").arg(m_note->first.name);
}

QString CaptureHUDViewModel::analysisNoteReason() const
{
    return m_note ? m_note->second.reason() : QString();
}

void CaptureHUDViewModel::reclassifyTapped()
{
    if (!m_note || m_noteDone)
        return;
    const Capsule capsule = m_note->first;
    setNote(std::nullopt);
    stopCountdown();
    setRoutingCapsuleID(capsule.id);
    m_controller->routeCurrentShot(capsule);
}

void CaptureHUDViewModel::noteDoneTapped()
{
    // Once: a second tap must not move past the next screenshot too.
    if (!m_note || m_noteDone)
        return;
    m_noteDone = true;
    stopCountdown();
    m_controller->advance();
}

void CaptureHUDViewModel::showCapsuleGone(const Capsule &capsule)
{
    setRoutingCapsuleID(std::nullopt);
    setRouteDroppedText(tr("%1 was deleted, so the screenshot was not filed.").arg(capsule.name));
    startCountdown();
}

void CaptureHUDViewModel::setRouteDroppedText(const QString &text)
{
    assignNotifying(this, m_routeDroppedText, text, &CaptureHUDViewModel::routeDroppedTextChanged);
}

void CaptureHUDViewModel::setNote(std::optional<std::pair<Capsule, RouteFailure>> note)
{
    m_noteDone = false;
    m_noteFollower.reset();
    if (!note && !m_note)
        return;
    m_note = std::move(note);
    Q_EMIT analysisNoteChanged();
}

void CaptureHUDViewModel::dismissTapped()
{
    m_controller->track(AnalyticsEvent::hudDismissed(HUDDismissReason::Xmark, m_controller->timeVisibleMs()));
    m_controller->advance();
}

void CaptureHUDViewModel::folderPicked(const QString &folderId)
{
    if (isRouting())
        return;
    const std::optional<Folder> folder = byId(m_folders, folderId);
    if (!folder)
        return;
    // The popover goes, and its hold on the user's pointer and keyboard with
    // it, before the library is written: the save can wait behind a write by
    // key, and the desktop must not wait with it.
    dismissPopups();
    stopCountdown();
    m_controller->moveCurrentShot(*folder);
}

void CaptureHUDViewModel::deleteTapped()
{
    stopCountdown();
    Screenshot *shot = m_controller->currentShot();
    if (!shot)
        return;
    if (CaptureActions *pipeline = m_controller->pipeline())
        pipeline->remove(shot);
    // A delete that went through has moved the card on already, as any
    // delete of a shown screenshot does.
    if (m_controller->currentShot() == shot && !m_controller->isExiting())
        m_controller->advance();
}

void CaptureHUDViewModel::copyImage(const QUrl &file)
{
    // One at a time, so two copies land on the clipboard in the order asked.
    static WorkerPool pool("copy image");
    const QString path = file.toLocalFile();
    // A watcher answers through the event loop even when the read is over
    // before it is set, so the clipboard never changes inside this call.
    auto *read = new QFutureWatcher<QImage>(this);
    connect(read, &QFutureWatcherBase::finished, this, [this, read] {
        const QImage image = read->result();
        read->deleteLater();
        DesktopServices *desktop = m_controller->environment().desktop;
        // Not an image: whatever the clipboard holds stays there.
        const bool copied = !image.isNull() && desktop;
        if (copied)
            desktop->copyImage(image);
        emit imageCopyEnded(copied);
    });
    read->setFuture(pool.run([path] { return ImageLoader::load(path); }, QImage()));
}

void CaptureHUDViewModel::copyFilePath(const QUrl &file)
{
    if (DesktopServices *desktop = m_controller->environment().desktop)
        desktop->copyText(file.toLocalFile());
}

void CaptureHUDViewModel::revealInFileManager(const QUrl &file)
{
    if (DesktopServices *desktop = m_controller->environment().desktop)
        desktop->revealFile(file.toLocalFile());
}

void CaptureHUDViewModel::openInDefaultEditor(const QUrl &file)
{
    if (DesktopServices *desktop = m_controller->environment().desktop)
        desktop->openFile(file.toLocalFile());
}

void CaptureHUDViewModel::saveCopyTapped(const QUrl &file)
{
    const auto &choose = m_controller->environment().chooseSaveFile;
    if (!choose || m_dialogOpen)
        return;
    setDialogOpen(true);
    QPointer<CaptureHUDViewModel> self(this);
    choose(file.fileName(), [self, file](std::optional<QUrl> destination) {
        if (!self)
            return;
        self->setDialogOpen(false);
        if (destination)
            self->saveCopy(file, *destination);
    });
}

bool CaptureHUDViewModel::saveCopy(const QUrl &file, const QUrl &destination)
{
    setSaveCopyError({});
    const QString target = destination.toLocalFile();
    auto fail = [&](const QString &reason) {
        Log::error(Log::hud(), QStringLiteral("save copy failed error=%1").arg(reason));
        setSaveCopyError(tr("Could not save a copy: %1").arg(reason));
        return false;
    };
    if (target.isEmpty())
        return fail(tr("the destination is not a local file"));
    const QFileInfo targetInfo(target);
    if (targetInfo.exists() && !targetInfo.isFile())
        return fail(tr("%1 is not a file").arg(targetInfo.fileName()));

    QFile source(file.toLocalFile());
    if (!source.open(QIODevice::ReadOnly))
        return fail(source.errorString());
    // Written beside the destination and moved over it at the end, so an
    // existing file is replaced whole or left as it was.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError)
            return fail(source.errorString());
        if (out.write(chunk) != chunk.size())
            return fail(out.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

QString CaptureHUDViewModel::fileName(const QUrl &file) const
{
    return file.fileName();
}

void CaptureHUDViewModel::clearSaveCopyError()
{
    setSaveCopyError({});
}

// texts

std::optional<CaptureHUDViewModel::CreditsHeading> CaptureHUDViewModel::creditsHeading(bool useBackend, std::optional<qint64> credits)
{
    if (!useBackend || !credits)
        return std::nullopt;
    const qint64 n = *credits;
    if (n == 0)
        return CreditsHeading{QStringLiteral("0 credits · on-device"), QStringLiteral("Danger")};
    const QString text = QString::number(n) + QStringLiteral(" credit") + (n == 1 ? QString() : QStringLiteral("s"));
    return CreditsHeading{text, n < 11 ? QStringLiteral("Warning") : QStringLiteral("TextSecondary")};
}

std::optional<QString> CaptureHUDViewModel::rowTrailingText(bool useBackend, std::optional<qint64> credits)
{
    if (useBackend && credits && *credits > 0)
        return QStringLiteral("1 credit");
    return std::nullopt;
}

QString CaptureHUDViewModel::queueTooltip(int queueLength)
{
    return QString::number(queueLength) + QStringLiteral(" more screenshot") + (queueLength == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" queued — handle this one to see the next");
}

bool CaptureHUDViewModel::useBackend() const
{
    return m_prefs && m_prefs->useBackend();
}

void CaptureHUDViewModel::setCredits(std::optional<qint64> credits)
{
    assignNotifying(this, m_credits, credits, &CaptureHUDViewModel::creditsChanged);
}

QString CaptureHUDViewModel::creditsText() const
{
    const auto heading = creditsHeading(useBackend(), m_credits);
    return heading ? heading->text : QString();
}

QString CaptureHUDViewModel::creditsColorName() const
{
    const auto heading = creditsHeading(useBackend(), m_credits);
    return heading ? heading->colorName : QString();
}

QString CaptureHUDViewModel::rowTrailingTextValue() const
{
    return rowTrailingText(useBackend(), m_credits).value_or(QString());
}

QString CaptureHUDViewModel::queueBadgeText() const
{
    return QStringLiteral("+") + QString::number(m_controller->queueLength()) + QStringLiteral(" waiting");
}

QString CaptureHUDViewModel::queueBadgeTooltip() const
{
    return queueTooltip(m_controller->queueLength());
}

bool CaptureHUDViewModel::hasQueue() const
{
    return m_controller->queueLength() > 0;
}

QString CaptureHUDViewModel::folderButtonTooltip() const
{
    if (isRouting())
        return QStringLiteral("Routing in progress");
    if (!m_folders.isEmpty())
        return QStringLiteral("Add to folder");
    return QStringLiteral("No folders yet — create one in Settings");
}

QVariantList CaptureHUDViewModel::capsuleRows() const
{
    QVariantList rows;
    for (const Capsule &capsule : m_capsules) {
        rows.append(QVariantMap{
            {QStringLiteral("id"), uuidString(capsule.id)},
            {QStringLiteral("name"), capsule.name},
            {QStringLiteral("icon"), capsule.systemImage.value_or(QStringLiteral("tray.full"))},
        });
    }
    return rows;
}

QVariantList CaptureHUDViewModel::folderRows() const
{
    QVariantList rows;
    for (const Folder &folder : m_folders)
        rows.append(QVariantMap{{QStringLiteral("id"), uuidString(folder.id)}, {QStringLiteral("name"), folder.name}});
    return rows;
}

// tuning

int CaptureHUDViewModel::autoInboxSeconds() const
{
    return m_prefs ? int(std::clamp<qint64>(m_prefs->hudAutoInboxSeconds(), INT_MIN, INT_MAX)) : 8;
}

double CaptureHUDViewModel::stackOffsetXPerDepth() const
{
    return HudTuning::read(m_prefs, HudTuning::Value::StackOffsetXPerDepth);
}

double CaptureHUDViewModel::stackRotationPerDepth() const
{
    return HudTuning::read(m_prefs, HudTuning::Value::StackRotationPerDepth);
}

double CaptureHUDViewModel::stackTintPerDepth() const
{
    return HudTuning::read(m_prefs, HudTuning::Value::StackTintPerDepth);
}

Spring CaptureHUDViewModel::stackSpring() const
{
    using V = HudTuning::Value;
    if (m_controller->isExiting())
        return Spring{HudTuning::read(m_prefs, V::PanelExitSpringResponse), HudTuning::read(m_prefs, V::PanelExitSpringDamping), 0};
    return Spring{HudTuning::read(m_prefs, V::EntranceSpringResponse), HudTuning::read(m_prefs, V::EntranceSpringDamping), 0};
}

// setters

void CaptureHUDViewModel::setIsHoveringCard(bool value)
{
    assignNotifying(this, m_isHoveringCard, value, &CaptureHUDViewModel::isHoveringCardChanged);
}

void CaptureHUDViewModel::setPauseReason(bool &reason, bool value)
{
    if (reason == value)
        return;
    reason = value;
    updatePause();
}

void CaptureHUDViewModel::dismissPopups()
{
    if (!isPopupOpen())
        return;
    Q_EMIT closePopups();
    // Whatever the view did, nothing of them holds the countdown any more.
    m_menuOpen = false;
    m_popoverOpen = false;
    updatePause();
}

void CaptureHUDViewModel::setMenuOpen(bool value)
{
    setPauseReason(m_menuOpen, value);
}

void CaptureHUDViewModel::setPopoverOpen(bool value)
{
    setPauseReason(m_popoverOpen, value);
}

void CaptureHUDViewModel::setDialogOpen(bool value)
{
    setPauseReason(m_dialogOpen, value);
}

void CaptureHUDViewModel::setRoutingCapsuleID(std::optional<QUuid> id)
{
    assignNotifying(this, m_routingCapsuleID, id, &CaptureHUDViewModel::routingCapsuleIDChanged);
    if (!id)
        followCapsuleDeletes(); // one deleted while its route ran
}

void CaptureHUDViewModel::setSecondsRemaining(int value)
{
    assignNotifying(this, m_secondsRemaining, value, &CaptureHUDViewModel::secondsRemainingChanged);
}

void CaptureHUDViewModel::setSaveCopyError(const QString &text)
{
    assignNotifying(this, m_saveCopyError, text, &CaptureHUDViewModel::saveCopyErrorChanged);
}

QString CaptureHUDViewModel::routingCapsuleIDText() const
{
    return m_routingCapsuleID ? uuidString(*m_routingCapsuleID) : QString();
}

} // namespace brisolt
