// The Capsules tab of the settings with 500 capsules of 4 groups × 5 items,
// in a throw-away home: from the click on the tab to its first painted frame,
// and the memory the tab adds. Prints "what|goal|figure" lines for
// bench/scale/run.sh; never fails.
#include "app/PreferencesService.h"
#include "shell/SceneRenderer.h"

#include "../support/BenchHome.h"
#include "../support/BenchProcess.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <atomic>
#include <cstdio>

#include "shell/ProgramQmlModules.h"

namespace {

using brisolt::bench::rssMB;
using brisolt::bench::settle;

// By name in the visual tree, where the tab strip's buttons are.
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

QList<brisolt::Capsule> capsules(int n)
{
    QList<brisolt::Capsule> list;
    for (int i = 0; i < n; ++i) {
        brisolt::Capsule c;
        c.id = QUuid::createUuid();
        c.name = QStringLiteral("Capsule %1").arg(i);
        c.systemImage = QStringLiteral("folder");
        c.createdAt = brisolt::Date::now();
        for (int g = 0; g < 4; ++g) {
            QStringList items;
            for (int k = 0; k < 5; ++k)
                items.append(QStringLiteral("Item %1 of group %2").arg(k).arg(g));
            c.taxonomy.groups.append(brisolt::CapsuleGroup{QUuid::createUuid(), QStringLiteral("Group %1").arg(g), items});
        }
        list.append(c);
    }
    return list;
}

} // namespace

int main(int argc, char **argv)
{
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 500;
    brisolt::bench::BenchHome home;
    QGuiApplication app(argc, argv);
    const QString renderer = brisolt::SceneRenderer::choose();
    brisolt::PreferencesService::shared().setCapsules(capsules(count));

    // The settings page as its window shows it, on its first tab.
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(760, 700);
    view.setSource(QUrl(QStringLiteral("qrc:/Brisolt/Settings/SettingsView.qml")));
    QQuickItem *page = view.rootObject();
    if (!page) {
        std::fprintf(stderr, "the settings page did not load\n");
        return 0;
    }
    view.show();
    QMetaObject::invokeMethod(page, "selectInitialTab");
    settle(2000);
    QQuickItem *tabButton = findItem(page, QStringLiteral("settingsTabCapsules"));
    if (!tabButton) {
        std::fprintf(stderr, "no Capsules tab\n");
        return 0;
    }
    const long before = rssMB();

    // The first frame whose scene was taken after the click (a blinking
    // caret may have one under way), stamped where it is swapped, on
    // whatever thread draws.
    QElapsedTimer sinceClick;
    std::atomic<bool> clicked{false};
    std::atomic<bool> synced{false};
    std::atomic<qint64> firstFrame{-1};
    QObject::connect(
        &view, &QQuickWindow::afterSynchronizing, &view,
        [&] {
            if (clicked.load())
                synced.store(true);
        },
        Qt::DirectConnection);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
            qint64 none = -1;
            if (synced.load())
                firstFrame.compare_exchange_strong(none, sinceClick.elapsed());
        },
        Qt::DirectConnection);
    sinceClick.start();
    QMetaObject::invokeMethod(tabButton, "clicked");
    clicked.store(true);
    const qint64 built = sinceClick.elapsed();
    for (int i = 0; i < 3000 && firstFrame.load() < 0; ++i)
        settle(10);
    settle(3000);
    const long after = rssMB();
    std::printf("Capsules tab, %d capsules: click to first frame|<= 500 ms|%lld ms (built in %lld ms; %s)\n", count, firstFrame.load(),
                built, qPrintable(renderer));
    std::printf("Capsules tab, %d capsules: RSS added|< 50 MB|%ld MB (%ld → %ld MB)\n", count, after - before, before, after);
    return 0;
}
