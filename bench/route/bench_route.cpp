// How long the GUI thread is kept from its event loop while a 4K screenshot
// is routed into a capsule from its capture card: text recognition, scene
// labels, the upload's preparation, the request to a Messages API stand-in on
// 127.0.0.1 (its own thread), the reply and the filing, with the library
// window open, as the program composes them. Only the road's key and address
// are the bench's own. Prints goal and figure; never fails.
//   xvfb-run -a -s '-screen 0 1600x1000x24' build/release/bench/route/bench_route [routes]
#include "analysis/CloudAnalyzerImpl.h"
#include "app/Library.h"
#include "app/PreferencesService.h"
#include "app/Screenshot.h"
#include "capture/CapturePipeline.h"
#include "capture/PipelineReporter.h"
#include "capture/RouteSteps.h"
#include "hud/CaptureHUDController.h"
#include "hud/CaptureHUDViewModel.h"
#include "hud/PipelineCaptureActions.h"
#include "platform/UserDefaults.h"
#include "platform/Uuid.h"
#include "shell/AppController.h"
#include "shell/LaunchSequence.h"
#include "shell/ProgramLaunchSteps.h"
#include "shell/ProgramScenes.h"
#include "shell/TrayIcon.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "../support/BenchHome.h"
#include "shell/ProgramQmlModules.h"

using namespace brisolt;

namespace {

// The Messages API's answer: one classification call.
QByteArray modelReply()
{
    const QJsonObject input{{QStringLiteral("summary"), QStringLiteral("An invoice with the total due")},
                            {QStringLiteral("group_name"), QStringLiteral("Billing")},
                            {QStringLiteral("item_name"), QStringLiteral("Invoices")},
                            {QStringLiteral("tags"), QJsonArray{QStringLiteral("invoice"), QStringLiteral("billing")}}};
    const QJsonObject call{{QStringLiteral("type"), QStringLiteral("tool_use")},
                           {QStringLiteral("id"), QStringLiteral("toolu_bench")},
                           {QStringLiteral("name"), QStringLiteral("record_classification")},
                           {QStringLiteral("input"), input}};
    const QJsonObject reply{
        {QStringLiteral("model"), QStringLiteral("bench-model")},
        {QStringLiteral("content"), QJsonArray{call}},
        {QStringLiteral("usage"), QJsonObject{{QStringLiteral("input_tokens"), 1500}, {QStringLiteral("output_tokens"), 40}}}};
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

// Answers every complete POST with the model's reply after a network-like
// pause; lives on its own thread so the GUI thread pays nothing for it.
class MessagesStandIn : public QObject {
public:
    quint16 listen()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                auto *buffer = new QByteArray;
                connect(socket, &QTcpSocket::readyRead, socket, [socket, buffer] {
                    buffer->append(socket->readAll());
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(end).split('\n')) {
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    }
                    if (buffer->size() < end + 4 + length)
                        return;
                    buffer->clear();
                    QTimer::singleShot(300, socket, [socket] {
                        const QByteArray body = modelReply();
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                      + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    });
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
            }
        });
        return m_server.serverPort();
    }

