#pragma once

#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "hud/CaptureActions.h"
#include "hud/CaptureHUDController.h"
#include "hud/CapturePanel.h"
#include "platform/UserDefaults.h"
#include "telemetry/AnalyticsEvent.h"

#include "EventNames.h"
#include "RecordingDesktopServices.h"
#include "TestClock.h"
#include "TestEnvironment.h"

#include <QCoroSignal>
#include <QJsonObject>
#include <QQuickWindow>
#include <memory>
#include <vector>

namespace brisolt::test {

// A panel that only remembers what was asked of it; its fades end when the
// test says. The fixture keeps it after the controller lets it go.
struct FakePanel {
    QRect geometry;
    QRect bounds;
    bool shown = false;
    bool released = false;
    int orderedOut = 0;
    std::vector<std::function<void()>> pendingFades;
    QList<std::pair<double, int>> fades; // target opacity, duration
};

struct FakePanelHandle final : CapturePanel {
    FakePanel *panel;
    explicit FakePanelHandle(FakePanel *p)
        : panel(p)
    {
    }
    ~FakePanelHandle() override { panel->released = true; }
    void showAt(const QRect &g, const QRect &b) override
    {
        panel->geometry = g;
        panel->bounds = b;
        panel->shown = true;
    }
    void fade(double to, int ms, QEasingCurve::Type, std::function<void()> done) override
    {
        panel->fades.append({to, ms});
        if (done)
            panel->pendingFades.push_back(std::move(done));
    }
    void orderOut() override
    {
        ++panel->orderedOut;
        panel->shown = false;
    }
};

// Opens when the test calls open(): routes wait on it.
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

struct RecordingActions final : CaptureActions {
    QList<std::pair<QUuid, QUuid>> routes; // screenshot, capsule
    QList<std::pair<QUuid, QUuid>> moves;  // screenshot, folder
    QList<QUuid> removals;
    Gate gate;
    bool waitForGate = true;
    // When set, a route files the screenshot in its capsule without analysis,
    // for this reason (as stored), as the pipeline does when no model answers.
    std::optional<QString> failure;

    QCoro::Task<> route(Screenshot *shot, Capsule capsule) override
    {
        routes.append({shot->id(), capsule.id});
        const std::optional<QString> reason = failure;
        if (waitForGate)
            co_await qCoro(&gate, &Gate::opened);
        if (reason) {
            shot->setCapsuleID(capsule.id);
            shot->setAnalysisFailure(reason);
        }
    }
    void move(Screenshot *shot, const Folder &folder) override { moves.append({shot->id(), folder.id}); }
    void remove(Screenshot *shot) override { removals.append(shot->id()); }
};

inline Capsule makeCapsule(const QString &name, std::optional<QString> symbol = std::nullopt)
{
    Capsule capsule;
    capsule.id = QUuid::createUuid();
    capsule.name = name;
    capsule.systemImage = std::move(symbol);
    return capsule;
}

inline Folder makeFolder(const QString &name)
{
    Folder folder;
    folder.id = QUuid::createUuid();
    folder.name = name;
    return folder;
}

// A controller over fakes: recorded events, a clock the test moves, fake panels
// on screens the test lays out.
struct HudFixture {
    TestEnvironment env;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<PreferencesService> prefs;
    TestClock clock;
    RecordingDesktopServices desktop;
    QList<AnalyticsEvent> events;
    std::vector<std::unique_ptr<FakePanel>> ownedPanels;
    QList<FakePanel *> panels; // every panel made, alive or not
    QList<CaptureHUDController::ScreenInfo> screens{{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)}};
    QPoint pointer{100, 100};
    std::function<void(const QString &, std::function<void(std::optional<QUrl>)>)> chooseSaveFile;
    std::shared_ptr<RecordingActions> actions = std::make_shared<RecordingActions>();
    std::vector<std::unique_ptr<Screenshot>> shots;
    std::unique_ptr<CaptureHUDController> controller;
    QQuickWindow *lastWindow = nullptr;
    QuickCapturePanel *lastPanel = nullptr;
    QList<QUrl> warmed; // thumbnails asked for ahead of their card

    explicit HudFixture(int stepMs = 1000)
    {
        defaults = std::make_unique<UserDefaults>(env.configDir() + QStringLiteral("/brisolt/defaults.json"));
        prefs = std::make_unique<PreferencesService>(*defaults, PreferencesHooks{});
        CaptureHUDController::Environment e;
        e.track = [this](const AnalyticsEvent &event) { events.append(event); };
        e.clock = &clock;
        e.pointer = [this] { return pointer; };
        e.screens = [this] { return screens; };
        e.makePanel = [this](CaptureHUDController &, CaptureHUDViewModel &) {
            ownedPanels.push_back(std::make_unique<FakePanel>());
            panels.append(ownedPanels.back().get());
            return std::unique_ptr<CapturePanel>(std::make_unique<FakePanelHandle>(panels.last()));
        };
        e.desktop = &desktop;
        e.warmThumbnail = [this](const QUrl &file) { warmed.append(file); };
        e.chooseSaveFile = [this](const QString &name, std::function<void(std::optional<QUrl>)> done) {
            if (chooseSaveFile)
                chooseSaveFile(name, std::move(done));
        };
        e.countdownStepMs = stepMs;
        controller = std::make_unique<CaptureHUDController>(std::move(e));
        controller->attach(actions, prefs.get());
    }

    // A route a test left waiting ends while the controller is still there,
    // rather than staying suspended (and its frame lost) after the test.
    ~HudFixture()
    {
        actions->waitForGate = false;
        actions->gate.open();
    }

    Screenshot *shot(const QString &name = QStringLiteral("shot.png"))
    {
        shots.push_back(std::make_unique<Screenshot>(QUrl::fromLocalFile(env.path(name)), Date::now()));
        return shots.back().get();
    }

    QStringList eventNames() const { return test::eventNames(events); }
    qint64 intProperty(int index, const char *key) const
    {
        return events.at(index).properties().value_or(QJsonObject()).value(QLatin1String(key)).toInteger(-1);
    }
    QList<qint64> values(const QString &name, const char *key) const
    {
        QList<qint64> out;
        for (int i = 0; i < events.size(); ++i) {
            if (events[i].name() == name)
                out << intProperty(i, key);
        }
        return out;
    }
    // Lets each running fade-out of the panel end, in order, and the closing run.
    static void endFades(FakePanel *panel)
    {
        auto fades = std::move(panel->pendingFades);
        panel->pendingFades.clear();
        for (auto &done : fades)
            done();
    }
};

} // namespace brisolt::test
