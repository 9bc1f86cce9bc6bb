#pragma once

#include "media/playback_sync.h"

namespace wp::test {

/// Where a host's player stands at `t` once it has done `request` (a host's or the media layer's
/// request alike): at the requested programme and position when the request `moves` it, else where
/// it was; then playing or paused at the request's rate. Header-only: the benchmarks use it too.
template<typename Request>
PlayerState obeyedPlayer(const PlayerState &player, const Request &request, bool moves, qint64 t)
{
    PlayerState next = player;
    next.positionMs = positionAt(player, t);
    if (moves) {
        next.programmeId = request.programmeId;
        next.positionMs = positionAt({request.programmeId, request.positionMs, request.isPlaying, request.rate,
                                      request.atMs},
                                     t);
    }
    next.isPlaying = request.isPlaying;
    next.rate = request.rate;
    next.atMs = t;
    return next;
}

} // namespace wp::test
