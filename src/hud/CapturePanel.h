#pragma once

#include <QEasingCurve>
#include <QRect>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace brisolt {

class CaptureHUDController;
class CaptureHUDViewModel;

// The floating window of one run of screenshots: created for an entrance and
// dropped after the exit, never reused.
class CapturePanel {
public:
    virtual ~CapturePanel() = default;
    // Shows it at that place, fully transparent, without taking the focus.
    virtual void showAt(const QRect &geometry) = 0;
    // Animates the window's opacity; `done` runs once the animation ends.
    virtual void fade(double to, int durationMs, QEasingCurve::Type easing, std::function<void()> done) = 0;
    // Hides it and sets its opacity back to 1.
    virtual void orderOut() = 0;
};

// The real one: a frameless, transparent, always-on-top tool window that
// never takes the keyboard focus, showing CaptureHUDView.
class QuickCapturePanel final : public CapturePanel {
public:
    QuickCapturePanel(QQmlEngine &engine, CaptureHUDController &controller, CaptureHUDViewModel &view);
    ~QuickCapturePanel() override;

    // Panels share the program's QML engine once it is handed over here.
    static void setEngine(QQmlEngine *engine);
    static std::unique_ptr<CapturePanel> make(CaptureHUDController &controller, CaptureHUDViewModel &view);
    QQuickWindow *window() const;

    void showAt(const QRect &geometry) override;
    void fade(double to, int durationMs, QEasingCurve::Type easing, std::function<void()> done) override;
    void orderOut() override;

    static constexpr int width = 344;
    static constexpr int height = 460;
    // Transparent room around the stack for the cards' own shadow (the view's
    // `margin`); the window is this much larger on every side than the
    // geometry it is shown at.
    static constexpr int margin = 16;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brisolt
