#pragma once

#include <QEasingCurve>
#include <QMargins>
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
    // Shows the stack at that place, fully transparent, without taking the
    // focus; the window, with the room around the stack, stays inside
    // `bounds` (the screen's free area) when one is given.
    virtual void showAt(const QRect &geometry, const QRect &bounds) = 0;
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

    void showAt(const QRect &geometry, const QRect &bounds) override;
    void fade(double to, int durationMs, QEasingCurve::Type easing, std::function<void()> done) override;
    void orderOut() override;

    static constexpr int width = 344;
    static constexpr int height = 460;
    // A card, at the stack's right; its shadow, as CaptureCard.qml casts it.
    static constexpr int cardWidth = 312;
    static constexpr qreal cardShadowBlur = 12;
    static constexpr qreal cardShadowOffsetY = 4;

    // The transparent room the window keeps around the stack on each side:
    // the cards behind the front one are moved and turned by the stack's
    // tuning (a turn about a card's top-left corner lifts its far corner),
    // and every card casts its shadow; all of it must fall inside the window.
    static QMargins fanMargins(double offsetXPerDepth, double rotationPerDepth);
    // The margins of this panel's window, which is that much larger on each
    // side than the geometry it is shown at; they follow the tuning.
    QMargins margins() const;
    // The window for a stack at `stack` with `margins` around it: moved as
    // little as it takes to lie inside `bounds`, the stack with it. Where it
    // cannot fit, its top-left corner stays inside. No bounds, no move.
    static QRect windowGeometry(const QRect &stack, const QMargins &margins, const QRect &bounds);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace brisolt
