#include "analysis/AnalysisPool.h"
#include "app/Library.h"
#include "design/ScreenshotThumbnailCache.h"
#include "platform/LibraryReader.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

using namespace brisolt;

namespace {

constexpr char kEndSwitch[] = "--end-with-threads-started";

// The names of the process's threads, the main one first.
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

// The child: an application that puts the library's reads, the analysis
// and the thumbnail decodes to work, as a test of a window does, and ends
// without stopping any of them (no Owner, no program's end). Says which
// threads the process has once the application object is gone: its own
// main thread alone, when none outlives it.
int endWithThreadsStarted(int argc, char **argv)
{
    {
        QCoreApplication app(argc, argv);
        test::TestEnvironment env;
        const QString file = env.path(QStringLiteral("shot.png"));
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        if (!image.save(file))
            return 2;
        Library::context().reader().waitForIdle();
        analysisPool()->start([] {});
        if (ScreenshotThumbnailCache::shared().thumbnailAsync(QUrl::fromLocalFile(file)).result().isNull())
            return 3;
    }
    // A thread that was joined can take a moment more to leave the process:
    // the count is read until it is one, or long after that would be.
    QElapsedTimer waited;
    waited.start();
    while (threadNames().size() > 1 && waited.elapsed() < 20000)
        QThread::msleep(20);
    const QStringList left = threadNames();
    fprintf(stderr, "threads after the application=%d (%s)\n", int(left.size()), qPrintable(left.join(QStringLiteral(", "))));
    return 0;
}

} // namespace

// A test program, or any composition that leaves the program's own end out,
// still ends its worker threads with the application object: a decode or a
// library scan left running past main() reads what the process has let go.
class TestApplicationEnd : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noThreadOutlivesTheApplication()
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kEndSwitch)});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 120000);
        const QByteArray said = child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
        QVERIFY2(said.contains("threads after the application=1 "), said.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], kEndSwitch) == 0)
        return endWithThreadsStarted(argc, argv);
    QCoreApplication app(argc, argv);
    TestApplicationEnd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ApplicationEnd.moc"
