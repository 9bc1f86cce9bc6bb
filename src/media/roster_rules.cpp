#include "roster_rules.h"

#include "meeting/party_configuration.h"

namespace wp {

QString loudestParticipantId(const QList<CVMeetingUserRef> &participants)
{
    for (const auto &participant : participants) {
        if (participant && participant->isLoudest())
            return participant->id();
    }
    return {};
}

bool isSpeechSample(bool switchOn, int volume)
{
    return switchOn && volume > PartyConfiguration::kSpeechVolumeThreshold;
}

std::optional<bool> speakingOnMuteAfterSample(bool switchOn, int volume, bool micMuted, bool hintShown)
{
    if (!isSpeechSample(switchOn, volume))
        return std::nullopt;
    // Speech while muted raises the hint, speech while unmuted clears it; only real changes are assigned.
    if (micMuted == hintShown)
        return std::nullopt;
    return micMuted;
}

std::optional<bool> networkStateAfterReport(bool switchOn, bool connected, bool currentlyConnected)
{
    if (!switchOn || connected == currentlyConnected)
        return std::nullopt;
    return connected;
}

QString tileNameLabel(const QString &displayName, bool isLocal)
{
    if (isLocal)
        return QStringLiteral("You");
    return displayName.section(QLatin1Char(' '), 0, 0);
}

} // namespace wp
