// The library window's grid over the library under $HOME: memory once it is
// shown, then after loading and scrolling through N shots page by page, as a
// user would. Prints "what|goal|figure" lines for bench/scale/run.sh; never fails.
//   bench_gridscroll [shots] [label of the library, "100k" by default]
#include "library/LibraryViewModel.h"
#include "shell/SceneRenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "../support/BenchProcess.h"
#include "shell/ProgramQmlModules.h"

using brisolt::bench::rssMB;
using brisolt::bench::settle;

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QGuiApplication app(argc, argv);
    const int shots = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    const QByteArray library = argc > 2 ? QByteArray(argv[2]) : QByteArray("100k");
    // Drawn as the program draws.
    const QString renderer = brisolt::SceneRenderer::choose();

    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1200, 900);
    view.setSource(QUrl(QStringLiteral("qrc:/Brisolt/Library/LibraryView.qml")));
    if (!view.rootObject()) {
        std::fprintf(stderr, "the grid did not load\n");
        return 0;
    }
    view.show();
    settle(3000);
    // What was let go of while the window was set up goes once a loop runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    std::printf("grid RSS, %s library, first page shown|-|%ld MB\n", library.constData(), rssMB());

    auto *vm = view.rootObject()->property("viewModel").value<brisolt::LibraryViewModel *>();
    auto *scroller = view.rootObject()->findChild<QQuickItem *>(QStringLiteral("gridScroller"));
    if (!vm || !scroller) {
        std::fprintf(stderr, "no grid to scroll\n");
        return 0;
    }
    // The grid's footer needs the counts, which arrive off the GUI thread.
    for (int i = 0; i < 500 && vm->filteredCount() < 0; ++i)
        settle(10);
    // From each scroll step to its painted frame: smooth is within a refresh or two.
    std::vector<qint64> frameGaps;
    QElapsedTimer sinceStep;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        if (!sinceStep.isValid())
            return;
        frameGaps.push_back(sinceStep.elapsed());
        sinceStep.invalidate();
    });
    // Each step is made from the event loop, as a user's scroll or click is.
    // Tiles the grid lets go of are deleted later, and Qt deletes those only
    // from a loop deeper than where deleteLater() was called: a step made
    // straight from main() would keep every tile it scrolled past alive, with
    // its decoded picture, which no user's grid does.
    const auto step = [&view](const std::function<void()> &action, int settleMs) {
        QMetaObject::invokeMethod(&view, action, Qt::QueuedConnection);
        settle(settleMs);
    };
    QElapsedTimer took;
    took.start();
    qint64 worstPage = 0;
    for (;;) {
        // Down through what is loaded, a screen at a time, letting thumbnails arrive.
        const double screen = scroller->height() * 0.9;
        double y = scroller->property("contentY").toDouble();
        const double end = scroller->property("contentHeight").toDouble() - scroller->height();
        while (y < end) {
            y = std::min(end, y + screen);
            step(
                [&, y] {
                    scroller->setProperty("contentY", y);
                    sinceStep.start();
                },
                40);
        }
        if (vm->visibleCount() >= shots || vm->loadMoreCount() == 0)
            break;
        step(
            [&] {
                QElapsedTimer page;
                page.start();
                vm->loadMore();
                worstPage = std::max(worstPage, page.elapsed());
            },
            20);
    }
    settle(2000);
    std::printf("RSS after scrolling %d shots, %s|< 400 MB|%ld MB (%lld s, slowest \"Load 50 more\" %lld ms)\n", vm->visibleCount(),
                library.constData(), rssMB(), took.elapsed() / 1000, worstPage);
    std::sort(frameGaps.begin(), frameGaps.end());
    if (!frameGaps.empty())
        std::printf("scroll step to painted frame, %s|-|p50 %lld ms, p95 %lld ms, worst %lld ms (%zu frames; %s)\n", library.constData(),
                    frameGaps[frameGaps.size() / 2], frameGaps[frameGaps.size() * 95 / 100], frameGaps.back(), frameGaps.size(),
                    qPrintable(renderer));
    // The thumbnail cache is never torn down, and its pool may still be
    // decoding full-size files for tiles scrolled past: returning would run
    // the libraries' exit handlers under those decodes, which crashes after
    // the figures are out. Leave at once instead.
    std::_Exit(0);
}
