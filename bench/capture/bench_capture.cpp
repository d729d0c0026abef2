// Writer close -> row saved -> capture card on screen with the picture, for
// 1080p and 4K PNG screenshots, through the folder watcher, the ingest and
// the card as the program composes them. Prints p50 and p95; never fails.
//   xvfb-run -a -s '-screen 0 1920x1080x24' build/release/bench/capture/bench_capture [trials]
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
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "shell/ProgramQmlModules.h"

using namespace brisolt;

namespace {

// Something like a screen: panels, lines of text, a gradient; it compresses
// as screenshots do rather than as noise.
QByteArray screenshotPng(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 60, 240));
    sky.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 90, 120));
    p.fillRect(image.rect(), sky);
    p.fillRect(0, 0, width, height / 30, QColor(40, 40, 46));
    QFont font;
    font.setPixelSize(height / 60);
    p.setFont(font);
    for (int panel = 0; panel < 6; ++panel) {
        const QRect r(width / 20 + panel % 3 * width / 3, height / 10 + panel / 3 * height / 2, width / 4, height / 3);
        p.fillRect(r, QColor(250, 250, 252));
        p.setPen(QColor(30, 30, 30));
        for (int line = 0; line < 14; ++line)
            p.drawText(r.adjusted(12, 12 + line * font.pixelSize() * 3 / 2, -12, 0), Qt::AlignLeft | Qt::AlignTop,
                       QStringLiteral("Invoice %1 · line %2 — total due %3.%4").arg(seed).arg(line).arg(seed * 7 % 900).arg(line * 3 % 100));
    }
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype at = std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5));
    return values[at];
}

QQuickWindow *panelWindow()
{
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        auto *quick = qobject_cast<QQuickWindow *>(w);
        if (quick && quick->isVisible() && (quick->flags() & Qt::Tool))
            return quick;
    }
    return nullptr;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    // A throw-away home before anything reads one.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + "/.config"));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path() + "/.local/share"));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path() + "/.cache"));
    const QString folder = home.path() + QStringLiteral("/Brisolt");
    QDir().mkpath(folder);
    {
        UserDefaults defaults(home.path() + QStringLiteral("/.config/brisolt/defaults.json"));
        defaults.setData(QStringLiteral("brisolt.watchedFolderBookmark"), folder.toUtf8());
        defaults.setBool(QStringLiteral("brisolt.hasCompletedOnboarding"), true);
        defaults.setBool(QStringLiteral("brisolt.analyticsOptedIn"), false);
    }

    QApplication app(argc, argv);
    const int trials = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    PreferencesService &prefs = PreferencesService::shared();
    ProgramLaunchSteps steps;
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QuickCapturePanel::setEngine(&engine);
    QObject window;
    LaunchSequence::runLaunchTask(prefs, steps, &window);
    spin(300);
    if (!steps.isWatching()) {
        std::printf("bench_capture: not watching %s\n", qPrintable(folder));
        return 0;
    }

    CaptureHUDController &hud = CaptureHUDController::shared();
    QElapsedTimer clock;
    clock.start();
    struct Size {
        const char *name;
        int width;
        int height;
    };
    for (const Size size : {Size{"1080p", 1920, 1080}, Size{"4K", 3840, 2160}}) {
        QList<double> toRow, toCard;
        qint64 bytesTotal = 0;
        for (int i = 0; i < trials; ++i) {
            const QByteArray png = screenshotPng(size.width, size.height, i);
            bytesTotal += png.size();
            const QString path = folder + QStringLiteral("/Screenshot %1 %2.png").arg(QLatin1String(size.name)).arg(i);
            const QUrl url = QUrl::fromLocalFile(path);

            qint64 closedAt = -1, rowAt = -1, cardAt = -1;
            QMetaObject::Connection saved = QObject::connect(
                &Library::context(), &ModelContext::didSave, &app, [&](const ModelContext::Changes &) {
                    if (rowAt < 0 && Library::context().fetchCount<Screenshot>(FetchDescriptor(Field(QStringLiteral("fileURL")) == url)).value_or(0) > 0)
                        rowAt = clock.nsecsElapsed();
                });
            QMetaObject::Connection swapped;
            QTimer poll;
            // Once the card of this file has its picture, the next frame shows it.
            QObject::connect(&poll, &QTimer::timeout, &app, [&] {
                QQuickWindow *w = panelWindow();
                if (!w || swapped || !hud.currentShot() || hud.currentShot()->fileURL() != url)
                    return;
                for (CachedThumbnail *thumb : w->contentItem()->findChildren<CachedThumbnail *>()) {
                    if (thumb->url() == url && thumb->status() == CachedThumbnail::Status::Ready) {
                        swapped = QObject::connect(w, &QQuickWindow::frameSwapped, &app, [&] {
                            if (cardAt < 0)
                                cardAt = clock.nsecsElapsed();
                        });
                        w->update();
                        return;
                    }
                }
            });
            poll.start(1);

            {
                QFile file(path);
                file.open(QIODevice::WriteOnly);
                file.write(png);
                file.close();
                closedAt = clock.nsecsElapsed();
            }
            QElapsedTimer waited;
            waited.start();
            while (cardAt < 0 && waited.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            poll.stop();
            QObject::disconnect(saved);
            QObject::disconnect(swapped);
            if (rowAt >= 0)
                toRow.append((rowAt - closedAt) / 1e6);
            if (cardAt >= 0)
                toCard.append((cardAt - closedAt) / 1e6);

            // Let the card go before the next one, so each opens a panel of its own.
            hud.advance();
            for (int w = 0; w < 300 && hud.hasPanel(); ++w)
                spin(10);
            spin(100);
        }
        std::printf("%-6s PNG (%lld KB avg), %d trials\n", size.name, bytesTotal / trials / 1024, trials);
        std::printf("  writer close -> row saved     p50 %7.1f ms   p95 %7.1f ms   (%lld seen)\n", percentile(toRow, 0.5),
                    percentile(toRow, 0.95), qlonglong(toRow.size()));
        std::printf("  writer close -> card on screen p50 %7.1f ms   p95 %7.1f ms   (%lld seen)\n", percentile(toCard, 0.5),
                    percentile(toCard, 0.95), qlonglong(toCard.size()));
    }
    hud.shutDown();
    return 0;
}
