#include <QCoroTask>
#include <QCoroTimer>
#include <QProcess>
#include <QtTest>

#include <chrono>
#include <functional>

// What g++ 12 compiles wrong in coroutines, pinned, so that the guards
// against it (an option of optimised builds, tools/check-coroutines.sh) are
// kept while they are needed and dropped with the compiler that needs them.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define BRISOLT_GXX_12 1
#else
#define BRISOLT_GXX_12 0
#endif

namespace {

// Counts what is made and destroyed; it owns no memory, so destroying one
// twice shows in the counts rather than as a crash.
struct Counted {
    static inline int made = 0;
    static inline int destroyed = 0;
    int value = 0;
    explicit Counted(int v)
        : value(v)
    {
        ++made;
    }
    Counted(const Counted &other)
        : value(other.value)
    {
        ++made;
    }
    ~Counted() { ++destroyed; }
};

struct Holder {
    Counted counted;
    int extra;
};

QCoro::Task<> aTurnLater()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

QCoro::Task<int> call(std::function<int()> f)
{
    co_await aTurnLater();
    co_return f();
}

QCoro::Task<int> hold(Holder h)
{
    co_await aTurnLater();
    co_return h.counted.value + h.extra;
}

QCoro::Task<int> take(Counted c)
{
    co_await aTurnLater();
    co_return c.value;
}

QCoro::Task<int> namedValue(Counted c)
{
    const std::function<int()> f = [c] { return c.value; };
    const int r = co_await call(f);
    co_return r;
}

QCoro::Task<int> capturingLambda(Counted c)
{
    const int r = co_await call([c] { return c.value; });
    co_return r;
}

QCoro::Task<int> bracedAggregate(Counted c)
{
    const int r = co_await hold(Holder{c, 0});
    co_return r;
}

QCoro::Task<int> choice(Counted c)
{
    const int r = co_await take(c.value > 0 ? Counted(c) : Counted(0));
    co_return r;
}

QString probe(bool guarded)
{
    return QStringLiteral("%1/coroutine_loop_probe_%2").arg(QCoreApplication::applicationDirPath(), guarded ? "guarded" : "unguarded");
}

} // namespace

Q_DECLARE_METATYPE(std::function<QCoro::Task<int>(Counted)>)

class TestCoroutineCodegen : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // At -O2 g++ 12 vectorises the copy of a value of the coroutine's frame
    // in a loop that awaits into reads placed after their use: from the
    // second turn on the copy is garbage (the release re-embedding read the
    // library's path from it). The probes are built at -O2 with and without
    // the option that keeps the vectoriser out.
    void loopsInOptimisedCoroutinesReadTheirFrame_data()
    {
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<QString>("shape");
        for (const char *shape : {"copy", "capture"}) {
            QTest::addRow("%s, as the program is built", shape) << true << QString::fromLatin1(shape);
            QTest::addRow("%s, vectorised", shape) << false << QString::fromLatin1(shape);
        }
    }

    void loopsInOptimisedCoroutinesReadTheirFrame()
    {
        QFETCH(bool, guarded);
        QFETCH(QString, shape);
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(probe(guarded), {shape});
        QVERIFY2(run.waitForFinished(60000), qPrintable(run.errorString()));
        const QString said = QString::fromLocal8Bit(run.readAll()).trimmed();
        const bool sound = run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0 && said == QLatin1String("ok");
        if (!guarded && BRISOLT_GXX_12)
            QEXPECT_FAIL("", "g++ 12 -O2 vectorises this loop wrongly", Abort);
        QVERIFY2(sound,
                 qPrintable(QStringLiteral("exit %1 (%2): %3")
                                .arg(run.exitCode())
                                .arg(run.exitStatus() == QProcess::NormalExit ? "exited" : "crashed", said)));
    }

    // At every level: a temporary made inside a co_await operand is
    // destroyed twice when it is a lambda's closure, an aggregate or one arm
    // of a ?:. A value named before the co_await is not.
    void temporariesInAnAwaitAreDestroyedOnce_data()
    {
        QTest::addColumn<std::function<QCoro::Task<int>(Counted)>>("shape");
        QTest::addColumn<bool>("miscompiled");
        QTest::newRow("named value") << std::function(namedValue) << false;
        QTest::newRow("capturing lambda") << std::function(capturingLambda) << bool(BRISOLT_GXX_12);
        QTest::newRow("braced aggregate") << std::function(bracedAggregate) << bool(BRISOLT_GXX_12);
        QTest::newRow("?: of temporaries") << std::function(choice) << bool(BRISOLT_GXX_12);
    }

    void temporariesInAnAwaitAreDestroyedOnce()
    {
        using Shape = std::function<QCoro::Task<int>(Counted)>;
        QFETCH(Shape, shape);
        QFETCH(bool, miscompiled);
        Counted::made = Counted::destroyed = 0;
        {
            const int value = QCoro::waitFor(shape(Counted(7)));
            QCOMPARE(value, 7);
        }
        if (miscompiled)
            QEXPECT_FAIL("", "g++ 12 destroys this temporary twice", Abort);
        QCOMPARE(Counted::destroyed, Counted::made);
    }
};

QTEST_GUILESS_MAIN(TestCoroutineCodegen)
#include "tst_CoroutineCodegen.moc"
