#pragma once

#include "app/CapsuleTaxonomy.h"
#include "app/PreferencesService.h"
#include "capture/RouteFailure.h"
#include "design/Spring.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureStackModel.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <memory>
#include <optional>

namespace brisolt {

class CaptureHUDController;
class CaptureStackModel;
class PreferencesService;
class Screenshot;

// Everything the capture card decides: the stack of cards, the countdown that
// leaves a screenshot in the inbox, the routing state, the credits texts and
// the card's actions. One per panel, made by the controller; the QML view
// only draws it.
class CaptureHUDViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by CaptureHUDController")

    Q_PROPERTY(brisolt::CaptureHUDController *controller READ controller CONSTANT)
    Q_PROPERTY(brisolt::CaptureStackModel *stack READ stack CONSTANT)
    Q_PROPERTY(QVariantList capsuleRows READ capsuleRows NOTIFY capsulesChanged)
    Q_PROPERTY(QVariantList folderRows READ folderRows CONSTANT)
    Q_PROPERTY(QString routingCapsuleID READ routingCapsuleIDText NOTIFY routingCapsuleIDChanged)
    Q_PROPERTY(bool isRouting READ isRouting NOTIFY routingCapsuleIDChanged)
    Q_PROPERTY(int secondsRemaining READ secondsRemaining NOTIFY secondsRemainingChanged)
    Q_PROPERTY(QString skipTrailingText READ skipTrailingText NOTIFY secondsRemainingChanged)
    Q_PROPERTY(QString skipTrailingTextBehind READ skipTrailingTextBehind NOTIFY prefsChanged)
    Q_PROPERTY(bool isHoveringCard READ isHoveringCard WRITE setIsHoveringCard NOTIFY isHoveringCardChanged)
    Q_PROPERTY(bool menuOpen READ menuOpen WRITE setMenuOpen NOTIFY pauseChanged)
    Q_PROPERTY(bool popoverOpen READ popoverOpen WRITE setPopoverOpen NOTIFY pauseChanged)
    Q_PROPERTY(bool dialogOpen READ dialogOpen WRITE setDialogOpen NOTIFY pauseChanged)
    Q_PROPERTY(bool isCountdownTicking READ isCountdownTicking NOTIFY countdownStateChanged)
    Q_PROPERTY(QString creditsText READ creditsText NOTIFY creditsChanged)
    Q_PROPERTY(QString creditsColorName READ creditsColorName NOTIFY creditsChanged)
    Q_PROPERTY(QString rowTrailingText READ rowTrailingTextValue NOTIFY creditsChanged)
    Q_PROPERTY(QString queueBadgeText READ queueBadgeText NOTIFY queueChanged)
    Q_PROPERTY(QString queueBadgeTooltip READ queueBadgeTooltip NOTIFY queueChanged)
    Q_PROPERTY(bool hasQueue READ hasQueue NOTIFY queueChanged)
    Q_PROPERTY(bool folderButtonEnabled READ folderButtonEnabled NOTIFY routingCapsuleIDChanged)
    Q_PROPERTY(QString folderButtonTooltip READ folderButtonTooltip NOTIFY routingCapsuleIDChanged)
    Q_PROPERTY(double stackOffsetXPerDepth READ stackOffsetXPerDepth NOTIFY prefsChanged)
    Q_PROPERTY(double stackRotationPerDepth READ stackRotationPerDepth NOTIFY prefsChanged)
    Q_PROPERTY(double stackTintPerDepth READ stackTintPerDepth NOTIFY prefsChanged)
    Q_PROPERTY(brisolt::Spring stackSpring READ stackSpring NOTIFY stackSpringChanged)
    Q_PROPERTY(QString saveCopyError READ saveCopyError NOTIFY saveCopyErrorChanged)
    // After a route that filed the screenshot without analysis: what the card says instead of its capsule rows.
    Q_PROPERTY(bool hasAnalysisNote READ hasAnalysisNote NOTIFY analysisNoteChanged)
    Q_PROPERTY(QString analysisNoteTitle READ analysisNoteTitle NOTIFY analysisNoteChanged)
    Q_PROPERTY(QString analysisNoteReason READ analysisNoteReason NOTIFY analysisNoteChanged)
    // A route whose capsule was deleted before it could file the screenshot: said above the capsule rows.
    Q_PROPERTY(QString routeDroppedText READ routeDroppedText NOTIFY routeDroppedTextChanged)

public:
    struct CreditsHeading {
        QString text;
        QString colorName; // a design colour name
        friend bool operator==(const CreditsHeading &, const CreditsHeading &) = default;
    };
    // The heading's balance and the cost shown on each capsule row; only under
    // backend routing with a known balance.
    static std::optional<CreditsHeading> creditsHeading(bool useBackend, std::optional<qint64> credits);
    static std::optional<QString> rowTrailingText(bool useBackend, std::optional<qint64> credits);
    static QString queueTooltip(int queueLength);

