#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::createWatchParty(const QString &)
{
}

} // namespace wp
