// The program as a user meets it, timed by what reaches the screen: the bench
// starts the real program and watches the X server, never the program's own
// log. Prints "what|goal|figure" lines for bench/scale/run.sh; never fails.
// The program's home is the bench's environment (HOME, XDG_*).
//   bench_screen start <program> <runs> <label> <start goal>
//       from exec to the first frame drawn in its window, and the longest
//       time its GUI thread took to answer a window manager's ping from then
//       until 5 s after exec
//   bench_screen search <program> <trials> <label> <query> ...
//       from the last key of a query typed into the library's search field
//       to the grid's last change before it stays still for 3 s (results
//       and their thumbnails painted), each trial from the cleared field
//       showing the library as it opened, the queries taking turns
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../support/XProbe.h"

using brisolt::bench::monotonicNs;
using brisolt::bench::XProbe;

namespace {

constexpr qint64 msNs = 1000000;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min<qsizetype>(values.size() - 1, qsizetype(p * double(values.size() - 1) + 0.5))];
}

QString ms(double v)
{
    return QString::number(qRound(v)) + QStringLiteral(" ms");
}

// The program, started as a user's launcher starts it; stamps exec on the bench's clock.
class Program {
public:
    explicit Program(const char *path)
    {
        execAt = monotonicNs();
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(path, path, static_cast<char *>(nullptr));
            ::_exit(127);
        }
    }
    ~Program()
    {
        if (!running())
            return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 1000; ++i) {
            if (!running())
                return;
            sleepMs(10);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    // Reaps the program once it has gone, so its id is never signalled after.
    bool running() const
    {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) != 0)
            pid = -1;
        return pid > 0;
    }

private:
    mutable pid_t pid = -1;

public:
    qint64 execAt = 0;
    pid_t id() const { return pid; }
};

// The program's main window once something is drawn in it (it starts out as
// the bare screen behind it, one colour): when that was seen, or nothing
// after `timeoutMs`.
std::optional<std::pair<XProbe::Window, qint64>> firstDrawnWindow(XProbe &x, const Program &program, int timeoutMs)
{
    const qint64 until = program.execAt + timeoutMs * msNs;
    while (monotonicNs() < until && program.running()) {
        for (const XProbe::Window &w : x.windowsOf(program.id())) {
            if (w.rect.width() < 200 || w.rect.height() < 200)
                continue;
            if (!XProbe::uniform(x.pixels(w.rect, std::max(1, w.rect.height() / 32))))
                return std::make_pair(w, monotonicNs());
        }
        sleepMs(2);
    }
    return std::nullopt;
}

// Pings the window every 5 ms until `until`; the answers' delays, in ms.
// A ping still unanswered 3 s after the last one counts as that long.
// Empty when another window manager takes the answers.
QList<double> pingDelays(XProbe &x, xcb_window_t window, qint64 until)
{
    if (!x.standInForWindowManager(true))
        return {};
    std::map<uint32_t, qint64> sent;
    QList<double> delays;
    uint32_t serial = 0;
    auto collect = [&] {
        const qint64 now = monotonicNs();
        for (uint32_t s : x.answeredPings()) {
            const auto it = sent.find(s);
            if (it == sent.end())
                continue;
            delays.append(double(now - it->second) / msNs);
            sent.erase(it);
        }
    };
    while (monotonicNs() < until) {
        sent[++serial] = monotonicNs();
        x.ping(window, serial);
        const qint64 next = monotonicNs() + 5 * msNs;
        while (monotonicNs() < next) {
            collect();
            sleepMs(1);
        }
    }
    const qint64 giveUp = monotonicNs() + 3000 * msNs;
    while (!sent.empty() && monotonicNs() < giveUp) {
        collect();
        sleepMs(1);
    }
    for (const auto &[s, at] : sent)
        delays.append(double(giveUp - at) / msNs);
    x.standInForWindowManager(false);
    return delays;
}

