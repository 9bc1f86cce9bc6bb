#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::checkMicCameraPermission(std::function<void(bool)>)
{
}

void KTWatchPartyViewModel::getAudioVideoAuthorization(std::function<void(bool, bool, bool)>)
{
}

void KTWatchPartyViewModel::getVideoAuthorization(std::function<void(bool, bool)>)
{
}

void KTWatchPartyViewModel::getAudioAuthorization(std::function<void(bool)>)
{
}

void KTWatchPartyViewModel::muteUnmuteLocalMic()
{
}

void KTWatchPartyViewModel::muteUnmuteLocalVideo()
{
}

void KTWatchPartyViewModel::switchCamera()
{
}

void KTWatchPartyViewModel::didPressTabBarItem(int)
{
}

} // namespace wp