private:
    QTcpServer m_server{this};
};

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const char *what = "GUI stalls, remote route of a 4K shot";
    const char *goal = "none > 50 ms";
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::printf("%-44s %-16s not measured: no display (run it under xvfb-run)\n", what, goal);
        return 0;
    }
    bench::BenchHome home;
    const QString folder = home.folder;
    // The card waits for the route rather than leave on its own meanwhile.
    UserDefaults(home.defaultsPath()).setInteger(QStringLiteral("brisolt.hudAutoInboxSeconds"), 120);

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const int routes = std::max(1, argc > 1 ? QByteArray(argv[1]).toInt() : 3);

    QThread peerThread;
    peerThread.start();
    auto *peer = new MessagesStandIn;
    peer->moveToThread(&peerThread);
    quint16 port = 0;
    QMetaObject::invokeMethod(
        peer, [peer, &port] { port = peer->listen(); }, Qt::BlockingQueuedConnection);
    const QUrl messagesAPI(QStringLiteral("http://127.0.0.1:%1").arg(port));

    PreferencesService &prefs = PreferencesService::shared();
    Capsule capsule;
    capsule.id = QUuid::createUuid();
    capsule.name = QStringLiteral("Work");
    capsule.taxonomy.groups = {
        CapsuleGroup{QUuid::createUuid(), QStringLiteral("Billing"), {QStringLiteral("Invoices"), QStringLiteral("Receipts")}},
        CapsuleGroup{QUuid::createUuid(), QStringLiteral("Design"), {}}};
    prefs.setCapsules({capsule});

    ProgramLaunchSteps steps;
    LaunchSequence::startUp(prefs, steps);
    AppController controller(prefs, steps);
    TrayIcon tray(controller);
    ProgramScenes scenes(steps, controller, tray);
    CaptureHUDController &hud = CaptureHUDController::shared();
    controller.openLibrary();

    QElapsedTimer launch;
    launch.start();
    while (!steps.isWatching() && launch.elapsed() < 30000)
        spin(50);
    if (!steps.isWatching()) {
        std::printf("%-44s %-16s not measured: the program was not watching after 30 s\n", what, goal);
        return 0;
    }
    spin(1000);

    // The program's route with the bench's key and the stand-in's address.
    RouteSteps routeSteps = RouteSteps::standard(prefs);
    routeSteps.accountKnown = nullptr;
    routeSteps.useBackend = [] { return false; };
    routeSteps.cloudAPIKey = [] { return std::optional<QString>(QStringLiteral("bench-key")); };
    routeSteps.cloudAnalyzer = [messagesAPI](const QString &key) -> std::unique_ptr<VisionAnalyzer> {
        return std::make_unique<CloudAnalyzerImpl>(key, MessagesAPI(messagesAPI));
    };
    CapturePipeline pipeline(Library::context(), PipelineReporter::program(), routeSteps);
    auto actions = std::make_shared<PipelineCaptureActions>(&pipeline);

    // The GUI thread's heartbeat, as the program logs it: how late each 5 ms tick comes.
    QList<qint64> stalls;
    bool measuring = false;
    QElapsedTimer since;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
        const qint64 late = since.restart() - 5;
        if (measuring && late > 16)
            stalls.append(late);
    });

    // The same watch over the card standing idle for as long as a route takes:
    // what the machine's own load costs the GUI thread without any route.
    const auto watch = [&](int ms) {
        stalls.clear();
        since.start();
        beat.start(5);
        measuring = true;
        spin(ms);
        measuring = false;
        beat.stop();
        return stalls;
    };
    QList<qint64> idleStalls;
    QList<qint64> routeStalls;

    int routed = 0;
    QList<qint64> routeMs;
    for (int i = 0; i < routes; ++i) {
        const QString path = folder + QStringLiteral("/Screenshot 4K %1.png").arg(i);
        {
            const QByteArray png = bench::screenshotPng(3840, 2160, i);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(png);
        }
        QElapsedTimer waited;
        waited.start();
        while ((!hud.currentShot() || hud.currentShot()->fileURL() != QUrl::fromLocalFile(path) || !hud.isPresenting())
               && waited.elapsed() < 15000)
            spin(20);
        if (!hud.currentShot() || !hud.view()) {
            std::fprintf(stderr, "bench_route: the card of route %d never came\n", i);
            continue;
        }
        spin(1500); // the card's own arrival is the capture bench's business
        if (i == 0)
            idleStalls = watch(8000);
        stalls.clear();
        hud.attach(actions, &prefs);
        const QUuid shotId = hud.currentShot()->id();

        since.start();
        beat.start(5);
        measuring = true;
        QElapsedTimer route;
        route.start();
        hud.view()->routeTapped(uuidString(capsule.id));
        waited.restart();
        auto filed = [&] {
            Screenshot *row = Library::context().find<Screenshot>(shotId);
            return row && row->capsuleID() == capsule.id;
        };
        // The card leaves once the route has ended; the row is looked at after.
        while (hud.hasPanel() && waited.elapsed() < 60000)
            spin(20);
        const qint64 took = route.elapsed();
        spin(300);
        measuring = false;
        beat.stop();
        routeStalls += stalls;
        if (filed()) {
            ++routed;
            routeMs.append(took);
        } else {
            std::fprintf(stderr, "bench_route: route %d did not file the shot within 60 s\n", i);
        }
    }

    const auto summary = [](QList<qint64> ms) {
        std::sort(ms.begin(), ms.end());
        const qint64 over50 = std::count_if(ms.cbegin(), ms.cend(), [](qint64 v) { return v > 50; });
        return QStringLiteral("%1 over 50 ms, %2 over 16 ms, worst %3 ms").arg(over50).arg(ms.size()).arg(ms.isEmpty() ? 0 : ms.last());
    };
    if (routed == 0) {
        std::printf("%-44s %-16s not measured: no route finished\n", what, goal);
    } else {
        std::sort(routeMs.begin(), routeMs.end());
        std::printf("%-44s %-16s %s (%d routes, median %lld ms each)\n", what, goal, qPrintable(summary(routeStalls)), routed,
                    qlonglong(routeMs[routeMs.size() / 2]));
        std::printf("%-44s %-16s %s (8 s)\n", "  the same card standing idle, no route", "-", qPrintable(summary(idleStalls)));
    }
    hud.shutDown();
    QMetaObject::invokeMethod(
        peer, [peer] { delete peer; }, Qt::BlockingQueuedConnection);
    peerThread.quit();
    peerThread.wait();
    return 0;
}
