#pragma once

#include "chat/watch_party_chat_message.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

class KTWatchPartyViewModel;

Q_MOC_INCLUDE("session/kt_watch_party_view_model.h")

/// The chat list for the screens: one row per entry of the view model's `chatMessages`, in order.
/// Messages appended to the list become inserted rows (the view keeps its scroll position and
/// delegates); any other change of the list resets the model.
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
    QML_ELEMENT
    Q_PROPERTY(wp::KTWatchPartyViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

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

    KTWatchPartyViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(KTWatchPartyViewModel *viewModel);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void viewModelChanged();

private:
    void syncEntries();
    void refreshSystemRows();

    QPointer<KTWatchPartyViewModel> m_viewModel;
    QList<WatchPartyChatMessage> m_entries;
};

} // namespace wp
