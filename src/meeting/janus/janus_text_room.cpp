// The networked meeting client's text room: opening it (JanusTextRoomOpening, one per opening) and
// joining it, the party's messages over its channel (chat, reactions, microphone and camera states)
// and the probes that keep a lost message from waiting.

#include "janus_meeting_client.h"

#include "janus_client_support.h"
#include "janus_publisher.h"
#include "janus_subscription.h"
#include "janus_text_room_opening.h"

#include "meeting/party_configuration.h"

#include "platform/main_thread.h"

#include <utility>
#include <QJsonArray>
#include <QSet>
#include <QTimer>
#include <QUuid>

namespace wp {

using namespace janus_client;

void JanusMeetingClient::openTextRoom()
{
    ++m_progress.textRoomAttempts;
    m_textRoom = new JanusTextRoomOpening(
        m_connection, m_room.room,
        [this](QObject *parent) { return m_backends.peer(WebRtcPeer::Kind::data, peerOptions(), parent); }, m_textRoomWait, this);
    connect(m_textRoom, &JanusTextRoomOpening::channelOpened, this, &JanusMeetingClient::joinTextRoom);
    connect(m_textRoom, &JanusTextRoomOpening::event, this, &JanusMeetingClient::textRoomEvent);
    connect(m_textRoom, &JanusTextRoomOpening::unreachable, this, &JanusMeetingClient::textRoomUnreachable);
    connect(m_textRoom, &JanusTextRoomOpening::stalled, this, &JanusMeetingClient::textRoomStalled);
    connect(m_textRoom, &JanusTextRoomOpening::failed, this, &JanusMeetingClient::textRoomFailed);
}

void JanusMeetingClient::textRoomUnreachable(const QString &why)
{
    if (!openingTextRoom())
        return;
    if (m_phase == Phase::joined) {
        log(QStringLiteral("The text room cannot be reached again: ") + why);
        return;
    }
    failJoin(CVMeetingJoinError::failedToJoinCall(why.isEmpty() ? QStringLiteral("The media server answered wrongly") : why),
             QStringLiteral("no text room: ") + (why.isEmpty() ? QStringLiteral("no usable offer") : why));
}

void JanusMeetingClient::textRoomStalled()
{
    if (!openingTextRoom() || inTextRoom() || !m_connection || m_progress.textRoomAttempts >= kTextRoomAttempts)
        return;
    log(QStringLiteral("Not in the text room %1 ms after opening it (%2); opening it again")
            .arg(m_textRoomWait.count())
            .arg(textRoomJoinSent() ? QStringLiteral("the join went unanswered") : QStringLiteral("its channel did not open")));
    reopenTextRoom();
}

void JanusMeetingClient::textRoomFailed(const QString &why)
{
    // While the room is being opened its watch opens it again; in the room, a channel that broke is
    // replaced at once.
    if (m_phase != Phase::joined || !inTextRoom())
        return;
    log(QStringLiteral("The text channel failed (%1); opening the text room again").arg(why));
    m_progress.textRoomAttempts = 0;
    reopenTextRoom();
}

void JanusMeetingClient::reopenTextRoom()
{
    // Once the old handle has let the name go, the others see this participant leave the text room and
    // come back, never the party: the video room keeps her.
    if (JanusTextRoomOpening *old = std::exchange(m_textRoom, nullptr)) {
        old->letGo();
        if (old->channel())
            old->channel()->giveUp(QStringLiteral("The text room was opened anew"));
        dispose(old);
    }
    m_progress.tailProbesLeft = 0;
    m_tailProbeTimer.stop();
    openTextRoom();
}

bool JanusMeetingClient::inTextRoom() const
{
    return m_textRoom && m_textRoom->isIn();
}

bool JanusMeetingClient::textRoomJoinSent() const
{
    return m_textRoom && m_textRoom->joinSent();
}

bool JanusMeetingClient::openingTextRoom() const
{
    // In the party the room is opened again with the rest of the media, or alone when its channel
    // closed; either way it is joined again even if the media came back first.
    return m_phase == Phase::joining || (m_phase == Phase::joined && !inTextRoom());
}

void JanusMeetingClient::joinTextRoom()
{
    if (!m_textRoom || m_textRoom->joinSent() || !openingTextRoom())
        return;
    log(QStringLiteral("Text channel open; joining the text room"));
    const bool again = m_phase == Phase::joined; // after the media's path was lost: no history this time
    m_textRoom->join({{QStringLiteral("pin"), m_room.key},
                      {QStringLiteral("username"), m_textName},
                      {QStringLiteral("display"), m_data.displayName},
                      {QStringLiteral("history"), !again}},
                     [this, opening = QPointer<JanusTextRoomOpening>(m_textRoom)](const QJsonObject &reply) {
                         if (opening && opening == m_textRoom)
                             textRoomJoined(reply);
                     });
}

void JanusMeetingClient::textRoomJoined(const QJsonObject &reply)
{
    const bool returning = m_phase == Phase::joined; // after the media was connected anew
    if (!returning && m_phase != Phase::joining)
        return;
    if (!JanusTextRoomChannel::isSuccess(reply)) {
        if (JanusTextRoomChannel::isMadeHere(reply)) { // no answer: the room's watch opens it again
            log(QStringLiteral("The text room's join went unanswered: ") + text(reply, "error"));
            return;
        }
        if (returning) {
            log(QStringLiteral("The text room refused the return: ") + text(reply, "error"));
            return;
        }
        const int code = reply.value(QStringLiteral("error_code")).toInt();
        const CVMeetingJoinError error = code == 417 || code == 419
                                             ? CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails)
                                             : CVMeetingJoinError::other(text(reply, "error"));
        const QString why = QStringLiteral("chat refused (%1)").arg(code);
        // The text room is opened alongside the video room: while the video room has not answered
        // the join, its word on the party (expired, full, unknown) comes first.
        if (m_progress.privateId <= 0) {
            m_progress.heldTextRefusal = HeldRefusal{error, why};
            return;
        }
        failJoin(error, why);
        return;
    }
    m_textRoom->confirmIn();
    for (const QJsonValue &participant : reply.value(QStringLiteral("participants")).toArray())
        textParticipantJoined(participant.toObject());
    if (returning)
        announceState();
    else
        completeJoinWhenReady();
}

