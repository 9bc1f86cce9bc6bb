#include "platform/notification_center.h"
#include "session/analytics.h"
#include "session/kt_watch_party_view_model.h"

namespace wp {

// Neither operation stores the level: the slider's binding already did, and the host or the meeting
// client applies it. The direction is measured against the level in force before the move.

void KTWatchPartyViewModel::setPartyVolumeLevel(float newLevel)
{
    setPartyVolumeLevel(newLevel, m_currentPartyVolume);
}

void KTWatchPartyViewModel::setPartyVolumeLevel(float newLevel, float replacedLevel)
{
    if (auto *client = corvaneClient())
        client->setRemoteUsersPlaybackVolumeLevel(newLevel);
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyPartyVolume"),
                                         {{QStringLiteral("partyID"), m_meetingID},
                                          {QStringLiteral("volumeEvent"), volumeDirection(replacedLevel, newLevel)}},
                                         QStringLiteral("watchPartyRePartyVolume")));
}

void KTWatchPartyViewModel::sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent)
{
    sendMediaPlayerVolumeNotification(newLevel, sendEvent, m_currentMediaPlayerVolume);
}

void KTWatchPartyViewModel::sendMediaPlayerVolumeNotification(float newLevel, bool sendEvent, float replacedLevel)
{
    // The host bridge only accepts a 32-bit float here.
    NotificationCenter::defaultCenter().post(rawValue(KTWatchPartyNotificationName::changeMediaPlayerVolume), nullptr,
                                             QVariantMap{{QStringLiteral("newLevel"), QVariant(newLevel)}});
    if (!sendEvent)
        return;
    sendAnalyticEvent(buildAnalyticEvent(QStringLiteral("watchPartyMediaVolume"),
                                         {{QStringLiteral("partyID"), m_meetingID},
                                          {QStringLiteral("volumeEvent"), volumeDirection(replacedLevel, newLevel)}},
                                         QStringLiteral("watchPartyReMediaVolume")));
}

} // namespace wp
