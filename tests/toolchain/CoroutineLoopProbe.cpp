// Built at -O2 without sanitizers, as the release program is, and run by
// tst_CoroutineCodegen: prints "ok" when every turn of a coroutine's loop
// reads the text the coroutine holds. Whatever it reads wrong may crash it.
#include <QCoreApplication>
#include <QCoroFuture>
#include <QCoroTask>
#include <QtConcurrent>

#include <cstdio>

namespace {

QString expected;
int wrongReads = 0;

// Out of line, so the copy of its argument is made in the coroutine.
[[gnu::noinline]] int check(QString text)
{
    if (text != expected)
        ++wrongReads;
    return 1;
}

// Each turn copies a value of the coroutine's frame and awaits a future that
// has finished already, so the coroutine never even suspends.
QCoro::Task<int> copyInLoop(QString from)
{
    QString text = from;
    int turns = 0;
    for (int i = 0; i < 4; ++i) {
        check(text);
        QFuture<void> done = QtFuture::makeReadyFuture();
        co_await done;
        ++turns;
    }
    co_return turns;
}

// The same value captured by a job for the thread pool on each turn, the
// job awaited before the next: the re-embedding at launch had this shape.
QCoro::Task<int> captureInLoop(QString from)
{
    const QString text = from;
    int turns = 0;
    for (int i = 0; i < 4; ++i) {
        QFuture<int> job = QtConcurrent::run([text] { return check(text); });
        turns += co_await job;
    }
    co_return turns;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // Heap-held and made at run time, so nothing is folded at compile time.
    const QString text = args.first().repeated(3);
    expected = text;
    int turns = 0;
    if (args.value(1) == QLatin1String("copy"))
        turns = QCoro::waitFor(copyInLoop(text));
    else if (args.value(1) == QLatin1String("capture"))
        turns = QCoro::waitFor(captureInLoop(text));
    else
        return 2;
    QThreadPool::globalInstance()->waitForDone();
    if (turns != 4 || wrongReads != 0) {
        std::printf("%d turns, %d wrong reads\n", turns, wrongReads);
        return 1;
    }
    std::printf("ok\n");
    return 0;
}