void JanusMeetingClient::textRoomEvent(const QJsonObject &event)
{
    const QString kind = text(event, "textroom");
    if (kind == QLatin1String("message")) {
        // The sender is the text room's word: the name its owner took there, which maps to one participant.
        const QJsonValue from = event.value(QStringLiteral("from"));
        if (!from.isString() || from.toString().isEmpty() || from.toString().size() > PartyDataMessage::kMaxIdLength) {
            log(QStringLiteral("A party message without a usable sender was ignored"));
            return;
        }
        const QString sender = from.toString() == m_textName ? m_localId : participantIdFor(from.toString());
        QDateTime date = QDateTime::fromString(text(event, "date"), Qt::ISODate);
        if (!date.isValid())
            date = QDateTime::currentDateTimeUtc();
        receiveFrom(sender, text(event, "text"), date);
    } else if (kind == QLatin1String("announcement")) {
        // The room names no sender: it vouches that whoever sent it holds the owner secret.
        receiveAnnouncement(text(event, "text"));
    } else if (kind == QLatin1String("join")) {
        textParticipantJoined(event);
        announceStateSoon(); // the newcomer learns how everyone's microphone and camera are
    } else if (kind == QLatin1String("leave") || kind == QLatin1String("kicked")) {
        const QJsonValue name = event.value(QStringLiteral("username"));
        if (name.isString() && name.toString() != m_textName)
            leftRoom(participantIdFor(name.toString()), false);
    }
}

void JanusMeetingClient::askTextRoomWhoIsIn()
{
    if (!inTextRoom())
        return;
    m_textRoom->channel()->request(
        QStringLiteral("listparticipants"), {},
        [this, opening = QPointer<JanusTextRoomOpening>(m_textRoom)](const QJsonObject &reply) {
            // The room answers with the list alone (no "textroom" member), or with an error.
            if (!opening || opening != m_textRoom || m_phase != Phase::joined
                || !reply.value(QStringLiteral("participants")).isArray() || text(reply, "textroom") == QLatin1String("error"))
                return;
            QSet<QString> present;
            for (const QJsonValue &entry : reply.value(QStringLiteral("participants")).toArray()) {
                const QJsonObject participant = entry.toObject();
                const QString name = participant.value(QStringLiteral("username")).toString();
                if (name.isEmpty() || name == m_textName)
                    continue;
                present.insert(participantIdFor(name));
                textParticipantJoined(participant);
            }
            for (const QString &id : QStringList(m_order))
                if (auto it = m_remotes.find(id); it != m_remotes.end() && it->inTextRoom && !present.contains(id))
                    leftRoom(id, false);
        });
}

