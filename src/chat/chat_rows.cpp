#include "chat_rows.h"

#include "chat/tenor_gif.h"

#include <algorithm>
#include <cmath>

namespace wp {

namespace {

// A side read from a peer's identifier: plain decimal digits (an optional "+" allowed), otherwise
// 220. Values too long for an int are as good as "very large": the fit below brings them down.
qint64 parsedSide(const QString &text)
{
    QStringView digits(text);
    if (digits.startsWith(QLatin1Char('+')))
        digits = digits.mid(1);
    if (digits.isEmpty())
        return 220;
    for (QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 220;
    }
    if (digits.size() > 9)
        return 1'000'000'000;
    return digits.toLongLong();
}

} // namespace

QString formattedChatMessage(bool isIncomingMessage, const QString &userDisplayName, const QString &message)
{
    const QString sender = isIncomingMessage ? userDisplayName : QStringLiteral("You");
    return sender + QStringLiteral(": ") + message;
}

QSizeF gifDimensions(const QString &fileID)
{
    const QStringList pieces = fileID.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (pieces.isEmpty())
        return {240, 240};
    const QStringList parts = pieces.last().split(QLatin1Char('x'), Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return {240, 240};
    double width = double(parsedSide(parts[0]));
    double height = double(parsedSide(parts[1]));
    const double longest = std::max(width, height);
    if (longest > kMaxChatGifSide) {
        const double scale = kMaxChatGifSide / longest;
        width = std::round(width * scale);
        height = std::round(height * scale);
    }
    return {width + 20, height + 20};
}

QString MetaMessageRow::getUserDisplayName(const ChatTexts &strings) const
{
    if (!isCurrentUser)
        return userDisplayName;
    // The configured label is empty by default: the line would lose its subject.
    return strings.youLabel.isEmpty() ? QStringLiteral("You") : strings.youLabel;
}

QString MetaMessageRow::getSecondaryText(const ChatTexts &strings) const
{
    if (isUserLeftPartyMessage)
        return isCurrentUser ? strings.youLeftPartyLabel : strings.userLeftPartyLabel;
    return isCurrentUser ? strings.youJoinPartyLabel : strings.userJoinPartyLabel;
}

GifChatMessageRow::GifChatMessageRow(bool isIncomingMessage, const QString &userDisplayName, const QString &message,
                                     const QString &fileID, const std::optional<QUrl> &imageUrl)
    : isIncomingMessage(isIncomingMessage),
      userDisplayName(userDisplayName),
      message(message),
      fileID(fileID),
      imageUrl(imageUrl),
      dimensions(gifDimensions(fileID))
{
}

ChatRow chatRow(const WatchPartyChatMessage &entry, const QStringList &currentUserGuestIDS)
{
    if (entry.isSystemMessage) {
        return MetaMessageRow{isLocalUserGuestID(entry.addedOrRemovedUserID, currentUserGuestIDS), entry.userDisplayName,
                              entry.isUserLeftPartyMessage};
    }
    if (entry.isAttachmentMessage) {
        const QString fileID = entry.attachment ? entry.attachment->fileId : entry.id;
        const std::optional<QUrl> url = urlFromText(entry.attachment ? entry.attachment->documentUrl : QString());
        return GifChatMessageRow(entry.isIncomingMessage, entry.userDisplayName, entry.messageText, fileID, url);
    }
    return TextMessageRow{entry.isIncomingMessage, entry.userDisplayName, entry.messageText};
}

} // namespace wp
