/*
 * Runs a screen capture with the first capture tool that can do it and puts the image in the
 * watched folder. capture() checks the folder and flags, names the file from the clock, and lets
 * each tool from the chain write into a private temporary folder. On success place() stages the
 * image under a hidden name in the watched folder and renames it to a free name without replacing
 * anything. trigger() starts capture() without waiting on it.
 */
#include "ScreenshotTrigger.h"

#include "app/Log.h"
#include "app/PreferencesService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace brisolt {

namespace {

// Renames without ever replacing what is there, even when another process
// takes the name between our check and the rename.
enum class RenameOutcome { Done, Taken, Failed };

// Tries renameat2 with RENAME_NOREPLACE first; EEXIST means the name is taken, and EINVAL or
// ENOSYS, from a kernel or file system without the flag, lead to an existence check and a plain
// rename.
RenameOutcome renameNoReplace(const QString &from, const QString &to, QString *error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return RenameOutcome::Done;
    if (errno == EEXIST)
        return RenameOutcome::Taken;
    if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the no-replace flag: check, then rename.
        if (QFileInfo::exists(to))
            return RenameOutcome::Taken;
        if (::rename(source.constData(), target.constData()) == 0)
            return RenameOutcome::Done;
    }
    *error = QString::fromLocal8Bit(std::strerror(errno));
    return RenameOutcome::Failed;
}

// Copies in chunks of 1 MiB (1,048,576 bytes), so a large image is never held whole in memory; the
// target stays open for the caller.
bool copyInto(const QString &source, QFile &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFile::NoError) {
            *error = in.errorString();
            return false;
        }
        if (target.write(chunk) != chunk.size()) {
            *error = target.errorString();
            return false;
        }
    }
    // Flushed here so a write error is reported, since close returns nothing.
    if (!target.flush()) {
        *error = target.errorString();
        return false;
    }
    return true;
}

} // namespace

ScreenshotTrigger::ScreenshotTrigger(PreferencesService &prefs, ToolChain tools, const Clock &clock, QObject *parent)
    : QObject(parent)
    , m_prefs(prefs)
    , m_tools(std::move(tools))
    , m_clock(clock)
{
}

ScreenshotTrigger &ScreenshotTrigger::shared()
{
    // Allocated once and never deleted; the chain is called anew for each capture.
    static ScreenshotTrigger *instance = new ScreenshotTrigger(PreferencesService::shared(), [] { return CaptureTool::chain(); });
    return *instance;
}

ScreenshotTrigger *ScreenshotTrigger::create(QQmlEngine *, QJSEngine *)
{
    // C++ ownership keeps the QML engine from deleting the shared instance.
    QJSEngine::setObjectOwnership(&shared(), QJSEngine::CppOwnership);
    return &shared();
}

std::optional<CaptureTool::Mode> ScreenshotTrigger::modeForFlags(const QStringList &flags)
{
    // Flags must match exactly: "-i" and "-W" given as two flags, or any extra flag, give no mode.
    if (flags.isEmpty())
        return CaptureTool::Mode::FullScreen;
    if (flags == QStringList{QStringLiteral("-i")})
        return CaptureTool::Mode::Selection;
    if (flags == QStringList{QStringLiteral("-iW")})
        return CaptureTool::Mode::Window;
    return std::nullopt;
}

