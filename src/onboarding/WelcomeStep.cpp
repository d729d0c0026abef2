/*
 * Backs the welcome step, playing its sound once through a callback that defaults to
 * WelcomeSound::play().
 */
#include "WelcomeStep.h"

#include "WelcomeSound.h"

namespace brisolt {

WelcomeStep::WelcomeStep(QObject *parent)
    : WelcomeStep([] { WelcomeSound::play(); }, parent)
{
}

WelcomeStep::WelcomeStep(std::function<void()> playSound, QObject *parent)
    : QObject(parent)
    , m_playSound(std::move(playSound))
{
}

void WelcomeStep::playWelcomeSound()
{
    if (m_hasPlayedSound)
        return;
    // The flag is set before the call, so a sound that fails still counts as played.
    m_hasPlayedSound = true;
    Q_EMIT hasPlayedSoundChanged();
    if (m_playSound)
        m_playSound();
}

} // namespace brisolt
