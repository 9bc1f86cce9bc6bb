#pragma once

#include "meeting/cv_chat.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace wp {

/// One entry of the chat list, built from a meeting chat record; identified by `id` alone.
struct WatchPartyChatMessage {
    QString id;
    CVChatMessage message;
    bool isSystemMessage = false;
    QString messageText;
    bool showOwnerData = true;
    QString userDisplayName;
    QString addedOrRemovedUserID;
    bool isUserLeftPartyMessage = false;
    bool isIncomingMessage = false;
    bool isAttachmentMessage = false;
    std::optional<CVChatMessageAttachment> attachment;

    WatchPartyChatMessage() = default;
    explicit WatchPartyChatMessage(const CVChatMessage &record);

    void setIncomingOutgoing(bool isIncoming) { isIncomingMessage = isIncoming; }

    bool operator==(const WatchPartyChatMessage &other) const { return id == other.id; }

private:
    void setSystemMessageText();
};

} // namespace wp

Q_DECLARE_METATYPE(wp::WatchPartyChatMessage)
