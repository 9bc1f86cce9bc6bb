/*
 * Turns each newly assigned participant list into the smallest set of row changes a view can
 * follow. Every row is a snapshot, and comparing old and new snapshots by id drives the update:
 * departed rows go first, then the order of the remaining ones is checked, then newcomers are
 * inserted and changed rows announced. Later steps rely on the earlier ones and on ids being
 * unique among the rows. Reads are answered from the snapshots, except the local-user flag, which
 * is computed from a separately stored id.
 */
#include "participant_model.h"

#include "platform/log.h"
#include "platform/text_utilities.h"

#include <QSet>

namespace wp {

ParticipantModel::ParticipantModel(QObject *parent) : QAbstractListModel(parent)
{
}

ParticipantModel::Row ParticipantModel::Row::of(const CVMeetingUserRef &user)
{
    // The values follow the declaration order of Row's fields, so reordering either side means
    // reordering both. The user is dereferenced here, hence null entries must be filtered out
    // beforehand.
    return {user,
            user->id(),
            user->displayName(),
            user->audioTrack().isMuted,
            user->videoTrack().isMuted,
            user->isLoudest(),
            user->videoTrack().streamView};
}

// Expects two snapshots with the same id, which is why the id itself is not compared.
QList<int> ParticipantModel::changedRoles(const Row &before, const Row &after)
{
    QList<int> roles;
    // Initials are derived from the name and are not stored, so both roles change together.
    if (before.displayName != after.displayName)
        roles << DisplayNameRole << InitialsRole;
    if (before.audioMuted != after.audioMuted)
        roles << AudioMutedRole;
    if (before.videoMuted != after.videoMuted)
        roles << VideoMutedRole;
    if (before.loudest != after.loudest)
        roles << LoudestRole;
    if (before.streamView != after.streamView)
        roles << StreamViewRole;
    // The same id can arrive with a different participant object.
    if (before.user != after.user)
        roles << UserRole;
    return roles;
}

void ParticipantModel::setParticipants(const QList<CVMeetingUserRef> &participants)
{
    m_participants = participants;

    // The rows the list asks for, in its order.
    QList<Row> next;
    next.reserve(participants.size());
    QSet<QString> nextIds;
    for (const CVMeetingUserRef &user : participants) {
        if (!user)
            continue;
        // The first entry with an id wins. Unique ids are what let the steps below match rows by
        // id alone.
        if (nextIds.contains(user->id())) {
            logLine(QStringLiteral("Roster"), QStringLiteral("Participant listed twice; one row kept"));
            continue;
        }
        nextIds.insert(user->id());
        next.append(Row::of(user));
    }
    // Taken before any removal, so one leave plus one join in the same update does not announce a
    // count change.
    const int countBefore = int(m_rows.size());

    // Leaves: remove rows whose participant is gone, from the end so rows keep their places.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row) {
        if (nextIds.contains(m_rows[row].id))
            continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }

    // The participants that stay must keep their order; a reordering is rare and resets the model.
    QList<QString> stayingInNextOrder;
    // Collects the surviving ids in the new order. With rows A, B, C and a new list C, A, D, B is
    // already removed, leaving A, C against C, A: a reordering, so the model resets.
    for (const Row &row : std::as_const(next)) {
        for (const Row &existing : std::as_const(m_rows)) {
            if (existing.id == row.id) {
                stayingInNextOrder.append(row.id);
                break;
            }
        }
    }
    bool sameOrder = stayingInNextOrder.size() == m_rows.size();
    for (int i = 0; sameOrder && i < m_rows.size(); ++i)
        sameOrder = m_rows[i].id == stayingInNextOrder[i];
    if (!sameOrder) {
        beginResetModel();
        m_rows = next;
        endResetModel();
        if (m_rows.size() != countBefore)
            emit countChanged();
        return;
    }

    // Joins become inserted rows; rows that stay announce only the roles that changed.
    for (int i = 0; i < next.size(); ++i) {
        // Rows before i already match the new list. With rows A, C and a new list A, B, C,
        // position 1 holds C, so B is inserted there and C, pushed to position 2, matches on the
        // next pass.
        if (i < m_rows.size() && m_rows[i].id == next[i].id) {
            const QList<int> roles = changedRoles(m_rows[i], next[i]);
            // Stored before the signal, since views read the new values back through data() while
            // handling it.
            m_rows[i] = next[i];
            if (!roles.isEmpty())
                emit dataChanged(index(i), index(i), roles);
            continue;
        }
        beginInsertRows({}, i, i);
        m_rows.insert(i, next[i]);
        endInsertRows();
    }
    if (m_rows.size() != countBefore)
        emit countChanged();
}

QList<CVMeetingUserRef> ParticipantModel::rowUsers() const
{
    QList<CVMeetingUserRef> users;
    users.reserve(m_rows.size());
    for (const Row &row : m_rows)
        users.append(row.user);
    return users;
}

void ParticipantModel::setLocalUserId(const QString &id)
{
    if (id == m_localUserId)
        return;
    const QString previous = m_localUserId;
    m_localUserId = id;
    // Two rows can be affected: the one that loses the local flag and the one that gains it.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].id == previous || m_rows[row].id == id)
            emit dataChanged(index(row), index(row), {IsLocalRole});
    }
}

int ParticipantModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children, so a valid parent reports zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ParticipantModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case ParticipantIdRole:
        return row.id;
    case DisplayNameRole:
        return row.displayName;
    case InitialsRole:
        return initials(row.displayName);
    case AudioMutedRole:
        return row.audioMuted;
    case VideoMutedRole:
        return row.videoMuted;
    case LoudestRole:
        return row.loudest;
    case IsLocalRole:
        // An empty local id means no row is local, even one whose own id is empty.
        return !m_localUserId.isEmpty() && row.id == m_localUserId;
    case StreamViewRole:
        // The guarded pointer turns null once the view object is destroyed, so a stale address is
        // not handed out.
        return QVariant::fromValue(row.streamView.data());
    case UserRole:
        return QVariant::fromValue(row.user.data());
    default:
        return {};
    }
}

QHash<int, QByteArray> ParticipantModel::roleNames() const
{
    // Delegates bind to these names, so renaming one breaks the QML that uses it.
    return {
        {ParticipantIdRole, "participantId"},
        {DisplayNameRole, "displayName"},
        {InitialsRole, "initials"},
        {AudioMutedRole, "audioMuted"},
        {VideoMutedRole, "videoMuted"},
        {LoudestRole, "loudest"},
        {IsLocalRole, "isLocal"},
        {StreamViewRole, "streamView"},
        {UserRole, "user"},
    };
}

} // namespace wp
