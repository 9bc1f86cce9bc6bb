#pragma once

#include "meeting/cv_chat.h"

#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

namespace wp {

/// One entry of the chat list, built from a meeting chat record; identified by `id` alone.
struct WatchPartyChatMessage {
    QString id; ///< the record's id
    CVChatMessage message; ///< the record it was built from
    bool isSystemMessage = false; ///< a joined/left line
    QString messageText; ///< the text or GIF caption; empty for system lines
    bool showOwnerData = true; ///< not read by the module
    QString userDisplayName; ///< the sender, or the user who joined or left
    QString addedOrRemovedUserID; ///< system lines: the guest id of the user who joined or left
    bool isUserLeftPartyMessage = false; ///< system lines: a left line rather than a joined line
    bool isIncomingMessage = false; ///< written by someone other than the local user
    bool isAttachmentMessage = false; ///< a GIF message
    std::optional<CVChatMessageAttachment> attachment; ///< the record's first attachment, if any

    /// An empty entry.
    WatchPartyChatMessage() = default;
    /// The entry for `record`; isIncomingMessage is left for the chat to set.
    explicit WatchPartyChatMessage(const CVChatMessage &record);

    /// Marks the entry as written by someone else (`isIncoming`) or by the local user.
    void setIncomingOutgoing(bool isIncoming) { isIncomingMessage = isIncoming; }

    /// Same id: one message, whatever else differs.
    bool operator==(const WatchPartyChatMessage &other) const { return id == other.id; }

private:
    void setSystemMessageText();
};

/// Whether `guestID` is the local user's: every id the user has had counts (one per party joined), so
/// a line written or a join made under an earlier id is still the user's own.
bool isLocalUserGuestID(const QString &guestID, const QStringList &localUserGuestIDs);

/// The chat's entry for `record`: incoming unless the local user wrote it (isLocalUserGuestID()).
WatchPartyChatMessage chatEntry(const CVChatMessage &record, const QStringList &localUserGuestIDs);

} // namespace wp

Q_DECLARE_METATYPE(wp::WatchPartyChatMessage)
