#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::getChatMessages()
{
}

void KTWatchPartyViewModel::sendChatMessage(const QString &)
{
}

void KTWatchPartyViewModel::sendChatTextMessage(const QString &)
{
}

void KTWatchPartyViewModel::sendGIFMessage(const QString &, const TenorGIF &)
{
}

void KTWatchPartyViewModel::didRecieveNewChatMessage(const CVChatMessage &)
{
}

} // namespace wp
