#include "session/host_bridge.h"

#include "media/media_controls.h"
#include "media/party_playback.h"
#include "platform/notification_center.h"
#include "session/party_enums.h"
#include "session/player_sync_request.h"

namespace wp {

namespace {

void postToHost(KTWatchPartyNotificationName name, QObject *sender = nullptr, const QVariant &userInfo = {})
{
    NotificationCenter::defaultCenter().post(rawValue(name), sender, userInfo);
}

} // namespace

PartyHostBridge::PartyHostBridge(MediaControls *media, PartyPlayback *playback, QObject *parent) : QObject(parent)
{
    connect(media, &MediaControls::mediaPlayerVolumeRequested, this, &PartyHostBridge::changeMediaPlayerVolume);
    connect(playback, &PartyPlayback::playerRequested, this, &PartyHostBridge::followParty);
}

void PartyHostBridge::requestJwtToken()
{
    postToHost(KTWatchPartyNotificationName::requestForJwtToken);
}

void PartyHostBridge::requestLogin()
{
    postToHost(KTWatchPartyNotificationName::loginRequest);
}

void PartyHostBridge::requestShareInvite()
{
    postToHost(KTWatchPartyNotificationName::requestShareInvite);
}

void PartyHostBridge::changeMediaPlayerVolume(float level)
{
    // The root view only accepts a 32-bit float here.
    postToHost(KTWatchPartyNotificationName::changeMediaPlayerVolume, nullptr,
               QVariantMap{{QStringLiteral("newLevel"), QVariant(level)}});
}

void PartyHostBridge::followParty(const PlayerRequest &request)
{
    postToHost(KTWatchPartyNotificationName::playerSyncRequest, this, playerSyncUserInfo(request));
}

void PartyHostBridge::deliverAnalyticEvent(const QVariantMap &event)
{
    postToHost(KTWatchPartyNotificationName::analyticsEvent, nullptr, event);
}

} // namespace wp
