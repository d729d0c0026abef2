#pragma once

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace brisolt {

// The typing indicator's highlighted dot: 0, 1, 2, 0, … every 0.4 s while it
// runs; a new indicator starts at dot 0.
class ThinkingPhase : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)

public:
    static constexpr int kIntervalMs = 400;

    explicit ThinkingPhase(QObject *parent = nullptr);

    int phase() const { return m_phase; }
    bool running() const { return m_timer.isActive(); }
    void setRunning(bool running);
    void advancePhase();

Q_SIGNALS:
    void phaseChanged();
    void runningChanged();

private:
    QTimer m_timer;
    int m_phase = 0;
};

} // namespace brisolt
