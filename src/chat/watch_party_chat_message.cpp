#include "watch_party_chat_message.h"

namespace wp {

WatchPartyChatMessage::WatchPartyChatMessage(const CVChatMessage &record) : id(record.id), message(record)
{
    isSystemMessage = record.isSystemMessage;
    isAttachmentMessage = record.isAttachmentMessage;
    if (record.attachments && !record.attachments->isEmpty())
        attachment = record.attachments->first();
    if (isSystemMessage) {
        setSystemMessageText();
    } else {
        userDisplayName = record.getOwnerFullName().value_or(QString());
        messageText = record.messageText;
    }
}

void WatchPartyChatMessage::setSystemMessageText()
{
    const QList<CVChatUser> added = message.addedUsers.value_or(QList<CVChatUser>{});
    const QList<CVChatUser> removed = message.removedUsers.value_or(QList<CVChatUser>{});
    const QList<CVChatUser> &source = added.isEmpty() ? removed : added;
    if (!source.isEmpty()) {
        addedOrRemovedUserID = source.first().userId.value_or(QString());
        userDisplayName = source.first().name.value_or(QString());
    }
    isUserLeftPartyMessage = added.isEmpty();
}

bool isLocalUserGuestID(const QString &guestID, const QStringList &localUserGuestIDs)
{
    return localUserGuestIDs.contains(guestID);
}

WatchPartyChatMessage chatEntry(const CVChatMessage &record, const QStringList &localUserGuestIDs)
{
    WatchPartyChatMessage entry(record);
    entry.setIncomingOutgoing(!isLocalUserGuestID(record.creatorId, localUserGuestIDs));
    return entry;
}

} // namespace wp
