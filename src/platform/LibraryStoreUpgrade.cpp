#include "LibraryStoreUpgrade.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

namespace brisolt {

LibraryStoreUpgrade::LibraryStoreUpgrade(QString filePath, StoreSchema schema, QObject *parent)
    : QObject(parent)
    , m_path(std::move(filePath))
    , m_schema(std::move(schema))
{
}

LibraryStoreUpgrade::~LibraryStoreUpgrade()
{
    if (!m_thread)
        return;
    stop();
    wait();
    delete m_thread;
}

bool LibraryStoreUpgrade::needed(const QString &filePath, const StoreSchema &schema)
{
    const int version = LibraryStore::headerSchemaVersion(filePath);
    // 0 is a file that was created and never written: its steps are quick.
    if (version > 0 && version < schema.migrations.size())
        return true;
    return version >= 0 && version <= schema.migrations.size() && LibraryStore::logSize(filePath) > LibraryStore::largeLogBytes;
}

void LibraryStoreUpgrade::start()
{
    if (m_thread)
        return;
    m_fileSize = QFileInfo(m_path).size();
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("library upgrade"));
    connect(m_thread, &QThread::finished, this, [this] {
        m_finished = true;
        Q_EMIT finished();
    });
    m_thread->start();
}

void LibraryStoreUpgrade::stop()
{
    m_stop = true;
    interrupt();
}

void LibraryStoreUpgrade::interrupt()
{
    QMutexLocker locked(&m_connectionLock);
    if (m_connection)
        sqlite3_interrupt(m_connection);
}

void LibraryStoreUpgrade::wait()
{
    if (!m_thread)
        return;
    // An interrupt that comes between two statements is dropped by the next
    // one; those that run machine steps see the stop themselves, but copying
    // the log back does not: ask again until the thread has ended.
    while (!m_thread->wait(QDeadlineTimer(20)))
        if (m_stop)
            interrupt();
    m_finished = true;
}

qint64 LibraryStoreUpgrade::spaceNeeded() const
{
    return m_fileSize * 2;
}

void LibraryStoreUpgrade::run()
{
    // The connection is made, used and closed on this thread.
    LibraryStore store(m_path, m_schema);
    LibraryStore::MigrationWatch watch;
    watch.stepStarted = [this](int step, int last) {
        if (m_firstStep == 0)
            m_firstStep = step;
        m_currentStep = step;
        Q_EMIT stepStarted(step, last);
    };
    watch.stepCommitted = [this](int step) {
        ++m_stepsCommitted;
        Q_EMIT stepCommitted(step);
    };
    watch.statementStarted = [this](int step, int statement, int statements) { Q_EMIT statementStarted(step, statement, statements); };
    watch.foldStarted = [this](qint64 logBytes) { Q_EMIT foldStarted(logBytes); };
    watch.rowsWritten = &m_rowsWritten;
    watch.stop = &m_stop;
    watch.connection = [this](sqlite3 *connection) {
        QMutexLocker locked(&m_connectionLock);
        m_connection = connection;
    };
    store.setMigrationWatch(&watch);
    m_succeeded = store.open();
    {
        // Closed with the store, after the watch is gone.
        QMutexLocker locked(&m_connectionLock);
        m_connection = nullptr;
    }
    store.setMigrationWatch(nullptr);
    m_failure = store.failure();
    m_failureReason = store.failureReason();
    m_error = store.error();
}

} // namespace brisolt
