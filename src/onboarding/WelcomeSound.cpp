/*
 * Plays the welcome chime by copying the WAV bundled as a Qt resource into the user's cache
 * folder, since players take a path, then starting the first installed player detached on that
 * file. play() returns false when there is no sound file or no player, and never waits for
 * playback.
 */
#include "WelcomeSound.h"

#include "app/Log.h"
#include "platform/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

namespace brisolt::WelcomeSound {

namespace {

// Players need a path; the copy in the cache is rewritten only when it differs.
std::optional<QString> soundFile()
{
    QFile bundled(QStringLiteral(":/brisolt/sounds/Glass.wav"));
    if (!bundled.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = bundled.readAll();
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/brisolt");
    const QString path = dir + QStringLiteral("/Glass.wav");
    QFile existing(path);
    // A cached copy with the same bytes is reused as it is, so later runs write nothing.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes)
        return path;
    // The read attempt may have left the file open, so it is closed before QSaveFile replaces it.
    existing.close();
    if (!QDir().mkpath(dir))
        return std::nullopt;
    // QSaveFile writes to a temporary file and only commit() puts it in place, so a short write
    // leaves no half file at path.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return std::nullopt;
    return path;
}

} // namespace

std::optional<Command> playerCommand(const QString &file)
{
    struct Player {
        const char *program;
        QStringList options;
    };
    const Player players[] = {
        {"pw-play", {}},
        {"paplay", {}},
        {"aplay", {QStringLiteral("-q")}},
    };
    for (const Player &player : players) {
        const QString found = ToolRunner::find(QString::fromLatin1(player.program));
        if (!found.isEmpty())
            return Command{found, player.options + QStringList{file}};
    }
    return std::nullopt;
}

bool play()
{
    const std::optional<QString> file = soundFile();
    if (!file)
        return false;
    const std::optional<Command> command = playerCommand(*file);
    if (!command)
        return false;
    const bool started = QProcess::startDetached(command->program, command->arguments);
    if (!started)
        Log::debug(Log::startup(), QStringLiteral("welcome sound not played: %1 did not start").arg(command->program));
    return started;
}

} // namespace brisolt::WelcomeSound
