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
    bool isMuted = false;
};

/// Picture of one participant; `streamView` delivers it (a `VideoFrameSource`, which a `VideoCanvas`
/// draws), absent while no picture comes.
struct CVVideoTrack {
    bool isMuted = false;
    QPointer<QObject> streamView;
};

/// One participant of a meeting, shared between the meeting client and the view model.
class CVMeetingUser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Participants come from the meeting client")
    Q_PROPERTY(QString id READ id NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(bool isLoudest READ isLoudest NOTIFY changed)
    Q_PROPERTY(bool isAudioMuted READ isAudioMuted NOTIFY changed)
    Q_PROPERTY(bool isVideoMuted READ isVideoMuted NOTIFY changed)
    Q_PROPERTY(QObject *streamView READ streamView NOTIFY changed)

public:
    explicit CVMeetingUser(QString id = {}, QString displayName = {}, QString guestId = {});

    QString id() const { return m_id; }
    QString displayName() const { return m_displayName; }
    bool isLoudest() const { return m_isLoudest; }
    const CVAudioTrack &audioTrack() const { return m_audioTrack; }
    const CVVideoTrack &videoTrack() const { return m_videoTrack; }
    bool isAudioMuted() const { return m_audioTrack.isMuted; }
    bool isVideoMuted() const { return m_videoTrack.isMuted; }
    QObject *streamView() const { return m_videoTrack.streamView; }
    /// The guest identifier under which this participant writes chat messages.
    QString getUserGuestID() const { return m_guestId; }

    // Written by the meeting client only.
    void setDisplayName(const QString &name);
    void setLoudest(bool loudest);
    void setAudioMuted(bool muted);
    void setVideoMuted(bool muted);
    void setStreamView(QObject *view);

signals:
    void changed();

private:
    QString m_id;
    QString m_displayName;
    QString m_guestId;
    bool m_isLoudest = false;
    CVAudioTrack m_audioTrack;
    CVVideoTrack m_videoTrack;
};

using CVMeetingUserRef = QSharedPointer<CVMeetingUser>;

/// A snapshot of the meeting that comes with every event.
struct CVMeeting {
    QString meetingId;
    QList<CVMeetingUserRef> allParticipants; ///< local participant included, in the client's order
    CVMeetingUserRef localParticipant;
};

} // namespace wp
