#include "LibraryUpgradeScene.h"

#include "app/Library.h"
#include "app/Log.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocale>
#include <QQuickWindow>

namespace brisolt {

LibraryUpgradeModel::LibraryUpgradeModel(const LibraryStoreUpgrade &upgrade, QObject *parent)
    : QObject(parent)
    , m_upgrade(upgrade)
    , m_fromVersion(std::max(0, LibraryStore::headerSchemaVersion(upgrade.filePath())))
{
    // Rows are counted on the upgrade's thread as they are written.
    m_poll.setInterval(250);
    connect(&m_poll, &QTimer::timeout, this, &LibraryUpgradeModel::refresh);
    connect(&upgrade, &LibraryStoreUpgrade::stepStarted, this, &LibraryUpgradeModel::refresh);
    connect(&upgrade, &LibraryStoreUpgrade::finished, &m_poll, &QTimer::stop);
    m_poll.start();
    refresh();
}

void LibraryUpgradeModel::refresh()
{
    // The header's version can lag behind one kept in the write-ahead log;
    // the upgrade's first step is the truth once known.
    const int first = m_upgrade.firstStep() > 0 ? m_upgrade.firstStep() : m_fromVersion + 1;
    // Only a log left by an earlier run to fold back: no steps to count.
    QString text;
    if (first <= m_upgrade.lastStep()) {
        const int steps = m_upgrade.lastStep() - first + 1;
        const int step = std::clamp(m_upgrade.currentStep() > 0 ? m_upgrade.currentStep() - first + 1 : 1, 1, steps);
        text = tr("Step %1 of %2").arg(step).arg(steps);
        if (const qint64 rows = m_upgrade.rowsWritten(); rows > 0)
            text += QStringLiteral(" · ") + tr("%1 rows copied").arg(QLocale().toString(rows));
    }
    if (text != m_progressText) {
        m_progressText = text;
        Q_EMIT progressChanged();
    }
}

bool LibraryUpgradeScene::needed()
{
    return LibraryStoreUpgrade::needed(LibraryStore::standardPath(), Library::schema());
}

LibraryUpgradeScene::LibraryUpgradeScene()
    : m_upgrade(LibraryStore::standardPath(), Library::schema())
    , m_model(m_upgrade)
{
}

LibraryUpgradeScene::~LibraryUpgradeScene() = default;

QQuickWindow *LibraryUpgradeScene::window() const
{
    const QList<QObject *> roots = m_engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

bool LibraryUpgradeScene::run(TerminationSignals &termination, SingleInstance &instance)
{
    QElapsedTimer clock;
    clock.start();
    const int from = LibraryStore::headerSchemaVersion(m_upgrade.filePath());
    const qint64 logBytes = LibraryStore::logSize(m_upgrade.filePath());
    // Whatever reaches the connections below after this returns goes nowhere.
    QObject scope;
    QObject::connect(&m_upgrade, &LibraryStoreUpgrade::statementStarted, &scope, [&clock](int step, int statement, int statements) {
        Log::debug(Log::library(),
                   QStringLiteral("library upgrade step %1 statement %2 of %3 started ms=%4")
                       .arg(step)
                       .arg(statement)
                       .arg(statements)
                       .arg(clock.elapsed()));
    });
    QObject::connect(&m_upgrade, &LibraryStoreUpgrade::stepCommitted, &scope, [this, &clock](int step) {
        Log::info(
            Log::library(),
            QStringLiteral("library upgrade step %1 committed ms=%2 rows=%3").arg(step).arg(clock.elapsed()).arg(m_upgrade.rowsWritten()));
    });
    QObject::connect(&m_upgrade, &LibraryStoreUpgrade::foldStarted, &scope, [&clock](qint64 bytes) {
        Log::info(Log::library(),
                  QStringLiteral("library upgrade folding the log back log_bytes=%1 ms=%2").arg(bytes).arg(clock.elapsed()));
    });
    m_upgrade.start();
    Log::info(Log::library(),
              QStringLiteral("library upgrade started from_schema=%1 to_schema=%2 size_bytes=%3 log_bytes=%4")
                  .arg(from)
                  .arg(m_upgrade.lastStep())
                  .arg(m_upgrade.fileSize())
                  .arg(logBytes));
    // A second start meanwhile finds this copy: it shows what this one is doing.
    QObject::connect(&instance, &SingleInstance::raiseRequested, &scope, [this] {
        if (QQuickWindow *shown = window()) {
            shown->show();
            shown->raise();
            shown->requestActivate();
        }
    });

    m_engine.addImportPath(QStringLiteral("qrc:/"));
    m_engine.setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(&m_model)}});
    m_engine.load(QUrl(QStringLiteral("qrc:/Brisolt/Shell/LibraryUpgradeWindow.qml")));

    bool quit = termination.requested();
    QEventLoop loop;
    QObject::connect(&m_upgrade, &LibraryStoreUpgrade::finished, &loop, &QEventLoop::quit);
    QObject::connect(&m_model, &LibraryUpgradeModel::quitRequested, &scope, [&quit, &loop] {
        quit = true;
        loop.quit();
    });
    // A signal also leaves this loop (the event loop's quit reaches every
    // loop), and no loop runs after it: the stop is waited for here.
    if (!quit)
        loop.exec();
    quit = quit || termination.requested();
    if (quit) {
        // A start from now on is a copy of its own, not a request to this one
        // on its way out, which would be lost.
        instance.release();
        Log::info(Log::library(),
                  QStringLiteral("library upgrade stopping at step %1 ms=%2").arg(m_upgrade.currentStep()).arg(clock.elapsed()));
        m_upgrade.stop();
        m_upgrade.wait();
    } else if (!m_upgrade.isFinished()) {
        m_upgrade.wait();
    }

    // Gone before any other window shows.
    if (QQuickWindow *shown = window())
        shown->hide();

    if (m_upgrade.succeeded()) {
        Log::info(Log::library(),
                  QStringLiteral("library upgrade finished schema=%1 ms=%2").arg(m_upgrade.lastStep()).arg(clock.elapsed()));
        // Done before the stop could take: the program still ends as asked.
        return !quit;
    }
    if (quit && m_upgrade.failure() == LibraryStore::OpenFailure::Stopped) {
        Log::info(Log::library(),
                  QStringLiteral("library upgrade stopped at step %1 ms=%2 steps_kept=%3; it resumes at the next start")
                      .arg(m_upgrade.currentStep())
                      .arg(clock.elapsed())
                      .arg(m_upgrade.stepsCommitted()));
        return false;
    }
    Log::error(Log::library(),
               QStringLiteral("library upgrade failed at step %1 ms=%2 steps_kept=%3 error=%4")
                   .arg(m_upgrade.currentStep())
                   .arg(clock.elapsed())
                   .arg(m_upgrade.stepsCommitted())
                   .arg(m_upgrade.error()));
    if (quit)
        return false;
    Library::UpgradeFailure failure;
    failure.failure = m_upgrade.failure();
    failure.reason = m_upgrade.failureReason();
    failure.error = m_upgrade.error();
    failure.stepsKept = m_upgrade.stepsCommitted();
    if (failure.failure == LibraryStore::OpenFailure::DiskFull)
        failure.spaceNeeded = m_upgrade.spaceNeeded();
    Library::setUpgradeFailure(failure);
    return true;
}

} // namespace brisolt
