#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace wp {

/// A user named by a chat record (joined/left entries).
struct CVChatUser {
    std::optional<QString> userId; ///< the user's guest identifier
    std::optional<QString> name; ///< the display name
};

/// A file attached to a chat message.
struct CVChatMessageAttachment {
    QString fileId; ///< for a GIF: "<GIF id>_<width>x<height>"
    QString fileName; ///< for a GIF: the GIF id
    QString fileSize; ///< in bytes, as text
    QString documentUrl; ///< where the file can be fetched; may be empty
};

/// One message of a chat thread.
struct CVChatMessage {
    QString id; ///< identifies the message; one seen twice is shown once
    QString threadId; ///< the thread it belongs to
    QString creatorId; ///< guest identifier of the sender
    std::optional<QString> ownerFullName; ///< the sender's display name, when the client knows it
    QString messageText; ///< the text, or the caption of an attachment
    bool isSystemMessage = false; ///< a joined/left record (see addedUsers, removedUsers)
    bool isAttachmentMessage = false; ///< carries `attachments` (a GIF)
    std::optional<QList<CVChatMessageAttachment>> attachments; ///< the attached files
    std::optional<QList<CVChatUser>> addedUsers; ///< system messages: who joined
    std::optional<QList<CVChatUser>> removedUsers; ///< system messages: who left
    QDateTime createdAt; ///< when it was sent

    /// The sender's display name, when the client knows it.
    std::optional<QString> getOwnerFullName() const { return ownerFullName; }
};

/// A chat thread of the meeting; a party has one, its main thread.
struct CVChatThread {
    QString id; ///< what getChatThreadMessages() takes
    QString name; ///< not shown by the module
};

/// The history of one thread, oldest first.
struct CVThreadChatMessages {
    QString threadId; ///< the thread asked for
    std::optional<QList<CVChatMessage>> messages; ///< absent or empty when there are none
};

} // namespace wp
