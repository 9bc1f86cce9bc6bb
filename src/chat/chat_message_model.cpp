#include "chat_message_model.h"

#include "chat/chat_rows.h"
#include "chat/text_utilities.h"
#include "session/kt_watch_party_view_model.h"

namespace wp {

namespace {

// Same row as before: an entry is a snapshot of its record except for the incoming flag.
bool sameRow(const WatchPartyChatMessage &a, const WatchPartyChatMessage &b)
{
    return a.id == b.id && a.isIncomingMessage == b.isIncomingMessage;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

ChatMessageModel::ChatMessageModel(QObject *parent) : QAbstractListModel(parent)
{
}

void ChatMessageModel::setViewModel(KTWatchPartyViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    if (m_viewModel)
        disconnect(m_viewModel, nullptr, this, nullptr);
    m_viewModel = viewModel;
    if (m_viewModel) {
        connect(m_viewModel, &KTWatchPartyViewModel::chatMessagesChanged, this, &ChatMessageModel::syncEntries);
        connect(m_viewModel, &KTWatchPartyViewModel::sdkUIStringsChanged, this, &ChatMessageModel::refreshSystemRows);
        connect(m_viewModel, &KTWatchPartyViewModel::currentUserGuestIDSChanged, this,
                &ChatMessageModel::refreshSystemRows);
        connect(m_viewModel, &QObject::destroyed, this, [this] {
            beginResetModel();
            m_entries.clear();
            endResetModel();
        });
    }
    beginResetModel();
    m_entries = m_viewModel ? m_viewModel->chatMessages() : QList<WatchPartyChatMessage>{};
    endResetModel();
    emit viewModelChanged();
}

void ChatMessageModel::syncEntries()
{
    const QList<WatchPartyChatMessage> next = m_viewModel->chatMessages();
    const qsizetype old = m_entries.size();
    bool prefixKept = next.size() >= old;
    for (qsizetype i = 0; prefixKept && i < old; ++i)
        prefixKept = sameRow(m_entries[i], next[i]);

    if (!prefixKept) {
        beginResetModel();
        m_entries = next;
        endResetModel();
    } else if (next.size() > old) {
        beginInsertRows({}, int(old), int(next.size() - 1));
        m_entries = next;
        endInsertRows();
    } else {
        m_entries = next; // the same rows were assigned again
    }
}

void ChatMessageModel::refreshSystemRows()
{
    if (!m_entries.isEmpty())
        emit dataChanged(index(0), index(int(m_entries.size() - 1)),
                         {IsCurrentUserRole, SystemDisplayNameRole, SystemSecondaryTextRole});
}

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const WatchPartyChatMessage &entry = m_entries[index.row()];
    static const QStringList noGuestIDs;
    static const PartyStrings noStrings;
    const QStringList &guestIDs = m_viewModel ? m_viewModel->currentUserGuestIDS() : noGuestIDs;
    const PartyStrings &strings = m_viewModel ? m_viewModel->sdkUIStrings() : noStrings;

    switch (role) {
    case MessageIdRole:
        return entry.id;
    case IsIncomingMessageRole:
        return entry.isIncomingMessage;
    case UserDisplayNameRole:
        return entry.userDisplayName;
    case MessageTextRole:
        return entry.messageText;
    case InitialsRole:
        return initials(entry.userDisplayName);
    case IsUserLeftPartyMessageRole:
        return entry.isUserLeftPartyMessage;
    default:
        break;
    }

    const ChatRow row = chatRow(entry, guestIDs);
    return std::visit(
        Overloaded{
            [&](const MetaMessageRow &meta) -> QVariant {
                switch (role) {
                case KindRole:
                    return QVariant::fromValue(Kind::system);
                case IsCurrentUserRole:
                    return meta.isCurrentUser;
                case SystemDisplayNameRole:
                    return meta.getUserDisplayName(strings);
                case SystemSecondaryTextRole:
                    return meta.getSecondaryText(strings);
                case FormattedMessageRole:
                    return meta.text(strings);
                default:
                    return {};
                }
            },
            [&](const GifChatMessageRow &gif) -> QVariant {
                switch (role) {
                case KindRole:
                    return QVariant::fromValue(Kind::gif);
                case FormattedMessageRole:
                    return gif.getFormattedMessage();
                case FileIDRole:
                    return gif.fileID;
                case ImageUrlRole:
                    return gif.imageUrl ? gif.imageUrl->toString(QUrl::FullyEncoded) : QString();
                case GifWidthRole:
                    return gif.dimensions.width();
                case GifHeightRole:
                    return gif.dimensions.height();
                case IsCurrentUserRole:
                    return false;
                default:
                    return {};
                }
            },
            [&](const TextMessageRow &text) -> QVariant {
                switch (role) {
                case KindRole:
                    return QVariant::fromValue(Kind::text);
                case FormattedMessageRole:
                    return text.getFormattedMessage();
                case IsCurrentUserRole:
                    return false;
                default:
                    return {};
                }
            },
        },
        row);
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {
        {MessageIdRole, "messageId"},
        {KindRole, "kind"},
        {IsIncomingMessageRole, "isIncomingMessage"},
        {UserDisplayNameRole, "userDisplayName"},
        {MessageTextRole, "messageText"},
        {FormattedMessageRole, "formattedMessage"},
        {InitialsRole, "initials"},
        {FileIDRole, "fileID"},
        {ImageUrlRole, "imageUrl"},
        {GifWidthRole, "gifWidth"},
        {GifHeightRole, "gifHeight"},
        {IsCurrentUserRole, "isCurrentUser"},
        {IsUserLeftPartyMessageRole, "isUserLeftPartyMessage"},
        {SystemDisplayNameRole, "systemDisplayName"},
        {SystemSecondaryTextRole, "systemSecondaryText"},
    };
}

} // namespace wp
