#pragma once

#include <QMetaObject>
#include <QSqlDatabase>
#include <QString>
#include <QThread>

namespace brisolt {

// Ends a worker that reads the library through a named connection of its own
// on `thread`: the connection is closed on that thread, then the thread stops
// and the connection's name is given back. `Worker` has close() and connectionName().
template<typename Worker>
void endConnectionWorker(QThread &thread, Worker *worker)
{
    QMetaObject::invokeMethod(
        worker, [worker] { worker->close(); }, Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    const QString connection = worker->connectionName();
    delete worker;
    QSqlDatabase::removeDatabase(connection);
}

} // namespace brisolt
