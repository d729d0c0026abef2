#include "Processors.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <sched.h>
#include <thread>

namespace brisolt::Processors {

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where one hierarchy of control groups is mounted: the mount point, and the
// group it shows there (a container's own group shows as its root).
struct Mount {
    QString point;
    QString root;
};

// The mount of the version 2 hierarchy (`controller` empty) or of the
// version 1 hierarchy that holds `controller`.
std::optional<Mount> mountOf(const QString &root, const QString &controller)
{
    const QList<QByteArray> lines = readAll(root + QStringLiteral("/proc/self/mountinfo")).split('\n');
    for (const QByteArray &line : lines) {
        // "36 35 0:30 /root /mount/point rw - cgroup cgroup rw,cpu,cpuacct"
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '));
        const qsizetype dash = fields.indexOf(QStringLiteral("-"));
        if (dash < 6 || dash + 3 > fields.size())
            continue;
        const QString &type = fields[dash + 1];
        const bool wanted = controller.isEmpty()
            ? type == QLatin1String("cgroup2")
            : type == QLatin1String("cgroup") && fields[dash + 3].split(QLatin1Char(',')).contains(controller);
        if (wanted)
            return Mount{fields[4], fields[3]};
    }
    return std::nullopt;
}

// The quota one group's files set, in processors.
std::optional<double> groupQuota(const QString &folder, bool version2)
{
    if (version2) {
        // "max 100000", or "150000 100000".
        const QList<QByteArray> max = readAll(folder + QStringLiteral("/cpu.max")).trimmed().split(' ');
        bool quotaOk = false, periodOk = false;
        const double quota = max.value(0).toDouble(&quotaOk);
        const double period = max.value(1).toDouble(&periodOk);
        return quotaOk && periodOk && quota > 0 && period > 0 ? std::optional(quota / period) : std::nullopt;
    }
    bool quotaOk = false, periodOk = false;
    const double quota = readAll(folder + QStringLiteral("/cpu.cfs_quota_us")).trimmed().toDouble(&quotaOk); // -1: none
    const double period = readAll(folder + QStringLiteral("/cpu.cfs_period_us")).trimmed().toDouble(&periodOk);
    return quotaOk && periodOk && quota > 0 && period > 0 ? std::optional(quota / period) : std::nullopt;
}

// The least quota of the group at `path` in the hierarchy mounted at
// `mount` and of the groups above it, up to the mount's own.
std::optional<double> leastQuota(const QString &root, const Mount &mount, QString path, bool version2)
{
    if (mount.root != QLatin1String("/") && path.startsWith(mount.root))
        path = path.mid(mount.root.size());
    std::optional<double> least;
    for (;;) {
        if (const std::optional<double> quota = groupQuota(root + mount.point + path, version2))
            least = std::min(least.value_or(*quota), *quota);
        if (path.isEmpty() || path == QLatin1String("/"))
            return least;
        path.truncate(std::max<qsizetype>(0, path.lastIndexOf(QLatin1Char('/'))));
    }
}

} // namespace

std::optional<double> quota(const QString &root)
{
    std::optional<double> least;
    const auto take = [&](std::optional<double> quota) {
        if (quota)
            least = std::min(least.value_or(*quota), *quota);
    };
    const QList<QByteArray> lines = readAll(root + QStringLiteral("/proc/self/cgroup")).split('\n');
    for (const QByteArray &line : lines) {
        // "0::/user.slice/app.scope" (version 2), "4:cpu,cpuacct:/docker/ab12" (version 1)
        const QString text = QString::fromUtf8(line);
        const qsizetype first = text.indexOf(QLatin1Char(':'));
        const qsizetype second = text.indexOf(QLatin1Char(':'), first + 1);
        if (first < 0 || second < 0)
            continue;
        const QStringList controllers = text.mid(first + 1, second - first - 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        const QString path = text.mid(second + 1);
        if (text.left(first) == QLatin1String("0") && controllers.isEmpty()) {
            if (const std::optional<Mount> mount = mountOf(root, QString()))
                take(leastQuota(root, *mount, path, true));
        } else if (controllers.contains(QLatin1String("cpu"))) {
            if (const std::optional<Mount> mount = mountOf(root, QStringLiteral("cpu")))
                take(leastQuota(root, *mount, path, false));
        }
    }
    return least;
}

int usable()
{
    // A machine of more processors than the set holds says so by failing.
    int processors = int(std::max(1u, std::thread::hardware_concurrency()));
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        processors = std::max(1, CPU_COUNT(&set));
    if (const std::optional<double> time = quota())
        processors = std::clamp(int(std::ceil(*time)), 1, processors);
    return processors;
}

} // namespace brisolt::Processors
