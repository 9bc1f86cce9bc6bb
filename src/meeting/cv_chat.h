#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace wp {

/// A user named by a chat record (joined/left entries).
struct CVChatUser {
    std::optional<QString> userId;
    std::optional<QString> name;
};

/// A file attached to a chat message.
struct CVChatMessageAttachment {
    QString fileId;
    QString fileName;
    QString fileSize;
    QString documentUrl;
};

/// One message of a chat thread.
struct CVChatMessage {
    QString id;
    QString threadId;
    QString creatorId; ///< guest identifier of the sender
    std::optional<QString> ownerFullName;
    QString messageText;
    bool isSystemMessage = false;
    bool isAttachmentMessage = false;
    std::optional<QList<CVChatMessageAttachment>> attachments;
    std::optional<QList<CVChatUser>> addedUsers;
    std::optional<QList<CVChatUser>> removedUsers;
    QDateTime createdAt;

    std::optional<QString> getOwnerFullName() const { return ownerFullName; }
};

struct CVChatThread {
    QString id;
    QString name;
};

struct CVThreadChatMessages {
    QString threadId;
    std::optional<QList<CVChatMessage>> messages;
};

} // namespace wp
