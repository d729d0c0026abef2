// Writer close -> row saved -> capture card on screen with the picture, for
// 1080p and 4K PNG screenshots, through the folder watcher, the ingest and
// the card as the program composes them. Prints p50 and p95; never fails.
// The watched folder may hold older files already, as a user's does. The
// thumbnail is also timed as the X server shows it, by a client of its own
// reading the screen's pixels.
//   xvfb-run -a -s '-screen 0 1920x1080x24' build/release/bench/capture/bench_capture [trials] [files in the folder]
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "design/CachedThumbnail.h"
#include "hud/CaptureHUDController.h"
#include "hud/CapturePanel.h"
#include "platform/UserDefaults.h"
#include "shell/LaunchSequence.h"
#include "shell/ProgramLaunchSteps.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include "../support/BenchHome.h"
#include "../support/CapturePath.h"
#include "../support/XProbe.h"
#include "shell/ProgramQmlModules.h"

using namespace brisolt;

namespace {

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5));
    return values[at];
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One stage of one size: its figures, or why there are none.
void printStage(const char *what, const char *goal, const QList<double> &ms, int trials)
{
    if (ms.isEmpty()) {
        std::printf("%-46s %-16s not measured: seen in none of %d trials (10 s each)\n", what, goal, trials);
        return;
    }
    std::printf("%-46s %-16s p50 %6.0f ms  p95 %6.0f ms", what, goal, percentile(ms, 0.5), percentile(ms, 0.95));
    if (ms.size() < trials)
        std::printf("  (%lld of %d trials)", qlonglong(ms.size()), trials);
    std::printf("\n");
}

// What one trial saw, in nanoseconds on the bench's clock; -1 = not seen.
// Written from the render thread too (the frame stamps), hence atomics.
struct Trial {
    qint64 closedAt = -1;
    std::atomic<qint64> rowAt{-1};
    std::atomic<qint64> windowAt{-1};
    std::atomic<qint64> thumbnailAt{-1};
    std::atomic<bool> thumbnailInFrame{false};
    std::atomic<qint64> seenAt{-1}; // the thumbnail on the screen
};

// Watches the screen from a thread of its own while a trial runs: the
// thumbnail is seen once enough of the shot's tinted background shows. The
// card's own face is grey, and its window fades in, so a pixel counts by its
// hue, not its brightness: from about a fifth of the card's opacity on.
// Nothing else of the program is on the screen.
class ScreenWatch {
public:
    std::atomic<Trial *> trial{nullptr};

    ScreenWatch(const QElapsedTimer *clock, const QRect &screen)
        : m_clock(clock)
        , m_screen(screen)
    {
        if (m_x.ok())
            m_thread = std::thread([this] { run(); });
    }
    ~ScreenWatch()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool watching() const { return m_thread.joinable(); }
    // Some shot's background still on the screen (a card fading out).
    bool showsTint() { return watching() && tintedPixels(m_x.pixels(m_screen, 4), m_screen.width()) >= 300; }