void JanusMeetingClient::textParticipantJoined(const QJsonObject &participant)
{
    const QJsonValue name = participant.value(QStringLiteral("username"));
    if (!name.isString() || name.toString().isEmpty() || name.toString().size() > PartyDataMessage::kMaxIdLength
        || name.toString() == m_textName)
        return;
    const QString display = peerText(participant.value(QStringLiteral("display")), kMaxDisplayName);
    if (Remote *remote = ensureRemote(participantIdFor(name.toString()), display)) {
        remote->inTextRoom = true;
        remote->textName = name.toString();
        const QList<PendingPlayback> pending = std::exchange(remote->pendingPlayback, {});
        if (m_phase == Phase::joined && textRoomJoinSent())
            for (const PendingPlayback &entry : pending) {
                if (entry.announce)
                    announcePlayback(entry.json); // the others have it already: the same action again changes nothing
                else
                    sendPlaybackText(entry.json, remote->textName);
            }
    }
}

void JanusMeetingClient::sendToRoom(const PartyDataMessage &message, std::function<void(bool)> done)
{
    const auto stateWaits = [this, &message] {
        if (message.kind != PartyDataMessage::Kind::state)
            return;
        m_progress.stateWaits = true;
        log(QStringLiteral("The microphone and camera state waits for the text room"));
    };
    if (!textRoomJoinSent()) {
        stateWaits();
        if (done)
            dispatchToMain(this, [done] { done(false); });
        return;
    }
    JanusTextRoomChannel::Reply reply;
    if (done)
        reply = [done](const QJsonObject &answer) { done(JanusTextRoomChannel::isSuccess(answer)); };
    if (!m_textRoom->channel()->message(QString::fromUtf8(message.toJson()), {}, std::move(reply))) {
        stateWaits(); // `done` hears of it from the channel
        if (m_phase == Phase::joined && inTextRoom()) {
            // A joined channel that takes nothing has closed for good: a new one takes its place.
            log(QStringLiteral("The text channel has closed; opening the text room again"));
            m_progress.textRoomAttempts = 0;
            reopenTextRoom();
        }
        return;
    }
    m_progress.tailProbesLeft = kTailProbes;
    if (!m_tailProbeTimer.isActive())
        m_tailProbeTimer.start();
}

void JanusMeetingClient::sendTailProbe()
{
    if (m_progress.tailProbesLeft <= 0 || !inTextRoom()) {
        m_progress.tailProbesLeft = 0;
        m_tailProbeTimer.stop();
        return;
    }
    --m_progress.tailProbesLeft;
    // To everyone, this participant included: its own echo and the room's answers travel the way back.
    QJsonArray everyone{m_textName};
    for (const Remote &remote : std::as_const(m_remotes))
        if (remote.inTextRoom && !remote.textName.isEmpty())
            everyone.append(remote.textName);
    PartyDataMessage probe;
    probe.kind = PartyDataMessage::Kind::probe;
    m_textRoom->channel()->message(QString::fromUtf8(probe.toJson()), {{QStringLiteral("tos"), everyone}});
}

void JanusMeetingClient::sendPlaybackMessage(const PartyPlaybackMessage &message, const QString &toUserId)
{
    if (m_phase != Phase::joined || !textRoomJoinSent()) {
        log(QStringLiteral("sendPlaybackMessage ignored: not in a party"));
        return;
    }
    if (!message.fits()) {
        log(QStringLiteral("sendPlaybackMessage ignored: the message cannot travel"));
        return;
    }
    if (toUserId.isEmpty()) {
        // The owner's go to the party as announcements, which the room takes only with the owner secret.
        const bool announce = !ownerSecret().isEmpty();
        // A participant not yet in the text room would miss it: it gets it on arrival, after what it was
        // sent alone before, so that it never ends on an older state.
        for (Remote &remote : m_remotes)
            if (!remote.inTextRoom || remote.textName.isEmpty()) {
                remote.pendingPlayback.append({message.toJson(), announce});
                if (remote.pendingPlayback.size() > kMaxPendingPlayback)
                    remote.pendingPlayback.removeFirst();
            }
        if (announce)
            announcePlayback(message.toJson());
        else
            sendPlaybackText(message.toJson(), {});
        return;
    }
    const auto it = m_remotes.find(toUserId);
    if (it == m_remotes.end()) {
        log(QStringLiteral("sendPlaybackMessage ignored: the participant is not in the party"));
        return;
    }
    if (!it->inTextRoom || it->textName.isEmpty()) {
        // In the video room first: the message waits for the participant's arrival in the text room.
        it->pendingPlayback.append({message.toJson(), false});
        if (it->pendingPlayback.size() > kMaxPendingPlayback)
            it->pendingPlayback.removeFirst();
        return;
    }
    sendPlaybackText(message.toJson(), it->textName);
}

