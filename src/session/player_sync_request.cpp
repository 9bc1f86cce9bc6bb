#include "player_sync_request.h"

#include "platform/user_info.h"

namespace wp {

QString playerSyncActionName(FollowAction action)
{
    switch (action) {
    case FollowAction::none: return QStringLiteral("none");
    case FollowAction::load: return QStringLiteral("load");
    case FollowAction::seek: return QStringLiteral("seek");
    case FollowAction::play: return QStringLiteral("play");
    case FollowAction::pause: return QStringLiteral("pause");
    case FollowAction::nudge: return QStringLiteral("nudge");
    case FollowAction::endNudge: return QStringLiteral("endNudge");
    }
    return {};
}

QVariantMap playerSyncUserInfo(const PlayerRequest &request)
{
    return {{QStringLiteral("action"), playerSyncActionName(request.action)},
            {QStringLiteral("programmeId"), request.programmeId},
            {QStringLiteral("positionMs"), request.positionMs},
            {QStringLiteral("atMs"), request.atMs},
            {QStringLiteral("isPlaying"), request.isPlaying},
            {QStringLiteral("rate"), request.rate},
            {QStringLiteral("jump"), request.jump}};
}

std::optional<PartyPlayerSyncRequest> playerSyncRequestFromUserInfo(const QVariant &userInfo)
{
    const auto map = textKeyedDictionary(userInfo);
    if (!map)
        return std::nullopt;
    const QVariant action = map->value(QStringLiteral("action"));
    const QVariant programme = map->value(QStringLiteral("programmeId"));
    const QVariant position = map->value(QStringLiteral("positionMs"));
    const QVariant at = map->value(QStringLiteral("atMs"));
    const QVariant playing = map->value(QStringLiteral("isPlaying"));
    const QVariant rate = map->value(QStringLiteral("rate"));
    const QVariant jump = map->value(QStringLiteral("jump"));
    if (action.typeId() != QMetaType::QString || programme.typeId() != QMetaType::QString
        || position.typeId() != QMetaType::LongLong || at.typeId() != QMetaType::LongLong
        || playing.typeId() != QMetaType::Bool || rate.typeId() != QMetaType::Double
        || jump.typeId() != QMetaType::Bool)
        return std::nullopt;
    return PartyPlayerSyncRequest{action.toString(), programme.toString(), position.toLongLong(), at.toLongLong(),
                                  playing.toBool(), rate.toDouble(), jump.toBool()};
}

} // namespace wp