int start(const char *program, int runs, const QString &label, const QString &goal)
{
    XProbe x;
    if (!x.ok()) {
        std::printf("cold start seen on screen, %s|%s|- (no X display)\n", qPrintable(label), qPrintable(goal));
        return 0;
    }
    QList<double> starts;
    QList<double> worstStalls;
    int over50 = 0;
    int pings = 0;
    for (int run = 0; run < runs; ++run) {
        Program p(program);
        const auto drawn = firstDrawnWindow(x, p, 60000);
        if (!drawn)
            continue;
        starts.append(double(drawn->second - p.execAt) / msNs);
        const QList<double> delays = pingDelays(x, drawn->first.id, p.execAt + 5000 * msNs);
        pings += int(delays.size());
        if (!delays.isEmpty())
            worstStalls.append(*std::max_element(delays.begin(), delays.end()));
        over50 += int(std::count_if(delays.begin(), delays.end(), [](double d) { return d > 50; }));
    }
    if (starts.isEmpty()) {
        std::printf("cold start to painted window, seen on screen, %s|%s|- (no window drawn within 60 s)\n", qPrintable(label),
                    qPrintable(goal));
        return 0;
    }
    QStringList each;
    for (double s : starts)
        each << QString::number(qRound(s));
    std::printf("cold start to painted window, seen on screen, %s|%s|%s (median of %lld: %s)\n", qPrintable(label), qPrintable(goal),
                qPrintable(ms(percentile(starts, 0.5))), qlonglong(starts.size()), qPrintable(each.join(QStringLiteral(", "))));
    if (worstStalls.isEmpty()) {
        std::printf("longest GUI stall, first 5 s after launch, %s|none > 50 ms|- (another window manager takes the pings)\n",
                    qPrintable(label));
        return 0;
    }
    each.clear();
    for (double s : worstStalls)
        each << QString::number(qRound(s));
    std::printf(
        "longest GUI stall, first 5 s after launch, %s|none > 50 ms|%s (worst of %lld runs: %s; %d of %d pings from the first frame on over 50 ms)\n",
        qPrintable(label), qPrintable(ms(percentile(worstStalls, 1.0))), qlonglong(worstStalls.size()),
        qPrintable(each.join(QStringLiteral(", "))), over50, pings);
    return 0;
}

// Where the grid's tiles sit in the library window, below its header (whose
// dot field keeps moving) and right of the sidebar, as parts of the window.
QRect gridRegion(const QRect &window)
{
    return QRect(window.x() + window.width() * 31 / 100, window.y() + window.height() * 45 / 100, window.width() * 66 / 100,
                 window.height() * 53 / 100);
}

struct Changes {
    qint64 first = 0; // 0: none
    qint64 last = 0;
    int count = 0;
};

// Watches `region` until it has not changed for `stillMs` (or `timeoutMs`
// went by); the changes seen after `since`.
Changes watchUntilStill(XProbe &x, const QRect &region, qint64 since, int stillMs, int timeoutMs)
{
    Changes changes;
    QByteArray seen = x.pixels(region, 3);
    const qint64 until = since + timeoutMs * msNs;
    for (;;) {
        const qint64 now = monotonicNs();
        if (now > until || now - std::max(since, changes.last) > stillMs * msNs)
            return changes;
        sleepMs(1);
        QByteArray shown = x.pixels(region, 3);
        if (shown != seen) {
            changes.last = monotonicNs();
            if (!changes.first)
                changes.first = changes.last;
            ++changes.count;
            seen = std::move(shown);
        }
    }
}

