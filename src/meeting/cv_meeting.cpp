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
    m_videoTrack.streamView = view;
    emit changed();
}

} // namespace wp
