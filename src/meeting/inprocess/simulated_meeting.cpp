/*
 * Keeps rooms in a hash by id and changes them on behalf of scripts and joined clients. Script
 * calls look up the room and participant, logging and giving up when either is unknown, then share
 * the same apply, post, add and drop helpers that serve the clients. A join passes through
 * `admit()`, which decides on the spot, fills in the client's membership and then lets
 * `addParticipant()` tell the others. Helpers change the room first and then queue an event on the
 * clients concerned, so what a client has reported can lag behind the registry. Pointers to rooms
 * and participants point into the containers, so they must not be kept across an insertion or
 * removal.
 */
#include "simulated_meeting.h"

#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/notification_center.h"

#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace wp {
namespace {

const QString kArea = QStringLiteral("SimulatedMeeting");
// Observers register under this exact text, so changing it here alone would cut them off from
// configuration announcements.
const QString kConfigNotification = QStringLiteral("cv_client_get_config_notification");

void log(const QString &message)
{
    logLine(kArea, message);
}

QString newId(const QString &prefix)
{
    // A UUID without braces has 36 characters, so "thread-" gives an id of 43. The prefix keeps
    // the kinds of id apart in logs and when they are compared.
    return prefix + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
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

namespace {
/// Whether `candidate` is the room's owner secret, compared in constant time.
bool ownsRoomWith(const QString &ownerSecret, const QString &candidate)
{
    // A room without an owner secret has no owner. Without the first test, an empty candidate
    // would match an empty secret and make every ordinary participant an owner.
    if (ownerSecret.isEmpty() || candidate.size() != ownerSecret.size())
        return false;
    // Collects the differing bits of all characters instead of stopping at the first mismatch. For
    // example 'a' (0x61) against 'c' (0x63) leaves 0x02 set, and later equal characters cannot
    // clear it.
    ushort difference = 0;
    for (qsizetype i = 0; i < ownerSecret.size(); ++i)
        difference |= ownerSecret.at(i).unicode() ^ candidate.at(i).unicode();
    return difference == 0;
}
} // namespace

bool SimulatedMeeting::ownsRoom(const Room &room, const QString &candidate)
{
    return ownsRoomWith(room.ownerSecret, candidate);
}

// Creating an existing room again keeps its participants, thread id, chat history and loudest
// speaker. Those already inside also keep the `isOwner` they were given on entry, because a new
// secret is compared only with later arrivals.
void SimulatedMeeting::createRoom(const QString &id, const QString &pin, const QDateTime &expiresAt,
                                  const QString &ownerSecret)
{
    if (id.isEmpty()) {
        log(QStringLiteral("createRoom ignored: empty room id"));
        return;
    }
    if (Room *existing = room(id)) {
        existing->pin = pin;
        existing->expiresAt = expiresAt;
        existing->ownerSecret = ownerSecret;
        return;
    }
    Room created;
    created.id = id;
    created.pin = pin;
    created.expiresAt = expiresAt;
    created.ownerSecret = ownerSecret;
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
    // Clients are told before the room is erased, because the participant list holding their
    // pointers goes with it. `dropParticipant()` is not used here, so no remote-left events or
    // system messages are produced for a room that is ending.
    for (const Participant &p : std::as_const(r->participants))
        if (p.client)
            p.client->forgetRoom(CVUserLeftReason::meetingEnded);
    m_rooms.remove(id);
    log(QStringLiteral("Room %1 removed").arg(quoted(id)));
}

void SimulatedMeeting::clear()
{
    // Works on a copy of the keys because each `removeRoom()` call changes the hash.
    const QStringList ids = m_rooms.keys();
    for (const QString &id : ids)
        removeRoom(id);
    m_nextJoinFailure.reset();
}

void SimulatedMeeting::failNextJoin(const CVMeetingJoinError &error)
{
    // One failure is held at a time: a second call before any join replaces the first.
    m_nextJoinFailure = error;
}

QString SimulatedMeeting::addRemoteParticipant(const QString &roomId, const QString &displayName,
                                               const QString &ownerSecret)
{
    Room *r = roomForScript(roomId, QStringLiteral("addRemoteParticipant"));
    if (!r)
        return {};
    // Microphone and camera start on, as the defaults in `SimulatedParticipant` say, so
    // `addParticipant()` starts filming at once. Neither the PIN, the expiry nor the participant
    // limit is checked on this path.
    Participant p;
    p.isOwner = ownsRoom(*r, ownerSecret);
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
        // With the entry taken out before the fan-out, the remote-left event goes to the clients
        // that remain; the removed one hears through `forgetRoom()` instead.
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
    // An empty id means nobody is loudest and skips the lookup. Any other id must belong to
    // someone in the room, or the current speaker stays.
    if (!participantId.isEmpty() && !participantForScript(*r, participantId, QStringLiteral("setLoudestSpeaker")))
        return;
    // Stored as well as sent, so that `admit()` can pass the current speaker to clients that join
    // later.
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
    // Levels outside the range are logged and clamped, not dropped: 120 is sent as 100 and -5 as
    // 0. The level is not stored in the room, so later joiners do not get it.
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
    // Kept in the room because `admit()` hands the connection state to each new client.
    r->networkConnected = connected;
    for (const Participant &p : std::as_const(r->participants))
        if (p.client)
            p.client->queueNetwork(connected);
}

void SimulatedMeeting::announceConfiguration(const QVariantMap &configuration)
{
    // The lambda holds its own copy of the configuration, as the caller's map may be gone by the
    // time it runs.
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
    // The result is a snapshot, except for `video`: it is a QPointer, so it turns null in the copy
    // too once the source is deleted.
    for (const Participant &p : it->participants)
        out.append(p.info);
    return out;
}

QList<CVChatMessage> SimulatedMeeting::chatHistory(const QString &roomId) const
{
    const auto it = m_rooms.constFind(roomId);
    return it == m_rooms.cend() ? QList<CVChatMessage>() : it->messages;
}

// Returns a pointer into `m_rooms`, or null when the id is unknown. It stays usable until a room
// is added or removed. `find()` is used because `operator[]` would insert an empty room for an
// unknown id.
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

// The pointer refers to an element of the room's list, so adding or dropping a participant can
// invalidate it. A linear search is enough for lists this short and keeps them in join order.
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

// Returns the reason for refusal, or nothing when the client was admitted. The checks run before
// any change to the client, the room or `joined`, so a refused join leaves all three as they were.
std::optional<CVMeetingJoinError> SimulatedMeeting::admit(SimulatedMeetingClient *client,
                                                          const CVJoinMeetingData &data,
                                                          const CVJoinMeetingConfig &config, int limit,
                                                          SimulatedParticipant &joined)
{
    using Kind = CVMeetingJoinError::Kind;
    if (m_nextJoinFailure) {
        // Copied first because `reset()` destroys the stored error. It is used up even if the join
        // would have failed anyway, for instance for an unknown room.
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
    // A wrong PIN gives the same error as an unknown room; only the log tells them apart.
    if (r->pin != data.meetingPin) {
        log(QStringLiteral("Join refused: wrong PIN for room %1").arg(quoted(r->id)));
        return CVMeetingJoinError(Kind::invalidMeetingDetails);
    }
    // A null expiry is not valid, so such a room never expires. The expiry moment itself already
    // counts as expired.
    if (r->expiresAt.isValid() && QDateTime::currentDateTimeUtc() >= r->expiresAt) {
        log(QStringLiteral("Join refused: room %1 has expired").arg(quoted(r->id)));
        return CVMeetingJoinError(Kind::meetingExpired);
    }
    // Counts those already inside, scripted ones included. With a limit of 8, the eighth
    // participant is admitted while seven are present, and the ninth is refused.
    if (r->participants.size() >= limit) {
        log(QStringLiteral("Join refused: room %1 is full (%2 participants)").arg(quoted(r->id)).arg(limit));
        return CVMeetingJoinError(Kind::maxParticipantsLimit);
    }

    Participant p;
    p.info.id = newId(QStringLiteral("participant-"));
    p.info.displayName = data.displayName;
    p.info.guestId = newId(QStringLiteral("guest-"));
    // The configuration says what starts on while the participant records what is off, hence the
    // negations.
    p.info.micMuted = !config.isInitialAudioOn;
    p.info.cameraOff = !config.isInitialVideoOn;
    p.info.isLocal = true;
    p.client = client;
    // A client that never set the parameter yields an empty text, which `ownsRoom()` rejects.
    p.isOwner = ownsRoom(*r, client->m_params.value(kPartyOwnerSecretParameter).toString());
    // Copied before filming starts, so `joined.video` is still null here; the picture reaches the
    // client through the `present` list.
    joined = p.info;
    // Membership is set during the join call, not on event delivery, so calls made straight after
    // joining already find their room.
    client->m_roomId = r->id;
    client->m_localId = p.info.id;
    client->m_threadId = r->threadId;
    addParticipant(*r, p);

    // Built after `addParticipant()`, so the list includes the newcomer itself, with its frame
    // source if the camera is on.
    QList<SimulatedParticipant> present;
    for (const Participant &each : std::as_const(r->participants))
        present.append(each.info);
    client->queueLocalJoined(r->id, present, p.info.id, r->loudestId, r->networkConnected);
    log(QStringLiteral("Participant %1 joined room %2").arg(quoted(p.info.id), quoted(r->id)));
    return std::nullopt;
}

void SimulatedMeeting::leave(SimulatedMeetingClient *client, const QString &roomId, CVUserLeftReason reason)
{
    // An unknown room is passed over without a log entry: it may have been removed before the
    // client left.
    Room *r = room(roomId);
    if (!r)
        return;
    for (const Participant &p : std::as_const(r->participants)) {
        if (p.client == client) {
            // The id is copied because `dropParticipant()` removes the element `p` refers to. For
            // the same reason the loop must end right after the call.
            const QString id = p.info.id;
            dropParticipant(*r, id, reason);
            log(QStringLiteral("Participant %1 left room %2").arg(quoted(id), quoted(roomId)));
            return;
        }
    }
}

void SimulatedMeeting::applyMic(Room &room, Participant &who, bool muted)
{
    // The event goes to every client in the room, including the participant's own, which learns of
    // its change the same way as the others.
    who.info.micMuted = muted;
    for (const Participant &p : std::as_const(room.participants))
        if (p.client)
            p.client->queueMicStatus(who.info.id, muted);
}

void SimulatedMeeting::applyCamera(Room &room, Participant &who, bool off)
{
    who.info.cameraOff = off;
    // Must come before the fan-out, since the events carry `info.video`: the new source when
    // turned on, null when turned off.
    film(who, !off);
    for (const Participant &p : std::as_const(room.participants))
        if (p.client)
            p.client->queueCameraStatus(who.info.id, off, who.info.video);
}

void SimulatedMeeting::film(Participant &who, bool on)
{
    // Turning on a camera that is already on keeps the running one, so viewers do not lose their
    // picture.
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
        // The choice of camera belongs to the client, not to the participant record, so for a
        // scripted participant this call does nothing.
        who.client->m_frontCamera = !who.client->m_frontCamera;
        who.client->queueRefreshed(CVMeetingRefreshReason::participantUpdated);
    }
}

// Adds the message to the history before queuing it for the other clients, and returns it so that
// the caller has the id and time it was given.
CVChatMessage SimulatedMeeting::postChat(Room &room, const Participant &author, const QString &text,
                                         std::optional<CVChatMessageAttachment> attachment)
{
    CVChatMessage message;
    message.id = newId(QStringLiteral("message-"));
    message.threadId = room.threadId;
    // Chat identifies authors by guest id, while the fan-out below skips the author by participant
    // id. The two are generated separately and never match.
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
    // Reactions are not kept in the room, so a client joining later sees none of the earlier ones.
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != author.info.id)
            p.client->queueReaction(author.info.id, type);
}

// Delivers to the whole room when `toId` is empty, otherwise to that participant alone. Receivers
// get the re-read message, not the one passed in.
void SimulatedMeeting::postPlayback(Room &room, const Participant &author, const PartyPlaybackMessage &message,
                                    const QString &toId)
{
    // As it would travel: written and read again, so a message the others would refuse is refused here too.
    const std::optional<PartyPlaybackMessage> read = PartyPlaybackMessage::fromJson(message.toJson());
    if (!read || !message.fits()) {
        logLine(kArea, QStringLiteral("A playback message that cannot travel was dropped"));
        return;
    }
    // As the text room attests an announcement: the owner's, to the whole room.
    const bool attested = author.isOwner && toId.isEmpty();
    // A message to the whole room counts as delivered even when nobody else is there. An addressed
    // one must find its receiver, so a message sent to oneself or to an absent id ends in the log
    // entry below.
    bool delivered = toId.isEmpty();
    for (const Participant &p : std::as_const(room.participants)) {
        if (p.info.id == author.info.id || (!toId.isEmpty() && p.info.id != toId))
            continue;
        delivered = true;
        // Clients get a queued event, scripted participants a signal. The signal's lambda copies
        // ids and message, because the room or participant may be gone when it runs.
        if (p.client)
            p.client->queuePlayback(author.info.id, *read, attested);
        else
            dispatchToMain(this, [this, roomId = room.id, to = p.info.id, from = author.info.id, m = *read] {
                emit scriptedPlaybackReceived(roomId, to, from, m);
            });
    }
    if (!delivered)
        logLine(kArea,
                QStringLiteral("A playback message for someone not in the room was dropped"));
}

void SimulatedMeeting::sendRemotePlayback(const QString &roomId, const QString &participantId,
                                          const PartyPlaybackMessage &message, const QString &toId)
{
    Room *r = roomForScript(roomId, QStringLiteral("sendRemotePlayback"));
    // Shares `postPlayback()` with the clients, so a scripted participant added with the owner
    // secret has its announcements attested as well.
    if (Participant *p = r ? participantForScript(*r, participantId, QStringLiteral("sendRemotePlayback")) : nullptr)
        postPlayback(*r, *p, message, toId);
}

void SimulatedMeeting::addParticipant(Room &room, Participant participant)
{
    // Films before appending, so that the stored entry and the info sent to the others carry the
    // same source. Both copies share the camera, and the stored one keeps it running after this
    // function returns.
    film(participant, !participant.info.cameraOff);
    // Appending can move the list's elements, so participant pointers obtained earlier must not be
    // used after this.
    room.participants.append(participant);
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != participant.info.id)
            p.client->queueRemoteJoined(participant.info);
    recordSystemMessage(room, participant.info, true);
}

