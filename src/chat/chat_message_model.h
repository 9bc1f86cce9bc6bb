#pragma once

#include "chat/chat_rows.h"
#include "chat/watch_party_chat_message.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

/// The chat's entries, oldest first: the storage of the chat, not a copy. A live message is one
/// inserted row (the view keeps its scroll position and delegates); a history load is one reset.
///
/// Roles:
///   messageId               text  the entry's id
///   kind                    Kind  system (joined/left line), gif, or text
///   isIncomingMessage       bool  sent by someone else
///   userDisplayName         text  sender, or the user who joined/left
///   messageText             text  the text or GIF caption (empty for system lines)
///   formattedMessage        text  text and GIF rows: "<sender or You>: <message>"; system rows: the whole line
///   initials                text  avatar letters of userDisplayName
///   fileID                  text  GIF rows: cache identifier of the GIF
///   imageUrl                text  GIF rows: download address, empty when there is none
///   gifWidth, gifHeight     real  GIF rows: display size in points
///   isCurrentUser           bool  system rows: the line is about the local user (any earlier id too)
///   isUserLeftPartyMessage  bool  system rows: a left line rather than a joined line
///   systemDisplayName       text  system rows: the name part ("You" label for the local user)
///   systemSecondaryText     text  system rows: the configured joined/left text
class ChatMessageModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum class Kind { system, gif, text };
    Q_ENUM(Kind)

    enum Role {
        MessageIdRole = Qt::UserRole + 1,
        KindRole,
        IsIncomingMessageRole,
        UserDisplayNameRole,
        MessageTextRole,
        FormattedMessageRole,
        InitialsRole,
        FileIDRole,
        ImageUrlRole,
        GifWidthRole,
        GifHeightRole,
        IsCurrentUserRole,
        IsUserLeftPartyMessageRole,
        SystemDisplayNameRole,
        SystemSecondaryTextRole,
    };
    Q_ENUM(Role)

    explicit ChatMessageModel(QObject *parent = nullptr);

    const QList<WatchPartyChatMessage> &entries() const { return m_entries; }
    bool containsMessage(const QString &id) const { return m_ids.contains(id); }
    /// One inserted row at the end.
    void append(const WatchPartyChatMessage &entry);
    /// The whole list replaced: one reset.
    void replaceAll(const QList<WatchPartyChatMessage> &entries);

    /// Every identifier the local user has had, so joined/left lines about them read "You".
    void setCurrentUserGuestIDS(const QStringList &ids);
    void setTexts(const ChatTexts &texts);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    void refreshSystemRows();

    QList<WatchPartyChatMessage> m_entries;
    QSet<QString> m_ids;
    QStringList m_currentUserGuestIDS;
    ChatTexts m_texts;
};

} // namespace wp
