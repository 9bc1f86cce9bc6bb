#include "party_enums.h"

namespace wp {

QString rawValue(KTWatchPartyNotificationName name)
{
    switch (name) {
    case KTWatchPartyNotificationName::loginRequest:
        return QStringLiteral("kt_wp_party_user_login_request");
    case KTWatchPartyNotificationName::requestForJwtToken:
        return QStringLiteral("kt_wp_party_request_jwt_token");
    case KTWatchPartyNotificationName::jwtTokenToCreateParty:
        return QStringLiteral("kt_wp_party_create_jwt_token");
    case KTWatchPartyNotificationName::requestShareInvite:
        return QStringLiteral("kt_wp_party_share_invite_request");
    case KTWatchPartyNotificationName::changeMediaPlayerVolume:
        return QStringLiteral("kt_wp_party_change_media_player_volume");
    case KTWatchPartyNotificationName::guestUserLoginRequest:
        return QStringLiteral("kt_wp_party_request_to_user_login");
    case KTWatchPartyNotificationName::analyticsEvent:
        return QStringLiteral("kt_wp_party_analytics_event");
    case KTWatchPartyNotificationName::playerSyncRequest:
        return QStringLiteral("kt_wp_party_player_sync_request");
    }
    return {};
}

} // namespace wp
