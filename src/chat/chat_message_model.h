#pragma once

#include "chat/chat_rows.h"
#include "chat/watch_party_chat_message.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

/// The chat's entries: a loaded history newest first, then the messages that arrived since, in arrival
/// order. The storage of the chat, not a copy: a live message is one inserted row (the view keeps its scroll
/// position and delegates); a history load is one reset.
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
    /// The number of rows.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    /// What a row shows: a joined/left line, a GIF message or a text message.
    enum class Kind { system, gif, text };
    Q_ENUM(Kind)

    /// The roles listed above, in that order.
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

    /// An empty chat.
    explicit ChatMessageModel(QObject *parent = nullptr);

    /// The entries, in row order.
    const QList<WatchPartyChatMessage> &entries() const { return m_entries; }
    /// Whether an entry with this id is in the list.
    bool containsMessage(const QString &id) const { return m_ids.contains(id); }
    /// One inserted row at the end.
    void append(const WatchPartyChatMessage &entry);
    /// The whole list replaced: one reset.
    void replaceAll(const QList<WatchPartyChatMessage> &entries);

    /// Every identifier the local user has had, so joined/left lines about them read "You" (their rows change).
    void setCurrentUserGuestIDS(const QStringList &ids);
    /// The configured joined/left texts; the system rows change with them.
    void setTexts(const ChatTexts &texts);

    /// List-model interface: one row per entry, with the roles listed above.
    ///@{
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    ///@}

signals:
    /// The number of rows changed.
    void countChanged();

private:
    void refreshSystemRows();

    QList<WatchPartyChatMessage> m_entries;
    QSet<QString> m_ids;
    QStringList m_currentUserGuestIDS;
    ChatTexts m_texts;
};

} // namespace wp
