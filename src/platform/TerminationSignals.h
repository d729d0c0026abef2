#pragma once

#include <QObject>

class QSocketNotifier;

namespace brisolt {

// Turns SIGTERM (logout, shutdown, `kill`), SIGINT and SIGHUP into a quit of
// the event loop, so the program ends the way it does from its own menu:
// pending changes saved, the single-instance socket removed. The handler only
// writes a byte to a pipe; everything else happens on the GUI thread.
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // Whether the handlers are in place.
    bool installed() const { return m_notifier != nullptr; }

    // Whether a signal has come. Start-up asks between its steps: until the
    // event loop runs, a signal is only noted, and a quit asked of a loop
    // that has not started is lost.
    bool requested();

Q_SIGNALS:
    // The signal's number; the event loop is left with status 0 next.
    void received(int signal);

private:
    void drain();
    int take();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
};

} // namespace brisolt
