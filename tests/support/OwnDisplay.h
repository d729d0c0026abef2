#pragma once

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QtGui/qguiapplication_platform.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace brisolt::test {

// An X server of the test's own, started before the application connects:
// CI has no display, and what lies above what, and where a window really is,
// is the X server's to say.
class OwnDisplay {
public:
    bool start(const char *screen = "1280x800x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        m_pid = fork();
        if (m_pid == 0) {
            // Goes with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it takes connections, the
        // number and its newline apart: closing the pipe before the newline
        // has come kills the server.
        std::string number;
        char c = 0;
        while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (c != '\n' || number.empty())
            return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        return true;
    }

    ~OwnDisplay()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }

private:
    pid_t m_pid = -1;
};

inline xcb_connection_t *x11()
{
    return qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

inline xcb_window_t rootWindow()
{
    return xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root;
}

inline bool windowManagerRunning()
{
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(x11(), xcb_intern_atom(x11(), 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return false;
    xcb_get_property_reply_t *property =
        xcb_get_property_reply(x11(), xcb_get_property(x11(), 0, rootWindow(), atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    free(atom);
    const bool running = property && xcb_get_property_value_length(property) > 0;
    free(property);
    return running;
}

// Starts openbox on the display, as on a user's desktop; it goes with the test.
inline void startWindowManager(QProcess &windowManager)
{
    windowManager.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
}

// A test's main(): the test's cases run on an X server of their own, of the
// size BRISOLT_TEST_SCREEN asks for ("1024x768x24"), else 1280x800.
template<typename Test>
int runOnOwnDisplay(int argc, char *argv[])
{
    OwnDisplay display;
    const QByteArray screen = qgetenv("BRISOLT_TEST_SCREEN");
    if (!display.start(screen.isEmpty() ? "1280x800x24" : screen.constData())) {
        std::fprintf(stderr, "Xvfb could not start; it comes with the set-up (tools/debian-packages.txt)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace brisolt::test
