#include "simulated_meeting.h"

#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/notification_center.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace wp {
namespace {

const QString kArea = QStringLiteral("SimulatedMeeting");
const QString kConfigNotification = QStringLiteral("cv_client_get_config_notification");
const QString kConfigFileParameter = QStringLiteral("cv_config_file");
const char kConfigFileEnvironment[] = "WP_MEETING_CONFIG_FILE";
const char kConfigDelayEnvironment[] = "WP_MEETING_CONFIG_DELAY_MS";
const QString kDefaultServerHost = QStringLiteral("127.0.0.1");
const QString kMainThreadName = QStringLiteral("Main");
// Microphone samples run from 0 to 100; below this the local user counts as silent.
constexpr int kSpeakingThreshold = 20;

void log(const QString &message)
{
    logLine(kArea, message);
}

QString newId(const QString &prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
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

/// A host with an optional port, and nothing else that could change the address built from it.
bool isPlainHost(const QString &text)
{
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty()
        && !url.hasQuery() && !url.hasFragment();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The registry

SimulatedMeeting &SimulatedMeeting::instance()
{
    // Never destroyed: clients released during exit still find it to leave their room.
    static SimulatedMeeting *meeting = new SimulatedMeeting;
    return *meeting;
}

void SimulatedMeeting::createRoom(const QString &id, const QString &pin, const QDateTime &expiresAt)
{
    if (id.isEmpty()) {
        log(QStringLiteral("createRoom ignored: empty room id"));
        return;
    }
    if (Room *existing = room(id)) {
        existing->pin = pin;
        existing->expiresAt = expiresAt;
        return;
    }
    Room created;
    created.id = id;
    created.pin = pin;
    created.expiresAt = expiresAt;
    created.threadId = newId(QStringLiteral("thread-"));
    m_rooms.insert(id, created);
    log(QStringLiteral("Room %1 created").arg(quoted(id)));
}

bool SimulatedMeeting::hasRoom(const QString &id) const
{
    return m_rooms.contains(id);
}

void SimulatedMeeting::removeRoom(const QString &id)
{
    Room *r = room(id);
    if (!r) {
        log(QStringLiteral("removeRoom ignored: unknown room %1").arg(quoted(id)));
        return;
    }
    for (const Participant &p : std::as_const(r->participants))
        if (p.client)
            p.client->forgetRoom(CVUserLeftReason::meetingEnded);
    m_rooms.remove(id);
    log(QStringLiteral("Room %1 removed").arg(quoted(id)));
}

void SimulatedMeeting::clear()
{
    const QStringList ids = m_rooms.keys();
    for (const QString &id : ids)
        removeRoom(id);
    m_nextJoinFailure.reset();
}

void SimulatedMeeting::failNextJoin(const CVMeetingJoinError &error)
{
    m_nextJoinFailure = error;
}

QString SimulatedMeeting::addRemoteParticipant(const QString &roomId, const QString &displayName)
{
    Room *r = roomForScript(roomId, QStringLiteral("addRemoteParticipant"));
    if (!r)
        return {};
    Participant p;
    p.info.id = newId(QStringLiteral("participant-"));
    p.info.displayName = displayName;
    p.info.guestId = newId(QStringLiteral("guest-"));
    addParticipant(*r, p);
    return p.info.id;
}

void SimulatedMeeting::removeRemoteParticipant(const QString &roomId, const QString &participantId)
{
    Room *r = roomForScript(roomId, QStringLiteral("removeRemoteParticipant"));
    Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("removeRemoteParticipant")) : nullptr;
    if (!p)
        return;
    if (SimulatedMeetingClient *client = p->client) {
        // A participant of a local client is removed as a host would remove it.
        client->forgetRoom(CVUserLeftReason::removedByHost);
        dropParticipant(*r, participantId, CVUserLeftReason::removedByHost);
        return;
    }
    dropParticipant(*r, participantId, CVUserLeftReason::leaveMeeting);
}

void SimulatedMeeting::setRemoteMicMuted(const QString &roomId, const QString &participantId, bool muted)
{
    Room *r = roomForScript(roomId, QStringLiteral("setRemoteMicMuted"));
    if (Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("setRemoteMicMuted")) : nullptr)
        applyMic(*r, *p, muted);
}

void SimulatedMeeting::setRemoteCameraOff(const QString &roomId, const QString &participantId, bool off)
{
    Room *r = roomForScript(roomId, QStringLiteral("setRemoteCameraOff"));
    if (Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("setRemoteCameraOff")) : nullptr)
        applyCamera(*r, *p, off);
}

