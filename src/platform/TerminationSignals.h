#pragma once

#include <QObject>
#include <chrono>
#include <optional>

class QSocketNotifier;

namespace brisolt {

// Turns SIGTERM (logout, shutdown, `kill`), SIGINT and SIGHUP into a quit of
// the event loop (a hang-up or interrupt ignored by whoever started the
// program stays ignored), so the program ends the way it does from its own menu:
// pending changes saved, the single-instance socket removed. The handler only
// writes a byte to a pipe; everything else happens on the GUI thread.
//
// A GUI thread that is stuck (a loop, a long write) never reads that pipe, so
// with `endWithin` set a watchdog thread also hears the signal and ends the
// process that long after it, whatever the GUI thread is doing by then. The
// library loses nothing it committed: write-ahead logging keeps every
// committed transaction and rolls an unfinished one back at the next open.
// An end the program starts itself (a window, the tray's Quit) gets the same
// bound once the event loop is left: boundTheEnd().
class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // How long the program's GUI thread gets to leave on its own.
    static constexpr std::chrono::milliseconds programGrace{1500};

    explicit TerminationSignals(std::optional<std::chrono::milliseconds> endWithin = std::nullopt, QObject *parent = nullptr);
    // Once a signal has come, the watchdog stays armed until the process is
    // gone: what runs after the event loop (saving, destructors) is bounded too.
    ~TerminationSignals() override;

    // Whether the handlers are in place.
    bool installed() const { return m_notifier != nullptr; }

    // Whether a signal has come. Start-up asks between its steps: until the
    // event loop runs, a signal is only noted, and a quit asked of a loop
    // that has not started is lost.
    bool requested();
    // The event loop has been left, whatever left it: from now on the rest
    // of the way out has the grace, after which the watchdog ends the
    // process (with status 0, as the quit asked). After a signal its own
    // count stands.
    void boundTheEnd();
    // How much of the grace is left since the signal came or the end was
    // bounded; none before either or when nothing bounds the end. What runs
    // after the event loop (sending what is queued) fits itself into it.
    std::optional<std::chrono::milliseconds> graceLeft();

Q_SIGNALS:
    // The signal's number; the event loop is left with status 0 next.
    void received(int signal);

private:
    void drain();
    int take();

    QSocketNotifier *m_notifier = nullptr;
    int m_received = 0;
    bool m_quitting = false;
    std::optional<std::chrono::milliseconds> m_grace;
};

} // namespace brisolt
