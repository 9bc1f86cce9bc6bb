#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::setUserType(const KTPartyUserType &)
{
}

void KTWatchPartyViewModel::setUserType(bool)
{
}

void KTWatchPartyViewModel::setMeetingData(const QString &, const QString &, const QString &)
{
}

void KTWatchPartyViewModel::setcustomParameters(const QVariantMap &)
{
}

void KTWatchPartyViewModel::forceLeaveCurrentWatchParty(std::function<void(bool)>)
{
}

void KTWatchPartyViewModel::sendShareInvitationNotification(OverlayScreen)
{
}

void KTWatchPartyViewModel::openAppSettings()
{
}

} // namespace wp
