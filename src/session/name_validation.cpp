#include "session/kt_watch_party_view_model.h"

namespace wp {

bool KTWatchPartyViewModel::validateUserDisplayName()
{
    return false;
}

} // namespace wp
