#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace wp {

/// Sound of one participant as the meeting client reports it.
struct CVAudioTrack {
    bool isMuted = false; ///< the microphone is off
};

/// Picture of one participant; `streamView` delivers it (a `VideoFrameSource`, which a `VideoCanvas`
/// draws), absent while no picture comes.
struct CVVideoTrack {
    bool isMuted = false; ///< the camera is off
    QPointer<QObject> streamView; ///< the picture, while one comes
};

/// One participant of a meeting, shared between the meeting client and the view model.
class CVMeetingUser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Participants come from the meeting client")
    /// Unique in the meeting; stays the same while the participant is in it.
    Q_PROPERTY(QString id READ id NOTIFY changed)
    /// The name the participant joined with.
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    /// Speaks loudest in the meeting right now (at most one participant does).
    Q_PROPERTY(bool isLoudest READ isLoudest NOTIFY changed)
    /// The microphone is off.
    Q_PROPERTY(bool isAudioMuted READ isAudioMuted NOTIFY changed)
    /// The camera is off.
    Q_PROPERTY(bool isVideoMuted READ isVideoMuted NOTIFY changed)
    /// The participant's picture, a VideoFrameSource; null while none comes.
    Q_PROPERTY(QObject *streamView READ streamView NOTIFY changed)

public:
    /// A participant as the meeting client makes one; `guestId` is what getUserGuestID() returns.
    explicit CVMeetingUser(QString id = {}, QString displayName = {}, QString guestId = {});

    /// Unique in the meeting; stays the same while the participant is in it.
    QString id() const { return m_id; }
    /// The name the participant joined with.
    QString displayName() const { return m_displayName; }
    /// Speaks loudest in the meeting right now (at most one participant does).
    bool isLoudest() const { return m_isLoudest; }
    /// The sound or the picture of the participant, as the meeting client reports it.
    ///@{
    const CVAudioTrack &audioTrack() const { return m_audioTrack; }
    const CVVideoTrack &videoTrack() const { return m_videoTrack; }
    ///@}
    /// The microphone is off.
    bool isAudioMuted() const { return m_audioTrack.isMuted; }
    /// The camera is off.
    bool isVideoMuted() const { return m_videoTrack.isMuted; }
    /// The participant's picture, a VideoFrameSource; null while none comes.
    QObject *streamView() const { return m_videoTrack.streamView; }
    /// The guest identifier under which this participant writes chat messages.
    QString getUserGuestID() const { return m_guestId; }

    // Written by the meeting client only.
    /// Stores the value and emits changed() (setLoudest() only when the value differs).
    ///@{
    void setDisplayName(const QString &name);
    void setLoudest(bool loudest);
    void setAudioMuted(bool muted);
    void setVideoMuted(bool muted);
    void setStreamView(QObject *view);
    ///@}

signals:
    /// One of the participant's values changed, or its picture went away.
    void changed();

private:
    QString m_id;
    QString m_displayName;
    QString m_guestId;
    bool m_isLoudest = false;
    CVAudioTrack m_audioTrack;
    CVVideoTrack m_videoTrack;
};

/// A participant shared by the meeting client and the party.
using CVMeetingUserRef = QSharedPointer<CVMeetingUser>;

/// A snapshot of the meeting that comes with every event.
struct CVMeeting {
    QString meetingId; ///< the party identifier the meeting was joined with
    QList<CVMeetingUserRef> allParticipants; ///< local participant included, in the client's order
    CVMeetingUserRef localParticipant; ///< the local user; null in an event of a faulty client
};

} // namespace wp
