#include "cv_meeting.h"

namespace wp {

CVMeetingUser::CVMeetingUser(QString id, QString displayName, QString guestId)
    : m_id(std::move(id)), m_displayName(std::move(displayName)), m_guestId(std::move(guestId))
{
}

void CVMeetingUser::setDisplayName(const QString &name)
{
    m_displayName = name;
    emit changed();
}

void CVMeetingUser::setLoudest(bool loudest)
{
    if (m_isLoudest == loudest)
        return;
    m_isLoudest = loudest;
    emit changed();
}

void CVMeetingUser::setAudioMuted(bool muted)
{
    m_audioTrack.isMuted = muted;
    emit changed();
}

void CVMeetingUser::setVideoMuted(bool muted)
{
    m_videoTrack.isMuted = muted;
    emit changed();
}

void CVMeetingUser::setStreamView(QObject *view)
{
    if (m_videoTrack.streamView)
        disconnect(m_videoTrack.streamView, &QObject::destroyed, this, nullptr);
    m_videoTrack.streamView = view;
    // A view deleted by the meeting client reads as none at once (bindings re-read it).
    if (view)
        connect(view, &QObject::destroyed, this, &CVMeetingUser::changed);
    emit changed();
}

} // namespace wp
