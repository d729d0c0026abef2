#pragma once

// Shared by the quit tests and the quit benchmark: header-only, for the
// benchmark is built without the test libraries.

#include "app/Library.h"

#include <QColor>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace brisolt::test {

// A full-page capture of dense prose, far longer to read than a quit may take.
inline QImage densePage()
{
    QImage page(1920, 8000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    p.setFont(font);
    p.setPen(QColor(30, 30, 30));
    const QString line = QStringLiteral("invoice payment due settings account dashboard revenue meeting calendar friday error "
                                        "failed login password search results project design review deploy server database");
    for (int y = 30; y < page.height() - 20; y += 20)
        p.drawText(40, y, QStringLiteral("%1 %2").arg(y).arg(line));
    return page;
}

// The library window's grid, once the window is up.
inline QObject *libraryGrid()
{
    for (QWindow *top : QGuiApplication::topLevelWindows()) {
        auto *window = qobject_cast<QQuickWindow *>(top);
        auto *view = window ? window->findChild<QQuickItem *>(QStringLiteral("libraryView")) : nullptr;
        if (QObject *grid = view ? view->property("viewModel").value<QObject *>() : nullptr)
            return grid;
    }
    return nullptr;
}

// Once the library window's grid is up, `then` is called with it, once.
inline void whenTheGridIsUp(std::function<void(QObject *grid)> then)
{
    auto *poll = new QTimer(QCoreApplication::instance());
    QObject::connect(poll, &QTimer::timeout, poll, [poll, then = std::move(then)] {
        QObject *grid = Library::store().isOpen() ? libraryGrid() : nullptr;
        if (!grid)
            return;
        poll->stop();
        then(grid);
    });
    poll->start(20);
}

} // namespace brisolt::test
