#pragma once

#include "media/playback_sync.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace wp {

/// What "kt_wp_party_player_sync_request" asks of the host's player, as its user info says it:
///   "action"      text: "load", "seek", "play", "pause", "nudge" or "endNudge" (see FollowAction)
///   "programmeId" text: the programme the player should show
///   "positionMs"  number: where the player should be at "atMs" (later: further by "rate" while playing)
///   "atMs"        number: the moment, in milliseconds since 1970 on this machine's clock
///   "isPlaying"   Boolean: playing or paused
///   "rate"        number: the rate to play at from now on
///   "jump"        Boolean: move to the position; otherwise go on from where the player is
struct PartyPlayerSyncRequest {
    /// "load", "seek", "play", "pause", "nudge" or "endNudge" (see FollowAction).
    QString action;
    /// The programme the player should show.
    QString programmeId;
    /// Where the player should be at `atMs` (later: further by `rate` while playing).
    qint64 positionMs = 0;
    /// The moment of `positionMs`, in milliseconds since 1970 on this machine's clock.
    qint64 atMs = 0;
    /// Playing or paused.
    bool isPlaying = false;
    /// The rate to play at from now on.
    double rate = 1.0;
    /// Move to the position; otherwise go on from where the player is.
    bool jump = false;

    /// Field by field.
    bool operator==(const PartyPlayerSyncRequest &) const = default;
};

/// The action's text in the user info.
QString playerSyncActionName(FollowAction action);
/// The user info of `request`.
QVariantMap playerSyncUserInfo(const PlayerRequest &request);
/// The request a user info describes; nothing when a key is missing or of another kind.
std::optional<PartyPlayerSyncRequest> playerSyncRequestFromUserInfo(const QVariant &userInfo);

} // namespace wp
