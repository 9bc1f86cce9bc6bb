#pragma once

#include "chat/watch_party_chat_message.h"

#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace wp {

/// Label of a text or GIF row: the sender's name for incoming messages, the fixed word "You"
/// for the user's own, then ": " and the message.
QString formattedChatMessage(bool isIncomingMessage, const QString &userDisplayName, const QString &message);

/// Display size of a chat GIF read from its file identifier ("<id>_<width>x<height>"): each side
/// plus a 20-point margin; 240 x 240 when the identifier carries no size. The identifier comes from
/// a peer, so sides that are not plain non-negative numbers count as 220, and large sizes are
/// scaled down (keeping their shape) to at most kMaxChatGifSide before the margin is added.
QSizeF gifDimensions(const QString &fileID);
/// Longest side, in points, of a chat GIF before its margin.
inline constexpr int kMaxChatGifSide = 480;

/// The configured texts the chat shows itself: joined/left lines, a failed GIF search.
struct ChatTexts {
    QString youLabel;           ///< the local user's name in a line about them ("You" when empty)
    QString youJoinPartyLabel;  ///< after the local user's name in a joined line
    QString userJoinPartyLabel; ///< after another user's name in a joined line
    QString youLeftPartyLabel; ///< after the local user's name in a left line
    QString userLeftPartyLabel; ///< after another user's name in a left line
    QString gifSearchFailedLabel; ///< the search screen's line when a search failed

    /// Every text equal.
    bool operator==(const ChatTexts &) const = default;
};

/// A joined/left line of the chat.
struct MetaMessageRow {
    bool isCurrentUser = false; ///< the line is about the local user
    QString userDisplayName; ///< who joined or left
    bool isUserLeftPartyMessage = false; ///< a left line rather than a joined line

    /// The name part: the "You" label for the local user, else the name.
    QString getUserDisplayName(const ChatTexts &strings) const;
    /// The configured joined or left text for this user.
    QString getSecondaryText(const ChatTexts &strings) const;
    /// What the row shows: the name, a space, the secondary text.
    QString text(const ChatTexts &strings) const
    {
        return getUserDisplayName(strings) + QLatin1Char(' ') + getSecondaryText(strings);
    }
};

/// A text message bubble.
struct TextMessageRow {
    bool isIncomingMessage = false; ///< sent by someone else
    QString userDisplayName; ///< the sender
    QString message; ///< the text

    /// "<sender or You>: <text>" (see formattedChatMessage()).
    QString getFormattedMessage() const { return formattedChatMessage(isIncomingMessage, userDisplayName, message); }
};

/// A GIF message bubble; `dimensions` comes from the file identifier.
struct GifChatMessageRow {
    bool isIncomingMessage = false; ///< sent by someone else
    QString userDisplayName; ///< the sender
    QString message; ///< the caption
    QString fileID; ///< the GIF's file identifier, "<id>_<width>x<height>"
    std::optional<QUrl> imageUrl; ///< where the GIF is fetched from; absent when unusable
    QSizeF dimensions{240, 240}; ///< display size in points (gifDimensions())

    /// The row of a GIF message; `dimensions` is read from `fileID`.
    GifChatMessageRow(bool isIncomingMessage, const QString &userDisplayName, const QString &message,
                      const QString &fileID, const std::optional<QUrl> &imageUrl);

    /// "<sender or You>: <caption>" (see formattedChatMessage()).
    QString getFormattedMessage() const { return formattedChatMessage(isIncomingMessage, userDisplayName, message); }
};

/// What one chat entry shows: a joined/left line, a GIF bubble or a text bubble.
using ChatRow = std::variant<MetaMessageRow, GifChatMessageRow, TextMessageRow>;

/// The row an entry becomes. `currentUserGuestIDS` are every identifier the local user has had,
/// so a joined/left line about an earlier session of this user still reads "You".
ChatRow chatRow(const WatchPartyChatMessage &entry, const QStringList &currentUserGuestIDS);

} // namespace wp
