#include "analysis/AnalysisPool.h"
#include "app/Library.h"
#include "design/ScreenshotThumbnailCache.h"
#include "platform/LibraryReader.h"

#include "TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QThreadPool>
#include <QUrl>
#include <QtTest>

#include <cstdio>

using namespace brisolt;

namespace {

constexpr char kEndSwitch[] = "--end-with-threads-started";

// The names of a process's threads, the main one first.
QStringList threadNames(qint64 pid)
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromUtf8(comm.readAll().trimmed()));
    }
    return names;
}

// The child: an application that puts the library's reads, the analysis
// and the thumbnail decodes to work, as a test of a window does, and ends
// without stopping any of them (no Owner, no program's end). Says when the
// application object is gone, then stays until its input closes, so that
// its threads can be looked at.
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
    fprintf(stderr, "application gone\n");
    while (getchar() != EOF) {}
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
        QByteArray said;
        QTRY_VERIFY2_WITH_TIMEOUT((said += child.readAllStandardError()).contains("application gone") || child.state() != QProcess::Running,
                                  said.constData(), 120000);
        QVERIFY2(child.state() == QProcess::Running, said.constData());
        // Only the main thread is left. A joined thread can take a moment to
        // leave the process on a busy machine; a pool's idle thread that
        // nobody stopped stays 30 s, and a library lane for good.
        // The names as they were when the wait ran out: a thread that goes
        // later still is the one that held the end up.
        QStringList threads;
        const bool alone = QTest::qWaitFor(
            [&] {
                threads = threadNames(child.processId());
                return threads.size() == 1;
            },
            20000);
        QVERIFY2(alone, qPrintable(QStringLiteral("left running: ") + threads.join(QStringLiteral(", "))));
        child.closeWriteChannel();
        QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
        said += child.readAllStandardError();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, said.constData());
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