    // Saturated enough to be the screenshot's background and bright enough
    // to tell, in runs along a row: text drawn with coloured edges has
    // tinted pixels too, but only one or two in a row.
    static int tintedPixels(const QByteArray &pixels, int rowWidth)
    {
        int n = 0;
        int run = 0;
        const auto *p = reinterpret_cast<const uchar *>(pixels.constData());
        for (qsizetype i = 0; i + 3 < pixels.size(); i += 4) {
            const int hi = std::max({p[i], p[i + 1], p[i + 2]});
            const int lo = std::min({p[i], p[i + 1], p[i + 2]});
            const bool tinted = hi >= 40 && (hi - lo) * 100 >= hi * 15;
            run = tinted && (i / 4) % rowWidth ? run + 1 : int(tinted);
            n += run == 8 ? 8 : run > 8;
        }
        return n;
    }

private:
    void run()
    {
        while (!m_stop) {
            Trial *t = trial.load();
            if (t && t->seenAt < 0 && tintedPixels(m_x.pixels(m_screen, 4), m_screen.width()) >= 300) {
                qint64 unset = -1;
                t->seenAt.compare_exchange_strong(unset, m_clock->nsecsElapsed());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bench::XProbe m_x;
    const QElapsedTimer *m_clock;
    const QRect m_screen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The thumbnails in a window's scene: delegates of a view are items of the
// scene but not QObject children of it, so the item tree is walked.
void thumbnailsIn(QQuickItem *item, QList<CachedThumbnail *> &found)
{
    if (auto *thumb = qobject_cast<CachedThumbnail *>(item))
        found.append(thumb);
    for (QQuickItem *child : item->childItems())
        thumbnailsIn(child, found);
}

QList<CachedThumbnail *> thumbnailsIn(QQuickWindow *window)
{
    QList<CachedThumbnail *> found;
    thumbnailsIn(window->contentItem(), found);
    return found;
}

// Follows every capture panel window as it is shown: the first frame it puts
// on screen, and the first frame whose scene holds the trial's thumbnail.
class PanelFrames : public QObject {
public:
    std::atomic<Trial *> trial{nullptr};
    QUrl url; // of the running trial; read on the render thread only while the GUI waits in sync

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (event->type() == QEvent::Show && window && (window->flags() & Qt::Tool) && !m_followed.contains(window)) {
            m_followed.insert(window);
            connect(window, &QObject::destroyed, this, [this, window] { m_followed.remove(window); });
            // Direct: the scene is looked at while the GUI thread is held for the
            // sync, and the swap is stamped when it happens, not when a queued
            // signal gets through a busy event loop.
            connect(
                window, &QQuickWindow::beforeSynchronizing, this,
                [this, window] {
                    Trial *t = trial.load();
                    if (!t || t->thumbnailInFrame)
                        return;
                    for (CachedThumbnail *thumb : thumbnailsIn(window)) {
                        if (thumb->url() == url && thumb->status() == CachedThumbnail::Status::Ready && thumb->isVisible())
                            t->thumbnailInFrame = true;
                    }
                },
                Qt::DirectConnection);
            connect(
                window, &QQuickWindow::frameSwapped, this,
                [this] {
                    Trial *t = trial.load();
                    if (!t)
                        return;
                    const qint64 now = m_clock->nsecsElapsed();
                    qint64 unset = -1;
                    t->windowAt.compare_exchange_strong(unset, now);
                    unset = -1;
                    if (t->thumbnailInFrame)
                        t->thumbnailAt.compare_exchange_strong(unset, now);
                },
                Qt::DirectConnection);
        }
        return false;
    }

public:
    // What the card showed of a trial that never painted its thumbnail.
    QString describe(const QUrl &shot) const
    {
        QStringList seen;
        for (QWindow *window : m_followed) {
            auto *quick = static_cast<QQuickWindow *>(window);
            for (CachedThumbnail *thumb : thumbnailsIn(quick))
                seen << QStringLiteral("%1 status %2 visible %3")
                            .arg(thumb->url() == shot ? QStringLiteral("this shot") : thumb->url().fileName())
                            .arg(int(thumb->status()))
                            .arg(thumb->isVisible());
        }
        return QStringLiteral("%1 panel window(s); thumbnails: %2")
            .arg(m_followed.size())
            .arg(seen.isEmpty() ? QStringLiteral("none") : seen.join(QStringLiteral(", ")));
    }

    explicit PanelFrames(const QElapsedTimer *clock)
        : m_clock(clock)
    {
    }

private:
    const QElapsedTimer *m_clock;
    QSet<QWindow *> m_followed;
};

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::printf("capture card timing: not measured: no display to show the card on (run it under xvfb-run)\n");
        return 0;
    }
    // A throw-away home before anything reads one.
    bench::BenchHome home;
    const QString folder = home.folder;

    QApplication app(argc, argv);
    const int trials = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 20);
    const int present = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 0;
    // Years old, so the start's scan of recent files passes them by.
    for (int i = 0; i < present; ++i) {
        const QString path = folder + QStringLiteral("/Older %1.png").arg(i);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        const timespec old[2] = {{631152000, 0}, {631152000, 0}};
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), old, 0);
    }
    bench::CapturePath program;
    if (!program.watchingWithin(30000)) {
        std::printf("capture card timing: not measured: the program was not watching %s after 30 s\n", qPrintable(folder));
        return 0;
    }
    spin(500); // the launch's own upkeep settles

    CaptureHUDController &hud = CaptureHUDController::shared();
    QElapsedTimer clock;
    clock.start();
    PanelFrames frames(&clock);
    app.installEventFilter(&frames);
    ScreenWatch screen(&clock, QGuiApplication::primaryScreen()->geometry());

    std::printf("\n%-46s %-16s %s\n", qPrintable(QStringLiteral("capture card (file closed in a folder of %1)").arg(present)), "goal",
                "figure");
    struct Size {
        const char *name;
        int width;
        int height;
        const char *windowGoal;
    };
    for (const Size size : {Size{"1080p", 1920, 1080, "p95 <= 300 ms"}, Size{"4K", 3840, 2160, "p95 <= 500 ms"}}) {
        QList<double> toRow, toWindow, toThumbnail, toSeen;
        qint64 bytesTotal = 0;
        for (int i = 0; i < trials; ++i) {
            const QByteArray png = bench::screenshotPng(size.width, size.height, i);
            bytesTotal += png.size();
            const QString path = folder + QStringLiteral("/Screenshot %1 %2.png").arg(QLatin1String(size.name)).arg(i);
            const QUrl url = QUrl::fromLocalFile(path);

            for (int w = 0; w < 300 && screen.showsTint(); ++w)
                spin(10);
            Trial trial;
            frames.url = url;
            frames.trial = &trial;
            screen.trial = &trial;
            QMetaObject::Connection saved =
                QObject::connect(&Library::context(), &ModelContext::didSave, &app, [&](const ModelContext::Changes &) {
                    if (trial.rowAt < 0
                        && Library::context().fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("fileURL")) == url)).value_or(0)
                            > 0)
                        trial.rowAt = clock.nsecsElapsed();
                });
            {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(png);
                file.close();
                trial.closedAt = clock.nsecsElapsed();
            }
            QElapsedTimer waited;
            waited.start();
            while ((trial.thumbnailAt < 0 || (screen.watching() && trial.seenAt < 0)) && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QObject::disconnect(saved);
            if (trial.thumbnailAt < 0)
                std::fprintf(stderr, "bench_capture: %s trial %d: %s\n", size.name, i, qPrintable(frames.describe(url)));
            frames.trial = nullptr;
            screen.trial = nullptr;
            // The render thread may be inside a swap that read the trial: let it finish.
            spin(20);
            if (trial.rowAt >= 0)
                toRow.append((trial.rowAt - trial.closedAt) / 1e6);
            if (trial.windowAt >= 0)
                toWindow.append((trial.windowAt - trial.closedAt) / 1e6);
            if (trial.thumbnailAt >= 0)
                toThumbnail.append((trial.thumbnailAt - trial.closedAt) / 1e6);
            if (trial.seenAt >= 0)
                toSeen.append((trial.seenAt - trial.closedAt) / 1e6);

            // Let the card go before the next one, so each opens a panel of its own.
            hud.advance();
            for (int w = 0; w < 300 && hud.hasPanel(); ++w)
                spin(10);
            spin(100);
        }
        const QByteArray label = QByteArray(size.name) + " PNG, " + QByteArray::number(bytesTotal / trials / 1024) + " KB, "
            + QByteArray::number(trials) + " trials";
        std::printf("%s\n", label.constData());
        // The card needs its row first, so the row has the card window's goal at most.
        printStage("  file closed -> row saved", size.windowGoal, toRow, trials);
        printStage("  file closed -> card window shown", size.windowGoal, toWindow, trials);
        printStage("  file closed -> card thumbnail painted", "p95 <= 500 ms", toThumbnail, trials);
        if (screen.watching())
            printStage("  file closed -> thumbnail seen on screen", size.windowGoal, toSeen, trials);
    }
    app.removeEventFilter(&frames);
    hud.shutDown();
    return 0;
}
