#pragma once

#include "media/playback_sync.h"

#include <QObject>
#include <QVariantMap>

namespace wp {

class MediaControls;
class PartyPlayback;

/// The one way out to the host: every request the module makes of it (a token, a login, sharing the
/// invitation, the player's volume and position, an analytics event) is posted here as the host's
/// notification (KTWatchPartyNotificationName), which the root view turns into its callbacks.
class PartyHostBridge : public QObject
{
    Q_OBJECT

public:
    /// Passes on the player requests of `media` (volume) and `playback` (following the party).
    PartyHostBridge(MediaControls *media, PartyPlayback *playback, QObject *parent = nullptr);

    /// The host should answer with a create-party token (createWatchParty()).
    void requestJwtToken();
    /// The guest's parties are used up: the host should offer a login.
    void requestLogin();
    /// The host should share the party's invitation.
    void requestShareInvite();
    /// The host's player should play at `level` (0 to 1).
    void changeMediaPlayerVolume(float level);
    /// The host's player should do `request`. Sent by this bridge, so that a process with several view
    /// models asks each host for its own player.
    void followParty(const PlayerRequest &request);
    /// One analytics event dictionary for the host to forward.
    void deliverAnalyticEvent(const QVariantMap &event);
};

} // namespace wp
