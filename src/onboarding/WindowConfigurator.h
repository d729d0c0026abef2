#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QSize>
#include <QWindow>

#include <optional>

namespace brisolt {

// Gives the window that shows the first-run flow its own look for as long as
// the flow is in it: no title bar or window buttons, no shadow, the flow's
// backdrop, movable by dragging its background, centred once. When the item
// goes away (the flow is done) the window gets its chrome back as it was; it
// is not moved back.
//   QML: WindowConfigurator { id: chrome }  and, under the content, a
//        MouseArea passing its press, moves and release to the background*() calls
class WindowConfigurator : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)

public:
    enum Mode { Onboarding };
    Q_ENUM(Mode)

    // The size the window is brought up to when the flow comes in.
    static constexpr QSize kOnboardingMinimumSize{1100, 760};

    // Saves a window's chrome once, restyles it, and puts the chrome back.
    class Coordinator {
    public:
        // At most once until restore(); a window that is gone is left alone.
        void apply(QWindow *window);
        void restore();

        bool captured() const { return m_captured; }
        bool isMovableByWindowBackground() const { return m_captured && m_window; }
        QWindow *window() const { return m_window; }

    private:
        QPointer<QWindow> m_window;
        bool m_captured = false;
        Qt::WindowFlags m_origFlags;
        bool m_origIsQuick = false;
        QColor m_origColor;
    };

    explicit WindowConfigurator(QQuickItem *parent = nullptr);
    ~WindowConfigurator() override;

    int mode() const { return m_mode; }
    void setMode(int mode);
    Coordinator &coordinator() { return m_coordinator; }

    // A press on the flow's background, the pointer's moves while pressed
    // (in the window's coordinates) and the release. The window follows the
    // pointer once it has moved past the drag distance: a tap, as a
    // touchpad gives, only clicks.
    Q_INVOKABLE void backgroundPressed(QPointF at);
    Q_INVOKABLE void backgroundDragged(QPointF at);
    Q_INVOKABLE void backgroundReleased();

    // The backdrop behind the flow: clear where the window can show through,
    // else the dark app background.
    static QColor backdropColor(const QWindow *window);

Q_SIGNALS:
    void modeChanged();
    // The window manager was asked to move the window with the pointer.
    void moveStarted();

protected:
    void componentComplete() override;

private:
    int m_mode = Onboarding;
    Coordinator m_coordinator;
    std::optional<QPointF> m_pressedAt;
};

} // namespace brisolt