void SimulatedMeeting::setLoudestSpeaker(const QString &roomId, const QString &participantId)
{
    Room *r = roomForScript(roomId, QStringLiteral("setLoudestSpeaker"));
    if (!r)
        return;
    if (!participantId.isEmpty() && !participantForScript(*r, participantId, QStringLiteral("setLoudestSpeaker")))
        return;
    r->loudestId = participantId;
    for (const Participant &p : std::as_const(r->participants))
        if (p.client)
            p.client->queueLoudest(participantId);
}

void SimulatedMeeting::sendRemoteChat(const QString &roomId, const QString &participantId, const QString &text)
{
    Room *r = roomForScript(roomId, QStringLiteral("sendRemoteChat"));
    if (Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("sendRemoteChat")) : nullptr)
        postChat(*r, *p, text, std::nullopt);
}

void SimulatedMeeting::sendRemoteAttachment(const QString &roomId, const QString &participantId,
                                            const QString &caption, const CVChatMessageAttachment &attachment)
{
    Room *r = roomForScript(roomId, QStringLiteral("sendRemoteAttachment"));
    if (Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("sendRemoteAttachment")) : nullptr)
        postChat(*r, *p, caption, attachment);
}

void SimulatedMeeting::sendRemoteReaction(const QString &roomId, const QString &participantId, const QString &type)
{
    Room *r = roomForScript(roomId, QStringLiteral("sendRemoteReaction"));
    if (Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("sendRemoteReaction")) : nullptr)
        postReaction(*r, *p, type);
}

void SimulatedMeeting::sendLocalSpeakerVolume(const QString &roomId, int volume)
{
    Room *r = roomForScript(roomId, QStringLiteral("sendLocalSpeakerVolume"));
    if (!r)
        return;
    if (volume < 0 || volume > 100) {
        const int clamped = std::clamp(volume, 0, 100);
        log(QStringLiteral("sendLocalSpeakerVolume: level %1 outside 0 to 100, sent as %2").arg(volume).arg(clamped));
        volume = clamped;
    }
    for (const Participant &p : std::as_const(r->participants))
        if (p.client)
            p.client->queueSpeakerVolume(volume);
}

void SimulatedMeeting::setNetworkConnected(const QString &roomId, bool connected)
{
    Room *r = roomForScript(roomId, QStringLiteral("setNetworkConnected"));
    if (!r)
        return;
    r->networkConnected = connected;
    for (const Participant &p : std::as_const(r->participants))
        if (p.client)
            p.client->queueNetwork(connected);
}

void SimulatedMeeting::announceConfiguration(const QVariantMap &configuration)
{
    dispatchToMain(this, [this, configuration] {
        NotificationCenter::defaultCenter().post(kConfigNotification, this, configuration);
    });
}

QList<SimulatedParticipant> SimulatedMeeting::participants(const QString &roomId) const
{
    QList<SimulatedParticipant> out;
    const auto it = m_rooms.constFind(roomId);
    if (it == m_rooms.cend())
        return out;
    for (const Participant &p : it->participants)
        out.append(p.info);
    return out;
}

QList<CVChatMessage> SimulatedMeeting::chatHistory(const QString &roomId) const
{
    const auto it = m_rooms.constFind(roomId);
    return it == m_rooms.cend() ? QList<CVChatMessage>() : it->messages;
}

SimulatedMeeting::Room *SimulatedMeeting::room(const QString &id)
{
    const auto it = m_rooms.find(id);
    return it == m_rooms.end() ? nullptr : &it.value();
}

SimulatedMeeting::Room *SimulatedMeeting::roomForScript(const QString &roomId, const QString &operation)
{
    Room *r = room(roomId);
    if (!r)
        log(QStringLiteral("%1 ignored: unknown room %2").arg(operation, quoted(roomId)));
    return r;
}

SimulatedMeeting::Participant *SimulatedMeeting::participant(Room &room, const QString &participantId)
{
    for (Participant &p : room.participants)
        if (p.info.id == participantId)
            return &p;
    return nullptr;
}

SimulatedMeeting::Participant *SimulatedMeeting::participantForScript(Room &room, const QString &participantId,
                                                                      const QString &operation)
{
    Participant *p = participant(room, participantId);
    if (!p)
        log(QStringLiteral("%1 ignored: no participant %2 in room %3")
                .arg(operation, quoted(participantId), quoted(room.id)));
    return p;
}

