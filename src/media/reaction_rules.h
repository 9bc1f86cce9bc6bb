#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>

namespace wp {

/// How long the local user's own reaction is shown.
inline constexpr std::chrono::milliseconds kOwnReactionWindow{1500};
/// How long a reaction received from another participant is shown.
inline constexpr std::chrono::milliseconds kReceivedReactionWindow{2000};

/// The reaction numbers the picker offers, in order: 1 to `reactionsCount` (none for 0 or less).
QList<int> reactionPickerNumbers(int reactionsCount);

/// Address of a reaction's animation: `baseUrl` + "Reaction" + type + ".json".
/// The type is a peer's text: it is percent-encoded as part of the last path segment, so a decimal
/// number goes in unchanged but nothing can add segments, a query, a fragment or another host.
/// Returns an empty URL (and logs why) when the result is not one we load: only http(s) addresses,
/// or addresses of the configured base's own scheme.
QUrl reactionAnimationUrl(const QString &baseUrl, const QString &type);
QUrl reactionAnimationUrl(const QString &baseUrl, int number);

} // namespace wp