void JanusMeetingClient::sendPlaybackText(const QByteArray &json, const QString &textName)
{
    QJsonObject addressing;
    if (!textName.isEmpty())
        addressing.insert(QStringLiteral("to"), textName);
    if (!textRoomJoinSent() || !m_textRoom->channel()->message(QString::fromUtf8(json), addressing))
        log(QStringLiteral("A playback message could not be sent"));
}

QString JanusMeetingClient::ownerSecret() const
{
    const QVariant value = m_params.value(kPartyOwnerSecretParameter);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

void JanusMeetingClient::announcePlayback(const QByteArray &json)
{
    // A refusal (a secret that is not the room's) is logged; the secret never is.
    const auto refused = [](const QJsonObject &reply) {
        if (!JanusTextRoomChannel::isSuccess(reply) && !JanusTextRoomChannel::isMadeHere(reply))
            log(QStringLiteral("The text room refused the owner's playback announcement: ") + text(reply, "error"));
    };
    if (!textRoomJoinSent()
        || !m_textRoom->channel()->request(QStringLiteral("announcement"),
                                           {{QStringLiteral("secret"), ownerSecret()}, {QStringLiteral("text"), QString::fromUtf8(json)}},
                                           refused))
        log(QStringLiteral("A playback announcement could not be sent"));
}

void JanusMeetingClient::receiveAnnouncement(const QString &payload)
{
    if (receiveHandoff(payload))
        return;
    const std::optional<PartyPlaybackMessage> message = PartyPlaybackMessage::fromJson(payload.toUtf8());
    // Only the owner's playback actions travel as announcements; the action names the owner's participant id.
    if (!message || message->kind != PartyPlaybackMessage::Kind::playback || message->participantKey.isEmpty()) {
        log(QStringLiteral("An announcement that is not an owner's playback action was ignored"));
        return;
    }
    receivePlaybackFrom(message->participantKey, payload, m_phase == Phase::joining, true);
}

bool JanusMeetingClient::receivePlaybackFrom(const QString &from, const QString &payload, bool history, bool attested)
{
    const std::optional<PartyPlaybackMessage> message = PartyPlaybackMessage::fromJson(payload.toUtf8());
    if (!message)
        return false;
    // Our own comes back to us; what the room replays before it lets us in is stale (the party sends a
    // joiner the current state); what comes after, while the join completes, is held until it has.
    if (from == m_localId)
        return true;
    if (history) {
        if (inTextRoom()) {
            m_heldPlayback.append({from, *message, attested});
            if (m_heldPlayback.size() > kMaxPendingPlayback)
                m_heldPlayback.removeFirst();
        }
        return true;
    }
    if (!m_remotes.contains(from)) {
        log(QStringLiteral("A playback message from someone not in the party was ignored"));
        return true;
    }
    // Delivered after the sender's arrival, which is queued too: a message may come before it is reported.
    dispatchToMain(this, [this, from, m = *message, attested] { deliverPlayback(from, m, attested); });
    return true;
}

void JanusMeetingClient::deliverPlayback(const QString &from, const PartyPlaybackMessage &message, bool attested)
{
    const auto it = m_remotes.constFind(from);
    if (m_phase != Phase::joined || it == m_remotes.constEnd())
        return;
    if (!it->announced) {
        log(QStringLiteral("A playback message from someone not yet in the party was ignored"));
        return;
    }
    emit didReceivePlaybackMessage(meeting(), it->user, message, attested);
}

void JanusMeetingClient::receiveFrom(const QString &from, const QString &payload, const QDateTime &date)
{
    // The room replays its last messages to a joiner before it confirms the join: those are history.
    // Chat from it is kept for the history the chat asks for; replayed reactions are not shown again.
    const bool history = m_phase == Phase::joining;
    const std::optional<PartyDataMessage> message = PartyDataMessage::fromJson(payload.toUtf8());
    if (!message) {
        if (!receivePlaybackFrom(from, payload, history))
            log(QStringLiteral("A party message that is not one of ours was ignored"));
        return;
    }
    // Live, only a participant of the party speaks; history may hold those who have left.
    if (!history && from != m_localId && !m_remotes.contains(from)) {
        log(QStringLiteral("A party message from someone not in the party was ignored"));
        return;
    }
    switch (message->kind) {
    case PartyDataMessage::Kind::text:
    case PartyDataMessage::Kind::attachment: {
        if (m_seenMessageIds.contains(message->id))
            return; // each message once, however often it arrives
        const CVChatMessage chat = chatMessage(*message, from, date);
        rememberMessage(chat);
        if (m_moving && from != m_localId) {
            m_heldChat.append(chat); // said at the new server before this participant got there
            return;
        }
        if (from == m_localId || history)
            return; // our own, echoed (already reported to the sender's completion), or history
        dispatchToMain(this, [this, chat] {
            if (m_phase != Phase::joined)
                return;
            emit didRecieveNewChatMessage(chat);
        });
        return;
    }
    case PartyDataMessage::Kind::reaction: {
        const auto it = m_remotes.constFind(from);
        if (from == m_localId || it == m_remotes.constEnd() || history)
            return;
        const CVMeetingUserRef user = it->user;
        const QString type = message->reaction;
        dispatchToMain(this, [this, user, type] {
            if (m_phase == Phase::joined)
                emit didRecieveReaction(meeting(), user, type);
        });
        return;
    }
    case PartyDataMessage::Kind::probe:
        return;
    case PartyDataMessage::Kind::state: {
        const auto it = m_remotes.constFind(from);
        if (from == m_localId || it == m_remotes.constEnd())
            return;
        const CVMeetingUserRef user = it->user;
        const bool audio = message->audioMuted;
        const bool video = message->videoMuted;
        if (!it->announced) { // not reported yet: it is reported with this state
            user->setAudioMuted(audio);
            user->setVideoMuted(video);
            return;
        }
        dispatchToMain(this, [this, user, audio, video] {
            if (m_phase != Phase::joined || !m_remotes.contains(user->id()))
                return;
            if (user->isAudioMuted() != audio) {
                user->setAudioMuted(audio);
                emit didRemoteUserMicStatusUpdated(meeting(), user, audio);
            }
            if (user->isVideoMuted() != video) {
                user->setVideoMuted(video);
                emit didRemoteUserVideoStatusUpdated(meeting(), user, video);
            }
        });
        return;
    }
    }
}

void JanusMeetingClient::rememberMessage(const CVChatMessage &chat)
{
    m_seenMessageIds.insert(chat.id);
    m_seenOrder.enqueue(chat.id);
    while (m_seenOrder.size() > kMaxSeenMessageIds)
        m_seenMessageIds.remove(m_seenOrder.dequeue());
    m_history.append(chat);
    if (m_history.size() > kMaxHistory)
        m_history.remove(0, m_history.size() - kMaxHistory);
}

void JanusMeetingClient::announceStateSoon()
{
    // One state for everyone who arrives within a moment: a member coming and going hundreds of times
    // a second costs the party a handful.
    if (std::exchange(m_progress.stateSoon, true))
        return;
    QTimer::singleShot(kStateCoalescing, this, whileCurrent([this] {
                           m_progress.stateSoon = false;
                           announceState();
                       }));
}

void JanusMeetingClient::announceState()
{
    PartyDataMessage state;
    state.kind = PartyDataMessage::Kind::state;
    state.audioMuted = m_local && m_local->isAudioMuted();
    state.videoMuted = m_local && m_local->isVideoMuted();
    const bool waited = std::exchange(m_progress.stateWaits, false);
    sendToRoom(state);
    if (waited && !m_progress.stateWaits)
        log(QStringLiteral("The microphone and camera state that waited has gone to the text room"));
}

CVChatMessage JanusMeetingClient::chatMessage(const PartyDataMessage &message, const QString &from,
                                              const QDateTime &date) const
{
    CVChatMessage chat;
    chat.id = message.id;
    chat.threadId = m_data.meetingId;
    chat.creatorId = from;
    if (from == m_localId)
        chat.ownerFullName = m_data.displayName;
    else if (const auto it = m_remotes.constFind(from); it != m_remotes.constEnd())
        chat.ownerFullName = it->user->displayName();
    chat.messageText = message.text;
    chat.createdAt = date;
    if (message.kind == PartyDataMessage::Kind::attachment) {
        chat.isAttachmentMessage = true;
        chat.attachments = QList<CVChatMessageAttachment>{
            {message.fileId, message.fileName, message.fileSize, message.fileUrl}};
    }
    return chat;
}

void JanusMeetingClient::sendReactionType(const QString &type)
{
    if (m_phase != Phase::joined || type.isEmpty() || type.size() > PartyDataMessage::kMaxReactionLength) {
        log(QStringLiteral("sendReactionType ignored: not in a party, or not a reaction"));
        return;
    }
    PartyDataMessage reaction;
    reaction.kind = PartyDataMessage::Kind::reaction;
    reaction.reaction = type;
    sendToRoom(reaction);
}

void JanusMeetingClient::getMainChatThread(ThreadCompletion completion)
{
    if (!completion)
        return;
    if (m_phase != Phase::joined) {
        dispatchToMain(this, [completion] {
            completion(std::nullopt, CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
        });
        return;
    }
    const CVChatThread thread{m_data.meetingId, kMainThreadName};
    dispatchToMain(this, [completion, thread] { completion(thread, std::nullopt); });
}

void JanusMeetingClient::getChatThreadMessages(const QString &threadId, MessagesCompletion completion)
{
    if (!completion)
        return;
    if (m_phase != Phase::joined || threadId != m_data.meetingId) {
        const bool joined = m_phase == Phase::joined;
        dispatchToMain(this, [completion, joined] {
            completion(std::nullopt, joined ? CVApiRequestError(QStringLiteral("Unknown chat thread"), kUnknownThreadErrorCode)
                                            : CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
        });
        return;
    }
    QList<CVChatMessage> newestFirst(m_history.crbegin(), m_history.crend());
    const CVThreadChatMessages history{m_data.meetingId, newestFirst};
    dispatchToMain(this, [completion, history] { completion(history, std::nullopt); });
}

void JanusMeetingClient::sendChat(PartyDataMessage message, MessageCompletion completion)
{
    if (m_phase != Phase::joined) {
        if (completion)
            dispatchToMain(this, [completion] {
                completion(std::nullopt, CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
            });
        return;
    }
    message.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!message.fits()) {
        log(QStringLiteral("A chat message too long to travel was not sent"));
        if (completion)
            dispatchToMain(this, [completion] {
                completion(std::nullopt, CVApiRequestError(QStringLiteral("The message is too long"), 413));
            });
        return;
    }
    const CVChatMessage chat = chatMessage(message, m_localId, QDateTime::currentDateTimeUtc());
    sendToRoom(message, [this, chat, completion](bool ok) {
        if (ok && !m_seenMessageIds.contains(chat.id))
            rememberMessage(chat);
        if (!completion)
            return;
        // Queued: the room's answer may come inside another call of the chat's (a channel given up).
        dispatchToMain(this, [completion, chat, ok] {
            if (ok)
                completion(chat, std::nullopt);
            else
                completion(std::nullopt, CVApiRequestError(QStringLiteral("The message could not be sent"), 503));
        });
    });
}

void JanusMeetingClient::sendChatTextMessage(const QString &message, MessageCompletion completion)
{
    PartyDataMessage chat;
    chat.kind = PartyDataMessage::Kind::text;
    chat.text = message.left(PartyDataMessage::kMaxTextLength);
    sendChat(chat, std::move(completion));
}

void JanusMeetingClient::sendAttachmentMessage(const QString &messageText, const QString &fileID,
                                               const QString &fileName, const QString &fileSize,
                                               const QString &fileURL, MessageCompletion completion)
{
    PartyDataMessage chat;
    chat.kind = PartyDataMessage::Kind::attachment;
    chat.text = messageText.left(PartyDataMessage::kMaxTextLength);
    chat.fileId = fileID.left(PartyDataMessage::kMaxFieldLength);
    chat.fileName = fileName.left(PartyDataMessage::kMaxFieldLength);
    chat.fileSize = fileSize.left(PartyDataMessage::kMaxFieldLength);
    chat.fileUrl = fileURL.left(PartyDataMessage::kMaxFieldLength);
    sendChat(chat, std::move(completion));
}

} // namespace wp
