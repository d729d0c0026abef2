/*
 * Lays out mountinfo, cgroup and quota files under a temporary directory, passes that directory to
 * Processors::quota as the root it reads from, and compares the answer with the row's expected
 * processor count. The rows cover control groups of version 1, of version 2, of both at once, a
 * quota set on a parent group, and a container whose own group is mounted as the hierarchy's root.
 * The affinity test narrows the thread's own mask to one processor, asks Processors::usable, and
 * puts the mask back.
 */
#include "platform/Processors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sched.h>

using namespace brisolt;

// How many processors the process may keep busy: its affinity, and the
// processor quota of its control groups in either version, the least of a
// group and those above it.
class TestProcessors : public QObject {
    Q_OBJECT

    using Files = QMap<QString, QString>;

    // Writes each file at the temporary directory's path plus its key, so "/proc/self/cgroup"
    // lands at <dir>/proc/self/cgroup, making the parent directories first. It stops and returns
    // false at the first mkpath, open or write that fails. An empty map writes nothing and returns
    // true.
    static bool lay(const QTemporaryDir &dir, const Files &files)
    {
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            const QString path = dir.path() + it.key();
            QFile file(path);
            if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) || file.write(it.value().toUtf8()) < 0)
                return false;
        }
        return true;
    }

private Q_SLOTS:
    void quota_data()
    {
        QTest::addColumn<Files>("files");
        QTest::addColumn<double>("quota"); // 0: none
        const QString v2 = QStringLiteral("41 31 0:38 / /sys/fs/cgroup rw,relatime - cgroup2 cgroup2 rw\n");
        const QString v1 = QStringLiteral("31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                                          "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n");
        const QString mountinfo = QStringLiteral("/proc/self/mountinfo");
        const QString cgroup = QStringLiteral("/proc/self/cgroup");

        QTest::newRow("no control groups") << Files{} << 0.0;
        QTest::newRow("v2, no quota") << Files{{mountinfo, v2},
                                               {cgroup, QStringLiteral("0::/app.slice/brisolt.scope\n")},
                                               {QStringLiteral("/sys/fs/cgroup/app.slice/brisolt.scope/cpu.max"),
                                                QStringLiteral("max 100000\n")}}
                                      << 0.0;
        // cpu.max holds the quota and the period in microseconds, so 150000 over 100000 is 1.5
        // processors.
        QTest::newRow("v2, a quota") << Files{{mountinfo, v2},
                                              {cgroup, QStringLiteral("0::/app.slice/brisolt.scope\n")},
                                              {QStringLiteral("/sys/fs/cgroup/app.slice/brisolt.scope/cpu.max"),
                                               QStringLiteral("150000 100000\n")}}
                                     << 1.5;
        // A slice's quota holds every group below it.
        QTest::newRow("v2, the parent's quota")
            << Files{{mountinfo, v2},
                     {cgroup, QStringLiteral("0::/app.slice/brisolt.scope\n")},
                     {QStringLiteral("/sys/fs/cgroup/app.slice/brisolt.scope/cpu.max"), QStringLiteral("max 100000\n")},
                     {QStringLiteral("/sys/fs/cgroup/app.slice/cpu.max"), QStringLiteral("200000 100000\n")}}
            << 2.0;
        // In version 1 the quota and the period sit in two files, and a quota of -1 is expected to
        // give no limit, as "max" does in version 2.
        QTest::newRow("v1, no quota")
            << Files{{mountinfo, v1},
                     {cgroup, QStringLiteral("3:cpu,cpuacct:/user/1000\n")},
                     {QStringLiteral("/sys/fs/cgroup/cpu,cpuacct/user/1000/cpu.cfs_quota_us"), QStringLiteral("-1\n")},
                     {QStringLiteral("/sys/fs/cgroup/cpu,cpuacct/user/1000/cpu.cfs_period_us"), QStringLiteral("100000\n")}}
            << 0.0;
        // Only the cpu controller's line applies here, since the memory line before it names
        // another hierarchy; 300000 over 100000 gives 3.0.
        QTest::newRow("v1, a quota")
            << Files{{mountinfo, v1},
                     {cgroup, QStringLiteral("5:memory:/user/1000\n3:cpu,cpuacct:/user/1000\n")},
                     {QStringLiteral("/sys/fs/cgroup/cpu,cpuacct/user/1000/cpu.cfs_quota_us"), QStringLiteral("300000\n")},
                     {QStringLiteral("/sys/fs/cgroup/cpu,cpuacct/user/1000/cpu.cfs_period_us"), QStringLiteral("100000\n")}}
            << 3.0;
        // A container sees its own group mounted as the hierarchy's root.
        QTest::newRow("v1, in a container") << Files{
            {mountinfo, QStringLiteral("32 31 0:29 /docker/ab12 /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n")},
            {cgroup, QStringLiteral("3:cpu:/docker/ab12\n")},
            {QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_quota_us"), QStringLiteral("200000\n")},
            {QStringLiteral("/sys/fs/cgroup/cpu/cpu.cfs_period_us"),
             QStringLiteral("100000\n")}} << 2.0;
        // Both versions mounted: the lesser quota holds.
        QTest::newRow("v1 and v2") << Files{{mountinfo,
                                             v1 + QStringLiteral("41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n")},
                                            {cgroup, QStringLiteral("3:cpu,cpuacct:/\n0::/session\n")},
                                            {QStringLiteral("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us"), QStringLiteral("400000\n")},
                                            {QStringLiteral("/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us"), QStringLiteral("100000\n")},
                                            {QStringLiteral("/sys/fs/cgroup/unified/session/cpu.max"), QStringLiteral("100000 100000\n")}}
                                   << 1.0;
    }
    void quota()
    {
        QFETCH(Files, files);
        QFETCH(double, quota);
        QTemporaryDir dir;
        QVERIFY(lay(dir, files));
        // An expected 0.0 becomes std::nullopt, so these rows require quota() to return no value
        // at all rather than a zero.
        QCOMPARE(Processors::quota(dir.path()), quota > 0 ? std::optional(quota) : std::nullopt);
    }

    // A thread that may run on one processor only counts one, whatever the
    // machine has.
    void affinityBoundsThem()
    {
        cpu_set_t all;
        // The full mask is kept so it can be put back later, and usable() may never exceed the
        // number of processors in it.
        QCOMPARE(sched_getaffinity(0, sizeof(all), &all), 0);
        QVERIFY(Processors::usable() <= CPU_COUNT(&all));
        // The kernel never leaves a thread's mask empty, so this search stops at the lowest
        // processor allowed.
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        QCOMPARE(sched_setaffinity(0, sizeof(one), &one), 0);
        const int usable = Processors::usable();
        // The mask goes back before the comparison, because a failing QCOMPARE returns at once and
        // would leave the thread pinned to one processor for the tests after it.
        QCOMPARE(sched_setaffinity(0, sizeof(all), &all), 0);
        QCOMPARE(usable, 1);
    }
};

QTEST_MAIN(TestProcessors)
#include "tst_Processors.moc"
