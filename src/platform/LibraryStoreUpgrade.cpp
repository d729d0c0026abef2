#include "LibraryStoreUpgrade.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include <sqlite3.h>

namespace brisolt {

namespace {

Q_LOGGING_CATEGORY(lcUpgrade, "org.brisolt.Brisolt.library")

// Copying the log back ends with one sync of the file, which writes every
// page copied since the last one and which nothing can interrupt: hundreds of
// megabytes of a large library would outlast the grace a stopped program has
// to end. The upgrade's connection opens the file through this VFS, which
// syncs it after every so many bytes the copy writes, so that last sync, or
// any one a stop meets, writes at most that much. It only adds syncs: every
// one SQLite asks for still happens.
struct SyncingVfs {
    sqlite3_vfs vfs; // first: SQLite hands back a pointer to it
    sqlite3_vfs *real = nullptr;
    char name[32] = {};
    qint64 syncEvery = 0;
    const std::atomic<bool> *stop = nullptr;
    bool holdClosingSync = false;
};

static_assert(std::is_standard_layout_v<SyncingVfs>);

struct SyncingFile {
    sqlite3_file base;
    sqlite3_file *real; // right after this struct, in the memory SQLite gives
    SyncingVfs *owner;
    bool mainDb;
    // Between the checkpoint's start and the end of its copying.
    bool copying;
    // From the end of the copying to the sync that follows it.
    bool closingSyncDue;
    qint64 unsynced;
    int syncs;
};

static_assert(std::is_standard_layout_v<SyncingFile>);

SyncingFile *syncing(sqlite3_file *file)
{
    return reinterpret_cast<SyncingFile *>(file);
}

sqlite3_file *realOf(sqlite3_file *file)
{
    return syncing(file)->real;
}

int syncingClose(sqlite3_file *file)
{
    return realOf(file)->pMethods->xClose(realOf(file));
}

int syncingRead(sqlite3_file *file, void *buffer, int amount, sqlite3_int64 offset)
{
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}

int syncingWrite(sqlite3_file *file, const void *buffer, int amount, sqlite3_int64 offset)
{
    SyncingFile *f = syncing(file);
    const int rc = f->real->pMethods->xWrite(f->real, buffer, amount, offset);
    if (rc != SQLITE_OK || !f->mainDb)
        return rc;
    f->unsynced += amount;
    if (!f->copying || f->unsynced < f->owner->syncEvery)
        return SQLITE_OK;
    // A failed sync fails the write, hence the checkpoint, which then leaves
    // the log as it is: the kernel may have dropped the pages it could not
    // write, and a later sync that succeeds would not say so.
    const int synced = f->real->pMethods->xSync(f->real, SQLITE_SYNC_NORMAL);
    if (synced == SQLITE_OK) {
        f->unsynced = 0;
        ++f->syncs;
    }
    return synced;
}

int syncingTruncate(sqlite3_file *file, sqlite3_int64 size)
{
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}

int syncingSync(sqlite3_file *file, int flags)
{
    SyncingFile *f = syncing(file);
    if (!f->mainDb || !f->closingSyncDue)
        return f->real->pMethods->xSync(f->real, flags);
    f->closingSyncDue = false;
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_HOLD_FOLD_SYNC=1: the sync that closes a fold waits
    // for the upgrade to be stopped, so that a stop comes after the last page
    // is copied and before that sync.
    if (f->owner->holdClosingSync && f->owner->stop) {
        qCInfo(lcUpgrade, "library upgrade holding the fold's closing sync until stopped");
        while (!f->owner->stop->load())
            QThread::msleep(5);
    }
#endif
    const qint64 unsynced = f->unsynced;
    QElapsedTimer clock;
    clock.start();
    const int rc = f->real->pMethods->xSync(f->real, flags);
    if (rc == SQLITE_OK)
        f->unsynced = 0;
    qCInfo(lcUpgrade, "library upgrade fold's closing sync unsynced_bytes=%lld syncs_before=%d ms=%lld rc=%d", unsynced, f->syncs,
           clock.elapsed(), rc);
    return rc;
}

int syncingFileSize(sqlite3_file *file, sqlite3_int64 *size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}

int syncingLock(sqlite3_file *file, int lock)
{
    return realOf(file)->pMethods->xLock(realOf(file), lock);
}

int syncingUnlock(sqlite3_file *file, int lock)
{
    return realOf(file)->pMethods->xUnlock(realOf(file), lock);
}

int syncingCheckReservedLock(sqlite3_file *file, int *held)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), held);
}