int search(const char *program, int trials, const QString &label, const QStringList &queries)
{
    XProbe x;
    auto fail = [&](const char *why) {
        std::printf("search, last key -> results painted, %s|p95 <= 50 ms|- (%s)\n", qPrintable(label), why);
        return 0;
    };
    if (!x.ok())
        return fail("no X display");
    Program p(program);
    const auto drawn = firstDrawnWindow(x, p, 60000);
    if (!drawn)
        return fail("no window drawn within 60 s");
    const XProbe::Window window = drawn->first;
    sleepMs(6000); // the launch's upkeep is over
    // The search field sits in the toolbar, right of the window's title: a
    // real click there, as a user gives it focus.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QString::number(window.rect.x() + window.rect.width() * 64 / 100),
                       QString::number(window.rect.y() + 25), QStringLiteral("click"), QStringLiteral("1")});
    sleepMs(500);
    const QRect region = gridRegion(window.rect);
    constexpr uint32_t backSpace = 0xff08;
    // Between keys: a word typed in one burst (xdotool's pace), well within
    // the pause the search waits for a next key, so the only results painted
    // are the whole query's. At a slower pace a prefix's results can look
    // the same as the query's, and the last key would change nothing seen.
    constexpr int paceMs = 12;
    // The library as it opens, which the field's clearing brings back: each
    // trial starts from it, and a trial that ends on it lost its keys.
    watchUntilStill(x, region, monotonicNs(), 1000, 20000);
    const QByteArray library = x.pixels(region, 3);
    struct Tally {
        QList<double> painted;
        QList<double> firstChange;
        int unchanged = 0;
        int lost = 0;
    };
    QList<Tally> tallies(queries.size());
    qsizetype typed = 0; // characters in the field
    // The queries in turn, so no trial finds its own answer kept from the last.
    for (int trial = 0; trial < trials && p.running(); ++trial) {
        for (qsizetype q = 0; q < queries.size(); ++q) {
            Tally &tally = tallies[q];
            // Key by key: Ctrl+A is also the window's "select all".
            for (qsizetype k = 0; k < typed + 2; ++k)
                x.key(window.id, backSpace);
            for (const qint64 until = monotonicNs() + 20000 * msNs; x.pixels(region, 3) != library && monotonicNs() < until;)
                sleepMs(2);
            watchUntilStill(x, region, monotonicNs(), 500, 20000);
            const QByteArray keys = queries[q].toLatin1();
            for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
                x.key(window.id, uchar(keys[i]));
                sleepMs(paceMs);
            }
            x.key(window.id, uchar(keys.back()));
            const qint64 lastKey = monotonicNs();
            typed = keys.size();
            // Still for 3 s: a query too short for the index is a scan of every row.
            const Changes changes = watchUntilStill(x, region, lastKey, 3000, 30000);
            if (x.pixels(region, 3) == library) {
                ++tally.lost;
            } else if (changes.count == 0) {
                ++tally.unchanged;
            } else {
                tally.painted.append(double(changes.last - lastKey) / msNs);
                tally.firstChange.append(double(changes.first - lastKey) / msNs);
            }
        }
    }
    for (qsizetype q = 0; q < queries.size(); ++q) {
        const Tally &tally = tallies[q];
        const QString what = QStringLiteral("search, last key -> results painted, %1, \"%2\"").arg(label, queries[q]);
        if (tally.painted.isEmpty()) {
            std::printf("%s|p95 <= 50 ms|- (the grid never changed after the last key in %d trials)\n", qPrintable(what), trials);
            continue;
        }
        QString note =
            QStringLiteral("%1 trials; first change p50 %2").arg(tally.painted.size()).arg(ms(percentile(tally.firstChange, 0.5)));
        if (tally.unchanged)
            note += QStringLiteral(", %1 more with no change on screen").arg(tally.unchanged);
        if (tally.lost)
            note += QStringLiteral(", %1 more showing the library still").arg(tally.lost);
        std::printf("%s|p95 <= 50 ms|p50 %s, p95 %s, worst %s (%s)\n", qPrintable(what), qPrintable(ms(percentile(tally.painted, 0.5))),
                    qPrintable(ms(percentile(tally.painted, 0.95))), qPrintable(ms(percentile(tally.painted, 1.0))), qPrintable(note));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (mode == "start" && argc == 6)
        return start(argv[2], std::max(1, atoi(argv[3])), QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]));
    if (mode == "search" && argc >= 6) {
        QStringList queries;
        for (int i = 5; i < argc; ++i)
            queries << QString::fromLocal8Bit(argv[i]);
        return search(argv[2], std::max(1, atoi(argv[3])), QString::fromLocal8Bit(argv[4]), queries);
    }
    std::fprintf(stderr,
                 "usage: bench_screen start <program> <runs> <label> <start goal>\n"
                 "       bench_screen search <program> <trials> <label> <query> ...\n");
    return 0;
}
