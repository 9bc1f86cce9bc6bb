#include "cv_types.h"

namespace wp {

QString rawValue(CVClientConstants key)
{
    switch (key) {
    case CVClientConstants::osType:
        return QStringLiteral("cv_os_type");
    case CVClientConstants::getConfigOnLoad:
        return QStringLiteral("cv_get_config_on_load");
    case CVClientConstants::maxParticipantsLimit:
        return QStringLiteral("cv_max_participants_limit");
    case CVClientConstants::apiServerHost:
        return QStringLiteral("cv_api_server_host");
    case CVClientConstants::roomRegistry:
        return QStringLiteral("cv_room_registry");
    }
    return {};
}

} // namespace wp