    explicit CaptureHUDViewModel(CaptureHUDController &controller, QObject *parent = nullptr);
    ~CaptureHUDViewModel() override;

    CaptureHUDController *controller() const { return m_controller; }
    CaptureStackModel *stack() const { return m_stack; }
    QList<Capsule> capsules() const { return m_capsules; }
    QList<Folder> folders() const { return m_folders; }
    QVariantList capsuleRows() const;
    QVariantList folderRows() const;

    std::optional<QUuid> routingCapsuleID() const { return m_routingCapsuleID; }
    bool isRouting() const { return m_routingCapsuleID.has_value(); }
    int secondsRemaining() const { return m_secondsRemaining; }
    QString skipTrailingText() const { return QString::number(m_secondsRemaining) + QLatin1Char('s'); }
    QString skipTrailingTextBehind() const { return QString::number(autoInboxSeconds()) + QLatin1Char('s'); }
    bool isHoveringCard() const { return m_isHoveringCard; }
    void setIsHoveringCard(bool value);
    bool menuOpen() const { return m_menuOpen; }
    void setMenuOpen(bool value);
    bool popoverOpen() const { return m_popoverOpen; }
    void setPopoverOpen(bool value);
    bool dialogOpen() const { return m_dialogOpen; }
    void setDialogOpen(bool value);
    bool isCountdownPaused() const { return m_menuOpen || m_popoverOpen || m_dialogOpen; }
    // The "More actions" menu or the folder popover is open.
    bool isPopupOpen() const { return m_menuOpen || m_popoverOpen; }
    // Closes them (Escape, a click anywhere outside them, the card moving on);
    // the countdown goes on.
    void dismissPopups();
    // The one-second steps are being taken (after the warm-up, not paused or stopped).
    bool isCountdownTicking() const { return m_tick.isActive(); }
    bool isWarmingUp() const { return m_warmup.isActive() || m_warmupRemainingMs >= 0; }

    void setCredits(std::optional<qint64> credits);
    QString creditsText() const;
    QString creditsColorName() const;
    QString rowTrailingTextValue() const;
    QString queueBadgeText() const;
    QString queueBadgeTooltip() const;
    bool hasQueue() const;
    bool folderButtonEnabled() const { return !m_folders.isEmpty() && !isRouting(); }
    QString folderButtonTooltip() const;

    int autoInboxSeconds() const;
    double stackOffsetXPerDepth() const;
    double stackRotationPerDepth() const;
    double stackTintPerDepth() const;
    Spring stackSpring() const;
    QString saveCopyError() const { return m_saveCopyError; }

    // The route filed the screenshot in the capsule without analysis: the card
    // says why and offers to try again; it moves on when the user is done, or
    // when the countdown runs out (the screenshot stays filed).
    void showAnalysisNote(const Capsule &capsule, const RouteFailure &failure);
    bool hasAnalysisNote() const { return m_note.has_value(); }
    QString analysisNoteTitle() const;
    QString analysisNoteReason() const;

    // The route's capsule was deleted before it filed the screenshot, which
    // stays where it was: the card says so and counts down again, and the
    // user may choose another capsule.
    void showCapsuleGone(const Capsule &capsule);
    QString routeDroppedText() const { return m_routeDroppedText; }

