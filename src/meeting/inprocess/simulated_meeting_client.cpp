#include "simulated_meeting.h"

#include "meeting/client_configuration.h"
#include "platform/log.h"
#include "platform/main_thread.h"

#include <QUuid>

namespace wp {
namespace {

const QString kArea = QStringLiteral("SimulatedMeeting");
const QString kMainThreadName = QStringLiteral("Main");
// Microphone samples run from 0 to 100; below this the local user counts as silent.
constexpr int kSpeakingThreshold = 20;

void log(const QString &message)
{
    logLine(kArea, message);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

/// A positive whole number given as a number (texts and Booleans do not count), at most a million.
std::optional<int> positiveInteger(const QVariant &value)
{
    const std::optional<int> number = readInteger(value);
    if (!number || *number < 1 || *number > 1'000'000)
        return std::nullopt;
    return number;
}


} // namespace

SimulatedMeetingClient::SimulatedMeetingClient(QObject *parent) : CVClient(parent) {}

SimulatedMeetingClient::~SimulatedMeetingClient()
{
    // Gone without leaving: for the others this is a lost connection.
    if (!m_roomId.isEmpty())
        SimulatedMeeting::instance().leave(this, m_roomId, CVUserLeftReason::connectionLost);
}

void SimulatedMeetingClient::setParameters(const QVariantMap &params)
{
    for (auto it = params.begin(); it != params.end(); ++it)
        m_params.insert(it.key(), it.value());
    if (params.value(rawValue(CVClientConstants::getConfigOnLoad)).toBool())
        announceConfiguration();
}

CVApiServer SimulatedMeetingClient::getServerEnvironment() const
{
    return apiServerFromParameters(m_params);
}

void SimulatedMeetingClient::joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                                         CVClientDelegate *delegate)
{
    if (!m_roomId.isEmpty()) {
        log(QStringLiteral("joinMeeting ignored: already in room %1").arg(quoted(m_roomId)));
        return;
    }
    routeEventsTo(delegate);

    int limit = kDefaultParticipantLimit;
    const QVariant limitValue = m_params.value(rawValue(CVClientConstants::maxParticipantsLimit));
    if (limitValue.isValid()) {
        if (const auto given = positiveInteger(limitValue))
            limit = *given;
        else
            log(QStringLiteral("Participant limit parameter is not a positive integer; using %1").arg(limit));
    }

    SimulatedParticipant joined;
    if (const auto error = SimulatedMeeting::instance().admit(this, data, config, limit, joined))
        queueJoinFailed(*error);
}

void SimulatedMeetingClient::leaveMeeting(CVUserLeftReason reason)
{
    if (!requireMeeting(QStringLiteral("leaveMeeting")))
        return;
    const QString roomId = m_roomId;
    m_roomId.clear();
    m_localId.clear();
    m_threadId.clear();
    m_audioSubscriptions.clear();
    m_videoSubscriptions.clear();
    SimulatedMeeting::instance().leave(this, roomId, reason);
    queueLocalLeft(reason);
}


void SimulatedMeetingClient::muteLocalAudio(bool isMute)
{
    withOwnParticipant(QStringLiteral("muteLocalAudio"), [isMute](SimulatedMeeting &meeting, auto &room, auto &me) {
        meeting.applyMic(room, me, isMute);
    });
}

void SimulatedMeetingClient::muteLocalVideo(bool isMute)
{
    withOwnParticipant(QStringLiteral("muteLocalVideo"), [isMute](SimulatedMeeting &meeting, auto &room, auto &me) {
        meeting.applyCamera(room, me, isMute);
    });
}

void SimulatedMeetingClient::switchCamera()
{
    withOwnParticipant(QStringLiteral("switchCamera"), [](SimulatedMeeting &meeting, auto &room, auto &me) {
        meeting.switchCamera(room, me);
    });
}

void SimulatedMeetingClient::setRemoteUsersPlaybackVolumeLevel(float newLevel)
{
    if (!requireMeeting(QStringLiteral("setRemoteUsersPlaybackVolumeLevel")))
        return;
    if (!std::isfinite(newLevel)) {
        log(QStringLiteral("setRemoteUsersPlaybackVolumeLevel ignored: level is not a number"));
        return;
    }
    if (newLevel < 0.0f || newLevel > 1.0f) {
        const float clamped = std::clamp(newLevel, 0.0f, 1.0f);
        log(QStringLiteral("setRemoteUsersPlaybackVolumeLevel: level %1 outside 0 to 1, applied as %2")
                .arg(double(newLevel))
                .arg(double(clamped)));
        newLevel = clamped;
    }
    m_playbackVolume = newLevel;
}

void SimulatedMeetingClient::subscribe(const QString &operation, const QString &uid, QSet<QString> &subscriptions)
{
    if (!requireMeeting(operation))
        return;
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    if (!room || uid == m_localId || !meeting.participant(*room, uid)) {
        log(QStringLiteral("%1 ignored: %2 is not a remote participant").arg(operation, quoted(uid)));
        return;
    }
    subscriptions.insert(uid);
}

void SimulatedMeetingClient::subscribeParticipantAudio(const QString &uid)
{
    subscribe(QStringLiteral("subscribeParticipantAudio"), uid, m_audioSubscriptions);
}

void SimulatedMeetingClient::subscribeParticipantVideo(const QString &uid)
{
    subscribe(QStringLiteral("subscribeParticipantVideo"), uid, m_videoSubscriptions);
}

void SimulatedMeetingClient::sendReactionType(const QString &type)
{
    withOwnParticipant(QStringLiteral("sendReactionType"), [&type](SimulatedMeeting &meeting, auto &room, auto &me) {
        meeting.postReaction(room, me, type);
    });
}

void SimulatedMeetingClient::sendPlaybackMessage(const PartyPlaybackMessage &message, const QString &toUserId)
{
    withOwnParticipant(QStringLiteral("sendPlaybackMessage"), [&message, &toUserId](SimulatedMeeting &meeting, auto &room, auto &me) {
        meeting.postPlayback(room, me, message, toUserId);
    });
}

void SimulatedMeetingClient::getMainChatThread(ThreadCompletion completion)
{
    if (!completion)
        return;
    if (!requireMeeting(QStringLiteral("getMainChatThread"))) {
        dispatchToMain(this, [completion] {
            completion(std::nullopt, CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
        });
        return;
    }
    const CVChatThread thread{m_threadId, kMainThreadName};
    dispatchToMain(this, [completion, thread] { completion(thread, std::nullopt); });
}

void SimulatedMeetingClient::getChatThreadMessages(const QString &threadId, MessagesCompletion completion)
{
    if (!completion)
        return;
    if (!requireMeeting(QStringLiteral("getChatThreadMessages"))) {
        dispatchToMain(this, [completion] {
            completion(std::nullopt, CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
        });
        return;
    }
    if (threadId != m_threadId) {
        log(QStringLiteral("getChatThreadMessages: unknown chat thread %1").arg(quoted(threadId)));
        dispatchToMain(this, [completion] {
            completion(std::nullopt, CVApiRequestError(QStringLiteral("Unknown chat thread"), kUnknownThreadErrorCode));
        });
        return;
    }
    const CVThreadChatMessages history{m_threadId, SimulatedMeeting::instance().chatHistory(m_roomId)};
    dispatchToMain(this, [completion, history] { completion(history, std::nullopt); });
}

void SimulatedMeetingClient::sendChatTextMessage(const QString &message, MessageCompletion completion)
{
    postChat(QStringLiteral("sendChatTextMessage"), message, std::nullopt, std::move(completion));
}

void SimulatedMeetingClient::sendAttachmentMessage(const QString &messageText, const QString &fileID,
                                                   const QString &fileName, const QString &fileSize,
                                                   const QString &fileURL, MessageCompletion completion)
{
    postChat(QStringLiteral("sendAttachmentMessage"), messageText,
             CVChatMessageAttachment{fileID, fileName, fileSize, fileURL}, std::move(completion));
}

void SimulatedMeetingClient::postChat(const QString &operation, const QString &text,
                                      const std::optional<CVChatMessageAttachment> &attachment,
                                      MessageCompletion completion)
{
    if (!requireMeeting(operation)) {
        if (completion)
            dispatchToMain(this, [completion] {
                completion(std::nullopt,
                           CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
            });
        return;
    }
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    auto *me = room ? meeting.participant(*room, m_localId) : nullptr;
    if (!me)
        return;
    const CVChatMessage sent = meeting.postChat(*room, *me, text, attachment);
    if (completion)
        dispatchToMain(this, [completion, sent] { completion(sent, std::nullopt); });
}

bool SimulatedMeetingClient::requireMeeting(const QString &operation) const
{
    if (!m_roomId.isEmpty())
        return true;
    log(QStringLiteral("%1 ignored: not joined to a meeting").arg(operation));
    return false;
}

template<typename Apply>
void SimulatedMeetingClient::withOwnParticipant(const QString &operation, Apply apply)
{
    if (!requireMeeting(operation))
        return;
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    if (auto *me = room ? meeting.participant(*room, m_localId) : nullptr)
        apply(meeting, *room, *me);
}



CVMeeting SimulatedMeetingClient::meeting() const
{
    return CVMeeting{m_viewRoomId, m_users, m_local};
}

CVMeetingUserRef SimulatedMeetingClient::user(const QString &id) const
{
    for (const CVMeetingUserRef &u : m_users)
        if (u->id() == id)
            return u;
    return {};
}

CVMeetingUserRef SimulatedMeetingClient::makeUser(const SimulatedParticipant &p) const
{
    auto user = CVMeetingUserRef::create(p.id, p.displayName, p.guestId);
    user->setAudioMuted(p.micMuted);
    user->setVideoMuted(p.cameraOff);
    user->setStreamView(p.cameraOff ? nullptr : p.video.data());
    return user;
}

void SimulatedMeetingClient::announceConfiguration()
{
    announceMeetingConfiguration(this, m_params);
}

void SimulatedMeetingClient::queueJoinFailed(const CVMeetingJoinError &error)
{
    dispatchToMain(this, [this, error] {
        emit didLocalUserFailedToJoinMeeting(error);
    });
}

void SimulatedMeetingClient::queueLocalJoined(const QString &roomId, const QList<SimulatedParticipant> &present,
                                              const QString &localId, const QString &loudestId,
                                              bool networkConnected)
{
    dispatchToMain(this, [this, roomId, present, localId, loudestId] {
        m_viewRoomId = roomId;
        m_users.clear();
        m_local.reset();
        for (const SimulatedParticipant &p : present) {
            CVMeetingUserRef u = makeUser(p);
            u->setLoudest(p.id == loudestId);
            m_users.append(u);
            if (p.id == localId)
                m_local = u;
        }
        emit didLocalUserJoinedMeeting(meeting(), m_local);
    });
    // Those already present are reported like newcomers, so that the receiver subscribes to them.
    for (const SimulatedParticipant &p : present) {
        if (p.id == localId)
            continue;
        const QString id = p.id;
        dispatchToMain(this, [this, id] {
            const CVMeetingUserRef u = user(id);
            if (!u)
                return;
            emit didRemoteUserJoinedMeeting(meeting(), u);
        });
    }
    if (!networkConnected)
        queueNetwork(false);
}

void SimulatedMeetingClient::queueRemoteJoined(const SimulatedParticipant &p)
{
    dispatchToMain(this, [this, p] {
        if (m_viewRoomId.isEmpty())
            return;
        const CVMeetingUserRef u = makeUser(p);
        m_users.append(u);
        emit didRemoteUserJoinedMeeting(meeting(), u);
    });
}

void SimulatedMeetingClient::queueRemoteLeft(const QString &id, CVUserLeftReason reason)
{
    dispatchToMain(this, [this, id, reason] {
        const CVMeetingUserRef u = user(id);
        if (!u)
            return;
        m_users.removeAll(u);
        emit didRemoteUserLeftMeeting(meeting(), u, reason);
    });
}

void SimulatedMeetingClient::queueLocalLeft(CVUserLeftReason reason)
{
    dispatchToMain(this, [this, reason] {
        const CVMeeting last = meeting();
        m_viewRoomId.clear();
        m_users.clear();
        emit didLocalUserLeftMeeting(last, reason);
    });
}

void SimulatedMeetingClient::queueMicStatus(const QString &id, bool muted)
{
    dispatchToMain(this, [this, id, muted] {
        const CVMeetingUserRef u = user(id);
        if (!u)
            return;
        u->setAudioMuted(muted);
        if (u == m_local)
            emit didLocalUserMicStatusUpdated(meeting(), muted);
        else
            emit didRemoteUserMicStatusUpdated(meeting(), u, muted);
    });
}

void SimulatedMeetingClient::queueCameraStatus(const QString &id, bool off, const QPointer<VideoFrameSource> &video)
{
    dispatchToMain(this, [this, id, off, video] {
        const CVMeetingUserRef u = user(id);
        if (!u)
            return;
        // Null when the camera went off again before this arrived; that later event follows.
        u->setStreamView(off ? nullptr : video.data());
        u->setVideoMuted(off);
        if (u == m_local)
            emit didLocalUserVideoStatusUpdated(meeting(), off);
        else
            emit didRemoteUserVideoStatusUpdated(meeting(), u, off);
    });
}

void SimulatedMeetingClient::queueRefreshed(CVMeetingRefreshReason reason)
{
    dispatchToMain(this, [this, reason] {
        if (m_viewRoomId.isEmpty())
            return;
        emit didMeetingDataRefreshed(meeting(), reason);
    });
}

void SimulatedMeetingClient::queueLoudest(const QString &id)
{
    dispatchToMain(this, [this, id] {
        if (m_viewRoomId.isEmpty())
            return;
        for (const CVMeetingUserRef &u : std::as_const(m_users))
            u->setLoudest(!id.isEmpty() && u->id() == id);
        emit didLoudestSpeakerUpdated(meeting(), id.isEmpty() ? CVMeetingUserRef() : user(id));
    });
}

void SimulatedMeetingClient::queueSpeakerVolume(int volume)
{
    dispatchToMain(this, [this, volume] {
        if (m_viewRoomId.isEmpty())
            return;
        emit didLocalSpeakerVolumeChanges(meeting(), volume, volume > kSpeakingThreshold);
    });
}

void SimulatedMeetingClient::queueNetwork(bool connected)
{
    dispatchToMain(this, [this, connected] {
        if (m_viewRoomId.isEmpty())
            return;
        emit didNetworkConnectedStateUpdated(meeting(), connected);
    });
}

void SimulatedMeetingClient::queueReaction(const QString &fromId, const QString &type)
{
    dispatchToMain(this, [this, fromId, type] {
        const CVMeetingUserRef u = user(fromId);
        if (!u)
            return;
        emit didRecieveReaction(meeting(), u, type);
    });
}

void SimulatedMeetingClient::queuePlayback(const QString &fromId, const PartyPlaybackMessage &message, bool attested)
{
    dispatchToMain(this, [this, fromId, message, attested] {
        const CVMeetingUserRef u = user(fromId);
        if (!u)
            return;
        emit didReceivePlaybackMessage(meeting(), u, message, attested);
    });
}

void SimulatedMeetingClient::queueChatMessage(const CVChatMessage &message)
{
    dispatchToMain(this, [this, message] {
        if (m_viewRoomId.isEmpty())
            return;
        emit didRecieveNewChatMessage(message);
    });
}

void SimulatedMeetingClient::forgetRoom(CVUserLeftReason reason)
{
    m_roomId.clear();
    m_localId.clear();
    m_threadId.clear();
    m_audioSubscriptions.clear();
    m_videoSubscriptions.clear();
    queueLocalLeft(reason);
}

} // namespace wp
