#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::setPartyVolumeLevel(float)
{
}

void KTWatchPartyViewModel::sendMediaPlayerVolumeNotification(float, bool)
{
}

} // namespace wp