    // The countdown: the configured seconds at once, the first step one step
    // after the warm-up. One warm-up and one step timer per view, so a restart
    // never leaves an older timer running.
    void startCountdown();
    void stopCountdown();
    void tick();

    Q_INVOKABLE void routeTapped(const QString &capsuleId);
    Q_INVOKABLE void skipTapped();
    Q_INVOKABLE void dismissTapped();
    Q_INVOKABLE void folderPicked(const QString &folderId);
    Q_INVOKABLE void deleteTapped();
    // The analysis note's two actions: route into the same capsule again, or move on.
    Q_INVOKABLE void reclassifyTapped();
    Q_INVOKABLE void noteDoneTapped();
    // Desktop actions on the card's file; none of them moves on.
    // The file is read off the GUI thread (a photo can take seconds); the
    // clipboard changes once it is read, and imageCopyEnded says how it went.
    Q_INVOKABLE void copyImage(const QUrl &file);
    Q_INVOKABLE void copyFilePath(const QUrl &file);
    Q_INVOKABLE void revealInFileManager(const QUrl &file);
    Q_INVOKABLE void openInDefaultEditor(const QUrl &file);
    // Asks where to, proposing the file's own name, then saves there.
    Q_INVOKABLE void saveCopyTapped(const QUrl &file);
    // The copy replaces what is at the destination (the save dialog asked first).
    Q_INVOKABLE bool saveCopy(const QUrl &file, const QUrl &destination);
    Q_INVOKABLE QString fileName(const QUrl &file) const;
    Q_INVOKABLE void clearSaveCopyError();

Q_SIGNALS:
    void routingCapsuleIDChanged();
    void secondsRemainingChanged();
    void isHoveringCardChanged();
    void pauseChanged();
    void countdownStateChanged();
    void creditsChanged();
    void queueChanged();
    void prefsChanged();
    void stackSpringChanged();
    void saveCopyErrorChanged();
    void analysisNoteChanged();
    void capsulesChanged();
    void routeDroppedTextChanged();
    // The view closes its menu and popover.
    void closePopups();
    // A copy of the card's image ended: on the clipboard, or not an image.
    void imageCopyEnded(bool copied);

private:
    void currentShotChanged();
    void refreshStack();
    void setRoutingCapsuleID(std::optional<QUuid> id);
    void setSecondsRemaining(int value);
    void setSaveCopyError(const QString &text);
    void warmupEnded();
    void leaveInInbox();
    void setNote(std::optional<std::pair<Capsule, RouteFailure>> note);
    void scheduleNoteFollow();
    void followNoteShot();
    void setRouteDroppedText(const QString &text);
    // Capsules deleted while the card is up leave its rows; new ones wait for the next panel.
    void followCapsuleDeletes();
    void setPauseReason(bool &reason, bool value);
    void updatePause();
    bool useBackend() const;
    QString routingCapsuleIDText() const;

    CaptureHUDController *m_controller;
    QPointer<PreferencesService> m_prefs;
    CaptureStackModel *m_stack;
    QList<Capsule> m_capsules;
    QList<Folder> m_folders;
    std::optional<QUuid> m_shownShotId;
    std::optional<QUuid> m_routingCapsuleID;
    int m_secondsRemaining = 8;
    bool m_isHoveringCard = false;
    bool m_menuOpen = false;
    bool m_popoverOpen = false;
    bool m_dialogOpen = false;
    QTimer m_warmup;
    QTimer m_tick;
    bool m_counting = false;      // the warm-up is over and steps are due
    int m_warmupRemainingMs = -1; // a warm-up held while paused
    std::optional<qint64> m_credits;
    QString m_saveCopyError;
    std::optional<std::pair<Capsule, RouteFailure>> m_note;
    QString m_routeDroppedText;
    bool m_noteDone = false; // moved on from the note; the card is leaving
    // Holds the connections to the noted screenshot, while the note shows.
    std::unique_ptr<QObject> m_noteFollower;
    bool m_noteFollowPending = false;
};

} // namespace brisolt
