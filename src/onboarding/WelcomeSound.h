#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace brisolt {

// The short chime of the welcome step: a WAV of our own, played by whichever
// sound player of the desktop is installed. Nothing waits for it, and without
// a player it stays silent.
namespace WelcomeSound {

struct Command {
    QString program;
    QStringList arguments;
    bool operator==(const Command &) const = default;
};

// The first player found on PATH among pw-play, paplay and aplay, set to play
// `file`; none when no player is installed.
std::optional<Command> playerCommand(const QString &file);

// Writes the bundled sound to the cache (once) and starts the player
// detached. Returns whether a player was started.
bool play();

} // namespace WelcomeSound
} // namespace brisolt
