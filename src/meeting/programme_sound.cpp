#include "programme_sound.h"

namespace wp {

bool ProgrammeSound::write(const QByteArray &pcm, int sampleRate, int channels)
{
    std::lock_guard lock(m_mutex);
    return m_player && m_player(pcm, sampleRate, channels);
}

void ProgrammeSound::setPlayer(Player player)
{
    const bool taken = bool(player);
    {
        std::lock_guard lock(m_mutex);
        m_player = std::move(player);
    }
    if (m_taken.exchange(taken) != taken)
        emit isTakenChanged();
}

} // namespace wp
