#include "session/kt_watch_party_view_model.h"

namespace wp {

void KTWatchPartyViewModel::getPartyGIFs()
{
}

void KTWatchPartyViewModel::searchGIFs(const QString &)
{
}

void KTWatchPartyViewModel::setCurrentSelectedGIF(const TenorGIF &, bool)
{
}

void KTWatchPartyViewModel::resetTenorGIFsData()
{
}

} // namespace wp