std::optional<CVMeetingJoinError> SimulatedMeeting::admit(SimulatedMeetingClient *client,
                                                          const CVJoinMeetingData &data,
                                                          const CVJoinMeetingConfig &config, int limit,
                                                          SimulatedParticipant &joined)
{
    using Kind = CVMeetingJoinError::Kind;
    if (m_nextJoinFailure) {
        const CVMeetingJoinError error = *m_nextJoinFailure;
        m_nextJoinFailure.reset();
        log(QStringLiteral("Join refused: failure requested by the script"));
        return error;
    }
    Room *r = room(data.meetingId);
    if (!r) {
        log(QStringLiteral("Join refused: unknown room %1").arg(quoted(data.meetingId)));
        return CVMeetingJoinError(Kind::invalidMeetingDetails);
    }
    if (r->pin != data.meetingPin) {
        log(QStringLiteral("Join refused: wrong PIN for room %1").arg(quoted(r->id)));
        return CVMeetingJoinError(Kind::invalidMeetingDetails);
    }
    if (r->expiresAt.isValid() && QDateTime::currentDateTimeUtc() >= r->expiresAt) {
        log(QStringLiteral("Join refused: room %1 has expired").arg(quoted(r->id)));
        return CVMeetingJoinError(Kind::meetingExpired);
    }
    if (r->participants.size() >= limit) {
        log(QStringLiteral("Join refused: room %1 is full (%2 participants)").arg(quoted(r->id)).arg(limit));
        return CVMeetingJoinError(Kind::maxParticipantsLimit);
    }

    Participant p;
    p.info.id = newId(QStringLiteral("participant-"));
    p.info.displayName = data.displayName;
    p.info.guestId = newId(QStringLiteral("guest-"));
    p.info.micMuted = !config.isInitialAudioOn;
    p.info.cameraOff = !config.isInitialVideoOn;
    p.info.isLocal = true;
    p.client = client;
    joined = p.info;
    client->m_roomId = r->id;
    client->m_localId = p.info.id;
    client->m_threadId = r->threadId;
    addParticipant(*r, p);

    QList<SimulatedParticipant> present;
    for (const Participant &each : std::as_const(r->participants))
        present.append(each.info);
    client->queueLocalJoined(r->id, present, p.info.id, r->loudestId, r->networkConnected);
    log(QStringLiteral("Participant %1 joined room %2").arg(quoted(p.info.id), quoted(r->id)));
    return std::nullopt;
}

void SimulatedMeeting::leave(SimulatedMeetingClient *client, const QString &roomId, CVUserLeftReason reason)
{
    Room *r = room(roomId);
    if (!r)
        return;
    for (const Participant &p : std::as_const(r->participants)) {
        if (p.client == client) {
            const QString id = p.info.id;
            dropParticipant(*r, id, reason);
            log(QStringLiteral("Participant %1 left room %2").arg(quoted(id), quoted(roomId)));
            return;
        }
    }
}

void SimulatedMeeting::applyMic(Room &room, Participant &who, bool muted)
{
    who.info.micMuted = muted;
    for (const Participant &p : std::as_const(room.participants))
        if (p.client)
            p.client->queueMicStatus(who.info.id, muted);
}

void SimulatedMeeting::applyCamera(Room &room, Participant &who, bool off)
{
    who.info.cameraOff = off;
    film(who, !off);
    for (const Participant &p : std::as_const(room.participants))
        if (p.client)
            p.client->queueCameraStatus(who.info.id, off, who.info.video);
}

void SimulatedMeeting::film(Participant &who, bool on)
{
    if (on && !who.camera)
        who.camera = std::make_shared<SyntheticCamera>(who.info.displayName);
    else if (!on)
        who.camera.reset(); // deletes the source: every tile showing it goes blank at once
    who.info.video = who.camera ? who.camera->source() : nullptr;
}

void SimulatedMeeting::switchCamera(Room &, Participant &who)
{
    // The others keep seeing the same stream; only the switching client hears back.
    if (who.client) {
        who.client->m_frontCamera = !who.client->m_frontCamera;
        who.client->queueRefreshed(CVMeetingRefreshReason::participantUpdated);
    }
}

