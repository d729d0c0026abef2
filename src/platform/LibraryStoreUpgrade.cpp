#include "LibraryStoreUpgrade.h"

#include <QFileInfo>
#include <QThread>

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
    m_thread->wait();
    delete m_thread;
}

bool LibraryStoreUpgrade::needed(const QString &filePath, const StoreSchema &schema)
{
    const int version = LibraryStore::headerSchemaVersion(filePath);
    // 0 is a file that was created and never written: its steps are quick.
    return version > 0 && version < schema.migrations.size();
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
}

void LibraryStoreUpgrade::wait()
{
    if (!m_thread)
        return;
    m_thread->wait();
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
    watch.rowsWritten = &m_rowsWritten;
    watch.stop = &m_stop;
    store.setMigrationWatch(&watch);
    m_succeeded = store.open();
    m_failure = store.failure();
    m_failureReason = store.failureReason();
    m_error = store.error();
}

} // namespace brisolt
