#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::sendReaction(int)
{
}

void KTWatchPartyViewModel::setReactionState(bool)
{
}

void KTWatchPartyViewModel::didRecieveReaction(const CVMeeting &, const CVMeetingUserRef &, const QString &)
{
}

} // namespace wp