CVChatMessage SimulatedMeeting::postChat(Room &room, const Participant &author, const QString &text,
                                         std::optional<CVChatMessageAttachment> attachment)
{
    CVChatMessage message;
    message.id = newId(QStringLiteral("message-"));
    message.threadId = room.threadId;
    message.creatorId = author.info.guestId;
    message.ownerFullName = author.info.displayName;
    message.messageText = text;
    message.createdAt = QDateTime::currentDateTimeUtc();
    if (attachment) {
        message.isAttachmentMessage = true;
        message.attachments = QList<CVChatMessageAttachment>{*attachment};
    }
    room.messages.append(message);
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != author.info.id)
            p.client->queueChatMessage(message);
    return message;
}

void SimulatedMeeting::postReaction(Room &room, const Participant &author, const QString &type)
{
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != author.info.id)
            p.client->queueReaction(author.info.id, type);
}

void SimulatedMeeting::addParticipant(Room &room, Participant participant)
{
    film(participant, !participant.info.cameraOff);
    room.participants.append(participant);
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != participant.info.id)
            p.client->queueRemoteJoined(participant.info);
    recordSystemMessage(room, participant.info, true);
}

void SimulatedMeeting::dropParticipant(Room &room, const QString &participantId, CVUserLeftReason reason)
{
    SimulatedParticipant gone;
    for (qsizetype i = 0; i < room.participants.size(); ++i) {
        if (room.participants.at(i).info.id == participantId) {
            gone = room.participants.takeAt(i).info;
            break;
        }
    }
    for (const Participant &p : std::as_const(room.participants))
        if (p.client)
            p.client->queueRemoteLeft(participantId, reason);
    if (room.loudestId == participantId) {
        room.loudestId.clear();
        for (const Participant &p : std::as_const(room.participants))
            if (p.client)
                p.client->queueLoudest(QString());
    }
    recordSystemMessage(room, gone, false);
}

void SimulatedMeeting::recordSystemMessage(Room &room, const SimulatedParticipant &who, bool joined)
{
    CVChatMessage message;
    message.id = newId(QStringLiteral("message-"));
    message.threadId = room.threadId;
    message.creatorId = who.guestId;
    message.isSystemMessage = true;
    const QList<CVChatUser> users{CVChatUser{who.guestId, who.displayName}};
    if (joined)
        message.addedUsers = users;
    else
        message.removedUsers = users;
    message.createdAt = QDateTime::currentDateTimeUtc();
    room.messages.append(message);
    // The newcomer reads its own entry from the history it loads after joining.
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != who.id)
            p.client->queueChatMessage(message);
}

// ---------------------------------------------------------------------------------------------
// The client

SimulatedMeetingClient::SimulatedMeetingClient(QObject *parent) : CVClient(parent) {}

SimulatedMeetingClient::~SimulatedMeetingClient()
{
    // Gone without leaving: for the others this is a lost connection.
    if (!m_roomId.isEmpty())
        SimulatedMeeting::instance().leave(this, m_roomId, CVUserLeftReason::connectionLost);
}

QVariantMap SimulatedMeetingClient::defaultConfiguration()
{
    // What the platform serves by default: every feature on, six reactions.
    PartyConfiguration configuration;
    configuration.termsConditionURL = QUrl(QStringLiteral("https://example.com/watch-party/terms"));
    configuration.isGifEnabled = true;
    configuration.mixpanelEventsEnabled = true;
    configuration.reactionsBaseUrl = QStringLiteral("qrc:/watchparty/reactions/");
    configuration.reactionsCount = 6;
    return configuration.toUserInfo();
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

CVApiServer apiServerFromParameters(const QVariantMap &params)
{
    const QVariant value = params.value(rawValue(CVClientConstants::apiServerHost));
    if (!value.isValid())
        return CVApiServer(kDefaultServerHost);
    const QString host = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!isPlainHost(host)) {
        log(QStringLiteral("Server host parameter is not a host with an optional port; using %1")
                .arg(kDefaultServerHost));
        return CVApiServer(kDefaultServerHost);
    }
    return CVApiServer(host);
}

