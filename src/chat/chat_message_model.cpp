#include "chat_message_model.h"

#include "platform/text_utilities.h"

namespace wp {

namespace {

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

void ChatMessageModel::append(const WatchPartyChatMessage &entry)
{
    const int row = int(m_entries.size());
    beginInsertRows({}, row, row);
    m_entries.append(entry);
    m_ids.insert(entry.id);
    endInsertRows();
    emit countChanged();
}

void ChatMessageModel::replaceAll(const QList<WatchPartyChatMessage> &entries)
{
    const qsizetype before = m_entries.size();
    beginResetModel();
    m_entries = entries;
    m_ids.clear();
    m_ids.reserve(entries.size());
    for (const WatchPartyChatMessage &entry : entries)
        m_ids.insert(entry.id);
    endResetModel();
    if (m_entries.size() != before)
        emit countChanged();
}

void ChatMessageModel::setCurrentUserGuestIDS(const QStringList &ids)
{
    if (ids == m_currentUserGuestIDS)
        return;
    m_currentUserGuestIDS = ids;
    refreshSystemRows();
}

void ChatMessageModel::setTexts(const ChatTexts &texts)
{
    if (texts == m_texts)
        return;
    m_texts = texts;
    refreshSystemRows();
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
    const ChatTexts &strings = m_texts;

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

    const ChatRow row = chatRow(entry, m_currentUserGuestIDS);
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
