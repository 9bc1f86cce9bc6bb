#pragma once

#include "meeting/cv_meeting.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

/// The party's participants for the screens, one row per participant in the meeting's order. It is the
/// roster's storage: a join is one inserted row, a leave one removed row, and a change of a participant's
/// microphone, camera, name or loudest flag one `dataChanged` on that row with only the changed roles.
///
/// Roles:
///   participantId  text     the participant's id
///   displayName    text     the name as the meeting reports it
///   initials       text     avatar letters of displayName
///   audioMuted     bool     the microphone is off
///   videoMuted     bool     the camera is off
///   loudest        bool     the meeting marks this participant as the loudest speaker
///   isLocal        bool     the row is the local user
///   streamView     QObject  what shows the participant's picture; null while there is none
///   user           CVMeetingUser  the participant itself
class ParticipantModel : public QAbstractListModel
{
    Q_OBJECT
    /// The number of rows.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    /// The roles of the rows, as listed above (QML names in roleNames()).
    enum Role {
        ParticipantIdRole = Qt::UserRole + 1,
        DisplayNameRole,
        InitialsRole,
        AudioMutedRole,
        VideoMutedRole,
        LoudestRole,
        IsLocalRole,
        StreamViewRole,
        UserRole,
    };
    Q_ENUM(Role)

    /// An empty list.
    explicit ParticipantModel(QObject *parent = nullptr);

    /// The list last assigned, exactly as given.
    const QList<CVMeetingUserRef> &participants() const { return m_participants; }
    /// Takes the meeting's list: rows of participants that left are removed, newcomers inserted where the
    /// meeting lists them, and changed rows announced role by role. Only a reordering of the participants
    /// that stay resets the model. Null entries and repeated ids do not get a row.
    void setParticipants(const QList<CVMeetingUserRef> &participants);
    /// The participants that have a row, in row order.
    QList<CVMeetingUserRef> rowUsers() const;
    /// The id of the local user, for the isLocal role.
    void setLocalUserId(const QString &id);

    /// The list model's interface: one row per participant, the roles above.
    ///@{
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    ///@}

signals:
    /// The number of rows changed.
    void countChanged();

private:
    /// What a row shows, copied when the list is assigned: participants are shared and change in place,
    /// so only a copy tells which roles an event changed.
    struct Row {
        CVMeetingUserRef user;
        QString id;
        QString displayName;
        bool audioMuted = false;
        bool videoMuted = false;
        bool loudest = false;
        QPointer<QObject> streamView;

        static Row of(const CVMeetingUserRef &user);
    };
    static QList<int> changedRoles(const Row &before, const Row &after);

    QList<CVMeetingUserRef> m_participants;
    QList<Row> m_rows;
    QString m_localUserId;
};

} // namespace wp
