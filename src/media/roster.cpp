#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::didRemoteUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &)
{
}

void KTWatchPartyViewModel::didRemoteUserLeftMeeting(const CVMeeting &, const CVMeetingUserRef &, CVUserLeftReason)
{
}

void KTWatchPartyViewModel::didRemoteUserMicStatusUpdated(const CVMeeting &, const CVMeetingUserRef &, bool)
{
}

void KTWatchPartyViewModel::didRemoteUserVideoStatusUpdated(const CVMeeting &, const CVMeetingUserRef &, bool)
{
}

void KTWatchPartyViewModel::didLocalUserMicStatusUpdated(const CVMeeting &, bool)
{
}

void KTWatchPartyViewModel::didLocalUserVideoStatusUpdated(const CVMeeting &, bool)
{
}

void KTWatchPartyViewModel::didLoudestSpeakerUpdated(const CVMeeting &, const CVMeetingUserRef &)
{
}

void KTWatchPartyViewModel::didLocalSpeakerVolumeChanges(const CVMeeting &, int, bool)
{
}

void KTWatchPartyViewModel::didMeetingDataRefreshed(const CVMeeting &, CVMeetingRefreshReason)
{
}

void KTWatchPartyViewModel::didNetworkConnectedStateUpdated(const CVMeeting &, bool)
{
}

} // namespace wp
