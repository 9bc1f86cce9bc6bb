#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::validateDataAndStartMeetingProcess()
{
}

void KTWatchPartyViewModel::joinMeeting()
{
}

void KTWatchPartyViewModel::leaveMeeting(bool)
{
}

void KTWatchPartyViewModel::didLocalUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &)
{
}

void KTWatchPartyViewModel::didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &)
{
}

void KTWatchPartyViewModel::didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason)
{
}

} // namespace wp
