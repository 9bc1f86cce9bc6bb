#pragma once

#include "meeting/cv_client.h"

namespace wp::test {

/// A meeting client that does nothing and never answers: what is measured or tested is the module's own
/// work. Override the calls a case needs answered.
class IdleClient : public CVClient
{
public:
    void setParameters(const QVariantMap &) override {}
    CVApiServer getServerEnvironment() const override { return CVApiServer(); }
    void joinMeeting(const CVJoinMeetingData &, const CVJoinMeetingConfig &, CVClientDelegate *) override {}
    void leaveMeeting(CVUserLeftReason) override {}
    void addChatDelegate(CVChatClientDelegate *, const QUuid &) override {}
    void muteLocalAudio(bool) override {}
    void muteLocalVideo(bool) override {}
    void switchCamera() override {}
    void setRemoteUsersPlaybackVolumeLevel(float) override {}
    void subscribeParticipantAudio(const QString &) override {}
    void subscribeParticipantVideo(const QString &) override {}
    void sendReactionType(const QString &) override {}
    void sendPlaybackMessage(const PartyPlaybackMessage &, const QString &) override {}
    void getMainChatThread(ThreadCompletion) override {}
    void getChatThreadMessages(const QString &, MessagesCompletion) override {}
    void sendChatTextMessage(const QString &, MessageCompletion) override {}
    void sendAttachmentMessage(const QString &, const QString &, const QString &, const QString &, const QString &,
                               MessageCompletion) override
    {
    }
};

} // namespace wp::test
