#pragma once

#include "app/CapsuleTaxonomy.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "hud/CaptureActions.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

class QQmlEngine;
class QJSEngine;

namespace brisolt {

class AnalyticsEvent;
class BalanceService;
class CaptureHUDViewModel;
class CapturePanel;
class Clock;
class ModelContext;
class DesktopServices;
class PreferencesService;
class Screenshot;

// Decides which screenshot the capture panel shows and what comes next. New
// screenshots arrive through enqueue(): the first opens the panel, later ones
// wait behind it. Every action on the card ends in advance(), which shows the
// next waiting screenshot in the same panel or lets the panel go.
// GUI thread only.
class CaptureHUDController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    Q_PROPERTY(brisolt::Screenshot *currentShot READ currentShot NOTIFY currentShotChanged)
    Q_PROPERTY(QList<QObject *> queue READ queueObjects NOTIFY queueChanged)
    Q_PROPERTY(int queueLength READ queueLength NOTIFY queueChanged)
    Q_PROPERTY(bool isPresenting READ isPresenting NOTIFY isPresentingChanged)
    Q_PROPERTY(QSizeF bodyOffsetForOffState READ bodyOffsetForOffState NOTIFY bodyOffsetForOffStateChanged)
    Q_PROPERTY(bool isExiting READ isExiting NOTIFY isExitingChanged)

public:
    struct ScreenInfo {
        QRect frame;     // the whole screen
        QRect available; // without panels and docks
    };

    // Everything the controller reaches outside itself; the program's are the defaults.
    struct Environment {
        std::function<void(const AnalyticsEvent &)> track;
        const Clock *clock = nullptr;
        std::function<QPoint()> pointer;
        std::function<QList<ScreenInfo>()> screens; // the primary screen first
        std::function<std::unique_ptr<CapturePanel>(CaptureHUDController &, CaptureHUDViewModel &)> makePanel;
        BalanceService *balance = nullptr;  // none: the card shows no credits
        DesktopServices *desktop = nullptr; // none: the card's desktop actions do nothing
        // Asks where to save a copy (proposing the name) and answers once:
        // nothing when the user cancelled.
        std::function<void(const QString &suggestedName, std::function<void(std::optional<QUrl>)>)> chooseSaveFile;
        // Starts decoding a screenshot's thumbnail as soon as the screenshot
        // arrives, so the card's picture is not left to wait for the panel.
        std::function<void(const QUrl &file)> warmThumbnail;
        int countdownStepMs = 1000;
        static Environment program();
    };

    explicit CaptureHUDController(Environment environment, QObject *parent = nullptr);
    ~CaptureHUDController() override;

    static CaptureHUDController &shared();
    static CaptureHUDController *create(QQmlEngine *, QJSEngine *);

    // The library's pipeline and the preferences; set each time the library is configured.
    void attach(std::shared_ptr<CaptureActions> pipeline, PreferencesService *prefs);
    CaptureActions *pipeline() const { return m_pipeline.get(); }
    PreferencesService *prefs() const { return m_prefs; }
    // The context whose saves may delete shown or waiting screenshots (in the
    // library, by the prune, by a reset): each of them then leaves the stack.
    // A save of it that must wait for the library closes the card's popups
    // first, and their grab of the pointer and keyboard with them.
    void followContext(ModelContext *context);

    // Shows the screenshot now, or queues it unless it is already current or queued.
    void enqueue(Screenshot *shot);
    // A file that is about to become a screenshot: when its card would show
    // it (no panel yet, or room in the stack), its thumbnail is decoded meanwhile.
    void expect(const QUrl &file);
    void advance();
    // Returns at once; the route runs in a task and moves on when it ends,
    // unless the card has moved on to another screenshot meanwhile. A route
    // that filed the screenshot without analysis keeps the card, which says why.
    void routeCurrentShot(const Capsule &capsule);
    void moveCurrentShot(const Folder &folder);
    qint64 timeVisibleMs() const;
    // At quit: the panel goes at once, without its exit.
    void shutDown();

    Screenshot *currentShot() const { return m_currentShot; }
    QList<Screenshot *> queue() const;
    int queueLength() const { return int(m_queue.size()); }
    bool isPresenting() const { return m_isPresenting; }
    QSizeF bodyOffsetForOffState() const { return m_bodyOffsetForOffState; }
    bool isExiting() const { return m_isExiting; }
    bool hasPanel() const { return m_panel != nullptr; }
    CaptureHUDViewModel *view() const { return m_view.get(); }

    void track(const AnalyticsEvent &event) const;
    const Environment &environment() const { return m_env; }

    // Which screen holds the point: the first whose frame contains it (its
    // right and bottom edges excluded), else the primary, else none.
    static std::optional<ScreenInfo> screenContaining(QPoint pointer, const QList<ScreenInfo> &screens);
    // The panel's place: 16 points in from the right and bottom edges of the available area.
    static QRect panelGeometry(const QRect &available);

    static constexpr int panelInset = 16;

Q_SIGNALS:
    void currentShotChanged();
    void queueChanged();
    void isPresentingChanged();
    void bodyOffsetForOffStateChanged();
    void isExitingChanged();

private:
    void present(Screenshot *shot);
    void dropDeletedShots();
    void markPresented(CapturePanel *panel);
    void finishExit(CapturePanel *panel);
    std::unique_ptr<CaptureHUDViewModel> makeView();
    QCoro::Task<> runRoute(std::shared_ptr<CaptureActions> pipeline, QPointer<Screenshot> shot, Capsule capsule);

    void setCurrentShot(Screenshot *shot);
    void setIsPresenting(bool value);
    void setBodyOffset(QSizeF value);
    void setIsExiting(bool value);
    QList<QObject *> queueObjects() const;

    Environment m_env;
    std::unique_ptr<CaptureHUDViewModel> m_view;
    std::unique_ptr<CapturePanel> m_panel;
    std::shared_ptr<CaptureActions> m_pipeline;
    QPointer<PreferencesService> m_prefs;
    QPointer<Screenshot> m_currentShot;
    QMetaObject::Connection m_deletions;
    QMetaObject::Connection m_waits;
    QList<QPointer<Screenshot>> m_queue;
    bool m_isPresenting = false;
    QSizeF m_bodyOffsetForOffState{0, 110};
    bool m_isExiting = false;
    std::optional<qint64> m_currentShotShownAtMs;
};

} // namespace brisolt