QString ScreenshotTrigger::fileName(const QDateTime &at)
{
    // A moment at 14:05:09 gives the time part "at 14.05.09"; the format puts no colon in the
    // name.
    return QStringLiteral("Screenshot ") + QLocale().toString(at, QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss")) + QStringLiteral(".png");
}

void ScreenshotTrigger::trigger(const QStringList &flags)
{
    // Runs on its own; this long-lived service outlives it.
    capture(flags);
}

QCoro::Task<std::optional<QString>> ScreenshotTrigger::capture(QStringList flags)
{
    const QUrl folderUrl = m_prefs.watchedFolder();
    if (folderUrl.isEmpty() || !folderUrl.isLocalFile()) {
        Log::error(Log::watcher(), QStringLiteral("ScreenshotTrigger: no watched folder set"));
        co_return std::nullopt;
    }
    const QString folder = folderUrl.toLocalFile();
    const std::optional<CaptureTool::Mode> mode = modeForFlags(flags);
    if (!mode) {
        Log::error(Log::watcher(), QStringLiteral("ScreenshotTrigger failed err=unknown capture flags %1").arg(flags.join(u' ')));
        co_return std::nullopt;
    }
    // Named for the moment it was asked for, not when the user finished picking.
    const QString name = fileName(QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()));

    // The tool writes into a private folder first, so the watcher only ever
    // sees the finished file, and no tool reads its own codes into the path
    // of the watched folder.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/brisolt-capture-XXXXXX"));
    if (!work.isValid()) {
        Log::error(Log::watcher(), QStringLiteral("ScreenshotTrigger failed err=%1").arg(work.errorString()));
        co_return std::nullopt;
    }
    const QString output = work.filePath(QStringLiteral("capture.png"));

    // The tool's await can outlast this object; the guard lets the coroutine stop before going on.
    QPointer<ScreenshotTrigger> self(this);
    // Tools are tried in the chain's order; the first that does not report Unavailable decides the
    // outcome.
    std::vector<std::unique_ptr<CaptureTool>> tools = m_tools();
    bool anySupports = false;
    for (auto &tool : tools) {
        if (!tool->supports(*mode)) {
            Log::info(Log::watcher(),
                      QStringLiteral("ScreenshotTrigger: %1 cannot capture a %2").arg(tool->name(), CaptureTool::modeName(*mode)));
            continue;
        }
        anySupports = true;
        const QString toolName = tool->name();
        const std::function<void()> started = [flags, toolName] {
            Log::info(Log::watcher(), QStringLiteral("ScreenshotTrigger: capturing with %1").arg(toolName));
            Log::info(Log::watcher(), QStringLiteral("ScreenshotTrigger: launched flags=%1").arg(flags.join(u' ')));
        };
        // The result's own filePath is what gets placed, since a tool may save somewhere other
        // than output.
        const CaptureTool::Result result = co_await tool->capture(*mode, output, started);
        if (!self)
            co_return std::nullopt;
        switch (result.status) {
        // Only Unavailable moves on to the next tool; a cancel or a failure ends the whole
        // capture.
        case CaptureTool::Result::Status::Unavailable: continue;
        case CaptureTool::Result::Status::Cancelled:
            Log::info(Log::watcher(), QStringLiteral("ScreenshotTrigger: capture cancelled tool=%1").arg(toolName));
            co_return std::nullopt;
        case CaptureTool::Result::Status::Failed:
            Log::error(Log::watcher(), QStringLiteral("ScreenshotTrigger failed err=%1").arg(result.error));
            co_return std::nullopt;
        case CaptureTool::Result::Status::Captured: {
            // A tool set to save into the watched folder has already put it
            // where it belongs; moving it again would show it twice.
            if (QFileInfo(result.filePath).absolutePath() == QFileInfo(folder).absoluteFilePath()) {
                Log::info(Log::watcher(),
                          QStringLiteral("ScreenshotTrigger: saved name=%1").arg(Log::priv(QFileInfo(result.filePath).fileName())));
                co_return result.filePath;
            }
            QString error;
            // ownsFile chooses move or copy: a file the tool does not own is copied and stays
            // where it was.
            const std::optional<QString> saved = place(result.filePath, result.ownsFile, folder, name, &error);
            if (!saved) {
                Log::error(Log::watcher(), QStringLiteral("ScreenshotTrigger failed err=%1").arg(error));
                co_return std::nullopt;
            }
            Log::info(Log::watcher(), QStringLiteral("ScreenshotTrigger: saved name=%1").arg(Log::priv(QFileInfo(*saved).fileName())));
            co_return saved;
        }
        }
    }
    // Reached only when no tool captured: none listed, none supporting the mode, or every
    // supporting one unavailable.
    QString why;
    if (tools.empty())
        why = QStringLiteral("no screenshot tool is installed");
    else if (!anySupports)
        why = QStringLiteral("no screenshot tool can capture a %1").arg(CaptureTool::modeName(*mode));
    else
        why = QStringLiteral("no screenshot tool is available");
    Log::error(Log::watcher(), QStringLiteral("ScreenshotTrigger failed err=%1").arg(why));
    co_return std::nullopt;
}

std::optional<QString> ScreenshotTrigger::place(const QString &source, bool move, const QString &folder, const QString &name,
                                                QString *error)
{
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("the watched folder %1 does not exist").arg(Log::priv(folder));
        return std::nullopt;
    }
    // Staged under a hidden name in the folder itself, so the final step is
    // one rename: the watcher sees a complete image move in.
    QTemporaryFile staged(QDir(folder).filePath(QStringLiteral(".brisolt-capture-XXXXXX")));
    if (!staged.open()) {
        *error = staged.errorString();
        return std::nullopt;
    }
    bool ready = false;
    if (move) {
        ready = ::rename(QFile::encodeName(source).constData(), QFile::encodeName(staged.fileName()).constData()) == 0;
        // EXDEV means the source is on another file system, where rename cannot work; that case
        // falls through to the copy.
        if (!ready && errno != EXDEV) {
            *error = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
    }
    if (!ready) {
        if (!copyInto(source, staged, error))
            return std::nullopt;
        // Keeps the source's permissions and adds owner read and write on the copy.
        staged.setPermissions(QFile::permissions(source) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (move)
            QFile::remove(source);
    }
    staged.close();

    // A name "Shot.png" gives the stem "Shot" and tries "Shot.png", then "Shot (1).png", "Shot
    // (2).png" and on up to "Shot (9999).png"; a name without ".png" gets it added.
    const QString stem = name.endsWith(QLatin1String(".png")) ? name.chopped(4) : name;
    for (int n = 0; n < 10000; ++n) {
        const QString candidate =
            QDir(folder).filePath(n == 0 ? stem + QStringLiteral(".png") : QStringLiteral("%1 (%2).png").arg(stem).arg(n));
        switch (renameNoReplace(staged.fileName(), candidate, error)) {
        case RenameOutcome::Done: staged.setAutoRemove(false); return candidate;
        case RenameOutcome::Taken: continue;
        // Any error other than a taken name ends the search, with the text already set by
        // renameNoReplace.
        case RenameOutcome::Failed: return std::nullopt;
        }
    }
    *error = QStringLiteral("every name for %1 is taken").arg(Log::priv(name));
    return std::nullopt;
}

} // namespace brisolt
