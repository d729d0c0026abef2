// Captures real windows from the X display it runs on, each with the words it
// shows, for the recognition benchmark (bench_recognition --captures).
//
//   bench_capture_windows --out <dir> [--part tune|holdout|both] [--only <text>]
//                 [--icons <dir>] [--list]
//
// Run on a display of its own with no window manager (capture.sh starts
// one): windows go where they are put, undecorated, and nothing else draws.
// QT_SCALE_FACTOR decides which scenes a run makes: those at 1 make the
// terminals, pages and pictures without text too. Each scene is written as
// <dir>/<part>/<name>.png with <name>.truth.json beside it; seeds 1.. make the
// tune part and 1001.. the holdout part.
#include "Capture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>
#include <QThread>

#include <cstdio>

using namespace brisolt::capture;

namespace {

QImage grabScreen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

void pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

// The screen once two looks in a row agree: every window has drawn.
QImage settled()
{
    QImage last;
    for (int i = 0; i < 40; ++i) {
        pump(i == 0 ? 250 : 120);
        QImage now = grabScreen();
        if (!last.isNull() && now == last)
            return now;
        last = now;
    }
    std::fprintf(stderr, "the screen did not settle; taken as it was\n");
    return last;
}

void dispose(QList<QObject *> &keep)
{
    for (QObject *o : std::as_const(keep)) {
        if (auto *process = qobject_cast<QProcess *>(o)) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
        delete o;
    }
    keep.clear();
    pump(50);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    QApplication::setStyle(new RecordingStyle);
    // A focused field's cursor stays put, so two looks at a still screen agree.
    QApplication::setCursorFlashTime(0);
    QString out, only, iconDir;
    QStringList parts = {QStringLiteral("tune"), QStringLiteral("holdout")};
    bool list = false;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--out") && hasValue)
            out = args.at(++i);
        else if (a == QLatin1String("--only") && hasValue)
            only = args.at(++i);
        else if (a == QLatin1String("--icons") && hasValue)
            iconDir = args.at(++i);
        else if (a == QLatin1String("--part") && hasValue) {
            const QString p = args.at(++i);
            parts = p == QLatin1String("both") ? parts : QStringList{p};
        } else if (a == QLatin1String("--list"))
            list = true;
        else {
            std::fprintf(stderr,
                         "usage: bench_capture_windows --out <dir> [--part tune|holdout|both] [--only <text>] [--icons <dir>] [--list]\n");
            return 2;
        }
    }
    if (out.isEmpty() && !list) {
        std::fprintf(stderr, "bench_capture_windows: --out <dir> is needed\n");
        return 2;
    }
    QScreen *screen = QGuiApplication::primaryScreen();
    Stage stage;
    stage.scale = screen->devicePixelRatio();
    stage.screen = screen->geometry();
    stage.iconDir = iconDir;
    stage.workDir = QDir(out).filePath(QStringLiteral("work"));
    QDir().mkpath(stage.workDir);

    QList<SceneEntry> scenes = widgetScenes() + quickScenes() + terminalScenes() + pageScenes() + textlessScenes();
    int made = 0;
    QElapsedTimer total;
    total.start();
    for (const QString &part : std::as_const(parts)) {
        QDir().mkpath(QDir(out).filePath(part));
        const quint32 base = part == QLatin1String("tune") ? 1 : 1001;
        for (const SceneEntry &scene : std::as_const(scenes)) {
            // Each scene's runs in a fixed order, so its seeds never depend on
            // which runs this process makes.
            QList<std::pair<double, bool>> runs;
            for (const double s : scene.themed ? scene.scales : QList<double>(scene.repeat, 1.0)) {
                for (const bool dark : scene.themed ? QList<bool>{false, true} : QList<bool>{false})
                    runs.append({s, dark});
            }
            for (qsizetype k = 0; k < runs.size(); ++k) {
                if (!qFuzzyCompare(runs.at(k).first, stage.scale))
                    continue;
                stage.seed = base + quint32(k);
                stage.dark = runs.at(k).second;
                const QString name = scene.themed
                    ? QStringLiteral("%1-%2-s%3-%4").arg(scene.name, stage.dark ? "dark" : "light").arg(stage.scale).arg(stage.seed)
                    : QStringLiteral("%1-%2").arg(scene.name).arg(stage.seed);
                if (!only.isEmpty() && !name.contains(only))
                    continue;
                if (list) {
                    std::printf("%s/%s\n", qPrintable(part), qPrintable(name));
                    continue;
                }
                QElapsedTimer t;
                t.start();
                Truth::instance().reset();
                QList<QObject *> keep;
                Shot shot = scene.make(stage, keep);
                // What the widgets draw is recorded as they draw it: all of it,
                // once more, once the screen has come to rest (a scroll area
                // may still move after the first frames), and again until that
                // frame is the one on the screen.
                QImage image = settled();
                for (int tries = 0; tries < 5; ++tries) {
                    Truth::instance().clear();
                    for (QWidget *w : QApplication::allWidgets())
                        w->update();
                    const QImage after = settled();
                    for (QWidget *w : QApplication::topLevelWidgets()) {
                        if (w->isVisible())
                            Truth::instance().addLineEdits(w);
                    }
                    if (after == image)
                        break;
                    image = after;
                }
                for (QObject *o : std::as_const(keep)) {
                    if (auto *engine = qobject_cast<QQmlApplicationEngine *>(o)) {
                        for (QObject *root : engine->rootObjects()) {
                            if (auto *window = qobject_cast<QQuickWindow *>(root))
                                Truth::instance().addQuickTexts(window);
                        }
                    }
                }
                DrawnScreen truth;
                truth.kind = shot.kind;
                truth.variant = shot.variant;
                if (!scene.textless)
                    truth.lines = Truth::instance().lines(stage.scale, stage.screen);
                const QString base = QDir(out).filePath(part + QLatin1Char('/') + name);
                if (!image.save(base + QStringLiteral(".png")) || !writeFile(base + QStringLiteral(".truth.json"), truth.truthJson())) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(base));
                    return 1;
                }
                dispose(keep);
                ++made;
                std::printf("%s/%s  %dx%d  %lld words  %.1f s\n", qPrintable(part), qPrintable(name), image.width(), image.height(),
                            (long long)truth.words().size(), t.nsecsElapsed() / 1e9);
                std::fflush(stdout);
            }
        }
    }
    if (!list)
        std::printf("%d captures at scale %g in %.0f s\n", made, stage.scale, total.nsecsElapsed() / 1e9);
    return 0;
}