void SimulatedMeetingClient::joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                                         CVClientDelegate *delegate)
{
    if (!delegate) {
        log(QStringLiteral("joinMeeting ignored: no delegate to report to"));
        return;
    }
    if (!m_roomId.isEmpty()) {
        log(QStringLiteral("joinMeeting ignored: already in room %1").arg(quoted(m_roomId)));
        return;
    }
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = !m_delegateObject.isNull();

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

void SimulatedMeetingClient::addChatDelegate(CVChatClientDelegate *delegate, const QUuid &identifier)
{
    if (!delegate) {
        log(QStringLiteral("addChatDelegate ignored: no delegate"));
        return;
    }
    ChatDelegate entry;
    entry.delegate = delegate;
    entry.object = dynamic_cast<QObject *>(delegate);
    entry.isObject = !entry.object.isNull();
    m_chatDelegates.insert(identifier, entry);
}

void SimulatedMeetingClient::muteLocalAudio(bool isMute)
{
    if (!requireMeeting(QStringLiteral("muteLocalAudio")))
        return;
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    if (auto *me = room ? meeting.participant(*room, m_localId) : nullptr)
        meeting.applyMic(*room, *me, isMute);
}

void SimulatedMeetingClient::muteLocalVideo(bool isMute)
{
    if (!requireMeeting(QStringLiteral("muteLocalVideo")))
        return;
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    if (auto *me = room ? meeting.participant(*room, m_localId) : nullptr)
        meeting.applyCamera(*room, *me, isMute);
}

void SimulatedMeetingClient::switchCamera()
{
    if (!requireMeeting(QStringLiteral("switchCamera")))
        return;
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    if (auto *me = room ? meeting.participant(*room, m_localId) : nullptr)
        meeting.switchCamera(*room, *me);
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
    if (!requireMeeting(QStringLiteral("sendReactionType")))
        return;
    auto &meeting = SimulatedMeeting::instance();
    auto *room = meeting.room(m_roomId);
    if (auto *me = room ? meeting.participant(*room, m_localId) : nullptr)
        meeting.postReaction(*room, *me, type);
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
    if (!requireMeeting(QStringLiteral("sendChatTextMessage"))) {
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
    const CVChatMessage sent = meeting.postChat(*room, *me, message, std::nullopt);
    if (completion)
        dispatchToMain(this, [completion, sent] { completion(sent, std::nullopt); });
}

void SimulatedMeetingClient::sendAttachmentMessage(const QString &messageText, const QString &fileID,
                                                   const QString &fileName, const QString &fileSize,
                                                   const QString &fileURL, MessageCompletion completion)
{
    if (!requireMeeting(QStringLiteral("sendAttachmentMessage"))) {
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
    const CVChatMessageAttachment attachment{fileID, fileName, fileSize, fileURL};
    const CVChatMessage sent = meeting.postChat(*room, *me, messageText, attachment);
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

CVClientDelegate *SimulatedMeetingClient::delegate() const
{
    if (m_delegateIsObject && m_delegateObject.isNull())
        return nullptr;
    return m_delegate;
}

QList<CVChatClientDelegate *> SimulatedMeetingClient::chatDelegates() const
{
    QList<CVChatClientDelegate *> out;
    for (const ChatDelegate &entry : m_chatDelegates)
        if (!entry.isObject || !entry.object.isNull())
            out.append(entry.delegate);
    return out;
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

std::optional<QVariantMap> meetingConfigurationFromJson(const QByteArray &bytes)
{
    if (bytes.size() > kMaxMeetingConfigBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

void SimulatedMeetingClient::announceConfiguration()
{
    announceMeetingConfiguration(this, m_params);
}

void announceMeetingConfiguration(QObject *client, const QVariantMap &params)
{
    // Like a fetch over the network, the announcement may take a while (WP_MEETING_CONFIG_DELAY_MS).
    QPointer<QObject> sender(client);
    auto announce = [sender, params] {
        if (!sender)
            return;
        QVariantMap configuration = SimulatedMeetingClient::defaultConfiguration();
        QString path = params.value(kConfigFileParameter).toString();
        if (path.isEmpty())
            path = qEnvironmentVariable(kConfigFileEnvironment);
        if (!path.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                log(QStringLiteral("Configuration file %1 cannot be read (%2); using the defaults")
                        .arg(quoted(path), file.errorString()));
            } else if (const auto parsed = meetingConfigurationFromJson(file.read(kMaxMeetingConfigBytes + 1))) {
                configuration = *parsed;
            } else {
                log(QStringLiteral("Configuration file %1 is not a JSON object of at most %2 bytes; using the defaults")
                        .arg(quoted(path))
                        .arg(kMaxMeetingConfigBytes));
            }
        }
        NotificationCenter::defaultCenter().post(kConfigNotification, sender, configuration);
    };
    bool ok = false;
    const int delayMs = qEnvironmentVariableIntValue(kConfigDelayEnvironment, &ok);
    if (ok && delayMs > 0)
        runAfter(std::chrono::milliseconds(std::min(delayMs, 10'000)), client, announce);
    else
        dispatchToMain(client, announce);
}

void SimulatedMeetingClient::queueJoinFailed(const CVMeetingJoinError &error)
{
    dispatchToMain(this, [this, error] {
        if (auto *d = delegate())
            d->didLocalUserFailedToJoinMeeting(error);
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
        if (auto *d = delegate())
            d->didLocalUserJoinedMeeting(meeting(), m_local);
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
            if (auto *d = delegate())
                d->didRemoteUserJoinedMeeting(meeting(), u);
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
        if (auto *d = delegate())
            d->didRemoteUserJoinedMeeting(meeting(), u);
    });
}

void SimulatedMeetingClient::queueRemoteLeft(const QString &id, CVUserLeftReason reason)
{
    dispatchToMain(this, [this, id, reason] {
        const CVMeetingUserRef u = user(id);
        if (!u)
            return;
        m_users.removeAll(u);
        if (auto *d = delegate())
            d->didRemoteUserLeftMeeting(meeting(), u, reason);
    });
}

void SimulatedMeetingClient::queueLocalLeft(CVUserLeftReason reason)
{
    dispatchToMain(this, [this, reason] {
        const CVMeeting last = meeting();
        m_viewRoomId.clear();
        m_users.clear();
        if (auto *d = delegate())
            d->didLocalUserLeftMeeting(last, reason);
    });
}

void SimulatedMeetingClient::queueMicStatus(const QString &id, bool muted)
{
    dispatchToMain(this, [this, id, muted] {
        const CVMeetingUserRef u = user(id);
        if (!u)
            return;
        u->setAudioMuted(muted);
        auto *d = delegate();
        if (!d)
            return;
        if (u == m_local)
            d->didLocalUserMicStatusUpdated(meeting(), muted);
        else
            d->didRemoteUserMicStatusUpdated(meeting(), u, muted);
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
        auto *d = delegate();
        if (!d)
            return;
        if (u == m_local)
            d->didLocalUserVideoStatusUpdated(meeting(), off);
        else
            d->didRemoteUserVideoStatusUpdated(meeting(), u, off);
    });
}

void SimulatedMeetingClient::queueRefreshed(CVMeetingRefreshReason reason)
{
    dispatchToMain(this, [this, reason] {
        if (m_viewRoomId.isEmpty())
            return;
        if (auto *d = delegate())
            d->didMeetingDataRefreshed(meeting(), reason);
    });
}

void SimulatedMeetingClient::queueLoudest(const QString &id)
{
    dispatchToMain(this, [this, id] {
        if (m_viewRoomId.isEmpty())
            return;
        for (const CVMeetingUserRef &u : std::as_const(m_users))
            u->setLoudest(!id.isEmpty() && u->id() == id);
        if (auto *d = delegate())
            d->didLoudestSpeakerUpdated(meeting(), id.isEmpty() ? CVMeetingUserRef() : user(id));
    });
}

void SimulatedMeetingClient::queueSpeakerVolume(int volume)
{
    dispatchToMain(this, [this, volume] {
        if (m_viewRoomId.isEmpty())
            return;
        if (auto *d = delegate())
            d->didLocalSpeakerVolumeChanges(meeting(), volume, volume > kSpeakingThreshold);
    });
}

void SimulatedMeetingClient::queueNetwork(bool connected)
{
    dispatchToMain(this, [this, connected] {
        if (m_viewRoomId.isEmpty())
            return;
        if (auto *d = delegate())
            d->didNetworkConnectedStateUpdated(meeting(), connected);
    });
}

void SimulatedMeetingClient::queueReaction(const QString &fromId, const QString &type)
{
    dispatchToMain(this, [this, fromId, type] {
        const CVMeetingUserRef u = user(fromId);
        if (!u)
            return;
        if (auto *d = delegate())
            d->didRecieveReaction(meeting(), u, type);
    });
}

void SimulatedMeetingClient::queueChatMessage(const CVChatMessage &message)
{
    dispatchToMain(this, [this, message] {
        if (m_viewRoomId.isEmpty())
            return;
        const QList<CVChatClientDelegate *> receivers = chatDelegates();
        for (CVChatClientDelegate *receiver : receivers)
            receiver->didRecieveNewChatMessage(message);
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