int syncingFileControl(sqlite3_file *file, int op, void *argument)
{
    SyncingFile *f = syncing(file);
    if (f->mainDb && op == SQLITE_FCNTL_CKPT_START) {
        f->copying = true;
        f->closingSyncDue = false;
        f->syncs = 0;
    } else if (f->mainDb && op == SQLITE_FCNTL_CKPT_DONE) {
        f->closingSyncDue = f->copying;
        f->copying = false;
    }
    return f->real->pMethods->xFileControl(f->real, op, argument);
}

int syncingSectorSize(sqlite3_file *file)
{
    return realOf(file)->pMethods->xSectorSize(realOf(file));
}

int syncingDeviceCharacteristics(sqlite3_file *file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}

int syncingShmMap(sqlite3_file *file, int page, int pageSize, int extend, void volatile **mapped)
{
    return realOf(file)->pMethods->xShmMap(realOf(file), page, pageSize, extend, mapped);
}

int syncingShmLock(sqlite3_file *file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}

void syncingShmBarrier(sqlite3_file *file)
{
    realOf(file)->pMethods->xShmBarrier(realOf(file));
}

int syncingShmUnmap(sqlite3_file *file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}

int syncingFetch(sqlite3_file *file, sqlite3_int64 offset, int amount, void **pages)
{
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, pages);
}

int syncingUnfetch(sqlite3_file *file, sqlite3_int64 offset, void *pages)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, pages);
}

// Linux's default VFS ("unix") has every method of version 3, which this
// forwards.
const sqlite3_io_methods syncingMethods = {
    3,
    &syncingClose,
    &syncingRead,
    &syncingWrite,
    &syncingTruncate,
    &syncingSync,
    &syncingFileSize,
    &syncingLock,
    &syncingUnlock,
    &syncingCheckReservedLock,
    &syncingFileControl,
    &syncingSectorSize,
    &syncingDeviceCharacteristics,
    &syncingShmMap,
    &syncingShmLock,
    &syncingShmBarrier,
    &syncingShmUnmap,
    &syncingFetch,
    &syncingUnfetch,
};

int syncingOpen(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
{
    auto *owner = reinterpret_cast<SyncingVfs *>(vfs);
    SyncingFile *f = syncing(file);
    std::memset(f, 0, sizeof(SyncingFile));
    f->real = reinterpret_cast<sqlite3_file *>(f + 1);
    f->owner = owner;
    f->mainDb = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = owner->real->xOpen(owner->real, name, f->real, flags, outFlags);
    // SQLite closes what has methods, also after a failure.
    f->base.pMethods = f->real->pMethods ? &syncingMethods : nullptr;
    return rc;
}

// The bytes a fold copies between two syncs: a sync of that much takes a
// fraction of the grace even on a slow disk, and a large library's fold
// makes about a hundred of them.
constexpr qint64 kFoldSyncBytes = 8 * 1024 * 1024;

} // namespace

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
    if (version > 0 && version < schema.migrations.size() && !schema.onlyQuickStepsAfter(version))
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
    static std::atomic<int> counter{0};
    SyncingVfs syncingVfs;
    syncingVfs.real = sqlite3_vfs_find(nullptr);
    if (!syncingVfs.real) {
        runOn({});
        return;
    }
    std::snprintf(syncingVfs.name, sizeof syncingVfs.name, "brisolt-upgrade-%d", counter++);
    syncingVfs.syncEvery = kFoldSyncBytes;
    syncingVfs.stop = &m_stop;
#ifdef BRISOLT_DEVELOPER_SWITCHES
    // BRISOLT_DEVELOPER_FOLD_SYNC_BYTES=n: a fold syncs the file after every n bytes.
    if (const int bytes = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_FOLD_SYNC_BYTES"); bytes > 0)
        syncingVfs.syncEvery = bytes;
    syncingVfs.holdClosingSync = qEnvironmentVariableIntValue("BRISOLT_DEVELOPER_HOLD_FOLD_SYNC") == 1;
#endif
    // Its other calls are the default VFS's own.
    syncingVfs.vfs = *syncingVfs.real;
    syncingVfs.vfs.pNext = nullptr;
    syncingVfs.vfs.zName = syncingVfs.name;
    syncingVfs.vfs.szOsFile = int(sizeof(SyncingFile)) + syncingVfs.real->szOsFile;
    syncingVfs.vfs.xOpen = &syncingOpen;
    const bool registered = sqlite3_vfs_register(&syncingVfs.vfs, 0) == SQLITE_OK;
    runOn(registered ? QByteArray(syncingVfs.name) : QByteArray());
    if (registered)
        sqlite3_vfs_unregister(&syncingVfs.vfs);
}

void LibraryStoreUpgrade::runOn(const QByteArray &vfs)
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
    watch.vfs = vfs;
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