// `participantId` must name someone in the room and must not refer to the entry's own text, which
// is removed here while the id is still needed.
void SimulatedMeeting::dropParticipant(Room &room, const QString &participantId, CVUserLeftReason reason)
{
    SimulatedParticipant gone;
    for (qsizetype i = 0; i < room.participants.size(); ++i) {
        if (room.participants.at(i).info.id == participantId) {
            // Keeps the name and guest id for the system message. The rest of the entry, including
            // its hold on the camera, is released at the end of this statement.
            gone = room.participants.takeAt(i).info;
            break;
        }
    }
    for (const Participant &p : std::as_const(room.participants))
        if (p.client)
            p.client->queueRemoteLeft(participantId, reason);
    // Otherwise a client joining later would be told that someone no longer in the room is the
    // loudest.
    if (room.loudestId == participantId) {
        room.loudestId.clear();
        for (const Participant &p : std::as_const(room.participants))
            if (p.client)
                p.client->queueLoudest(QString());
    }
    // Comes last, so a client's remote-left event is queued before the chat entry about the same
    // departure.
    recordSystemMessage(room, gone, false);
}

void SimulatedMeeting::recordSystemMessage(Room &room, const SimulatedParticipant &who, bool joined)
{
    CVChatMessage message;
    message.id = newId(QStringLiteral("message-"));
    message.threadId = room.threadId;
    message.creatorId = who.guestId;
    message.isSystemMessage = true;
    // The message has no text of its own: which of the two lists is filled tells a join from a
    // leave.
    const QList<CVChatUser> users{CVChatUser{who.guestId, who.displayName}};
    if (joined)
        message.addedUsers = users;
    else
        message.removedUsers = users;
    message.createdAt = QDateTime::currentDateTimeUtc();
    // Stored even when no client is present, so the history also covers scripted participants who
    // came and went before the first client joined.
    room.messages.append(message);
    // The newcomer reads its own entry from the history it loads after joining.
    for (const Participant &p : std::as_const(room.participants))
        if (p.client && p.info.id != who.id)
            p.client->queueChatMessage(message);
}

// ---------------------------------------------------------------------------------------------
// The client

} // namespace wp
