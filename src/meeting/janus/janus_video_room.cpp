// The networked meeting client's video room: publishing this participant's camera and microphone,
// receiving everyone else's, the roster the room reports, and connecting the media anew when its
// paths are cut.

#include "janus_meeting_client.h"

#include "janus_client_support.h"

#include "meeting/party_configuration.h"
#include "meeting/video_frame_source.h"

#include "platform/main_thread.h"

#include <QJsonArray>
#include <QSet>

namespace wp {

using namespace janus_client;

int JanusMeetingClient::publishedVideoBitrate() const
{
    return m_publisher ? m_publisher->videoBitrate() : 0;
}

void JanusMeetingClient::publish()
{
    WebRtcPeer::Options options = publisherOptions();
    std::tie(options.videoSsrc, options.audioSsrc) = std::exchange(m_replacedSsrcs, {});
    m_publisherSsrcs = {options.videoSsrc, options.audioSsrc};
    m_publisherAddresses.clear();
    for (const QString &address : options.iceAddress.isEmpty() ? options.localAddresses : QStringList{options.iceAddress})
        m_publisherAddresses.append(QHostAddress(address));
    m_publisher = makePeer(WebRtcPeer::Kind::publisher, options);
    m_publisher->setAudioSending(!m_local->isAudioMuted());
    m_publisher->setVideoSending(!m_local->isVideoMuted());
    if (!m_local->isVideoMuted())
        m_local->setStreamView(m_publisher->localPreview());
    const qint64 handle = m_publisherHandle;
    wirePeer(m_publisher, handle);
    // The network is up while the signalling connection and the published media's ICE both are.
    connect(m_publisher, &WebRtcPeer::connectedChanged, this, [this](bool connected) {
        m_mediaConnected = connected;
        if (m_phase == Phase::joined)
            setNetwork(connected && m_connection && !m_connection->isReconnecting());
    });
    // The level arrives queued already, outside any call of the delegate's: it is reported as it comes.
    connect(m_publisher, &WebRtcPeer::localAudioLevel, this, [this](int level) {
        if (m_phase != Phase::joined)
            return;
        // What the cleaned microphone keeps counts only while its voice detector hears a voice, and
        // while a friend speaks only far above what the canceller leaves of them: the programme and the
        // friends' voices that the canceller left are nobody speaking.
        // A friend's voice playing is known from the output at once; the server tells who talks later.
        const bool soundValid = m_sound && m_sound->isValid();
        const bool friendSpeaking = (!m_loudestId.isEmpty() && m_loudestId != m_localId)
                                    || (soundValid && m_sound->friendVoicePlaying());
        const int heard = soundValid ? PartySound::heardSpeechLevel(level, m_voiceHeard, friendSpeaking) : level;
        emit didLocalSpeakerVolumeChanges(meeting(), heard, heard > PartyConfiguration::kSpeechVolumeThreshold);
    });
    WebRtcPeer *publisher = m_publisher;
    connect(m_publisher, &WebRtcPeer::localDescription, this, [this, handle, publisher](const QString &type, const QString &sdp) {
        if (!m_connection || !settingUp() || m_publishSent)
            return; // one offer is published; a second is not sent
        m_publishSent = true;
        const QJsonObject body{{QStringLiteral("request"), QStringLiteral("publish")}};
        m_connection->message(handle, body, jsep(type, sdp), whileCurrent([this, publisher](const QJsonObject &reply) {
            if (!settingUp() || publisher != m_publisher)
                return;
            if (m_phase == Phase::joined) { // published again, on a new path
                if (const auto answer = JanusConnection::sessionDescription(reply, QStringLiteral("answer")))
                    m_publisher->setRemoteDescription(answer->type, answer->sdp);
                else
                    log(QStringLiteral("Publishing again refused: ") + JanusConnection::errorText(reply));
                return;
            }
            if (JanusConnection::errorCode(reply) == kTooManyPublishers) {
                // The room counts publishers: a full room refuses here. Leave it again before reporting.
                m_connection->message(m_publisherHandle, {{QStringLiteral("request"), QStringLiteral("leave")}}, {});
                failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::maxParticipantsLimit),
                         QStringLiteral("the party is full"));
                return;
            }
            const std::optional<JanusConnection::Description> answer =
                JanusConnection::sessionDescription(reply, QStringLiteral("answer"));
            if (!answer) {
                const QString why = JanusConnection::errorText(reply);
                failJoin(why.isEmpty() ? CVMeetingJoinError::failedToJoinCall(QStringLiteral("The media server answered wrongly"))
                                       : CVMeetingJoinError::other(why),
                         QStringLiteral("publishing refused: ") + (why.isEmpty() ? QStringLiteral("no usable answer") : why));
                return;
            }
            m_publisher->setRemoteDescription(answer->type, answer->sdp);
            log(QStringLiteral("Publishing"));
        }));
    });
    m_publisher->start();
}

void JanusMeetingClient::routeEvent(qint64 handle, const QJsonObject &message)
{
    const QString kind = text(message, "janus");
    WebRtcPeer *peer = nullptr;
    if (handle == m_publisherHandle)
        peer = m_publisher;
    else if (handle == m_textHandle)
        peer = m_text;
    else
        for (const Remote &remote : std::as_const(m_remotes))
            if (remote.handle == handle)
                peer = remote.peer;
    if (kind == QLatin1String("trickle")) {
        const QJsonObject candidate = message.value(QStringLiteral("candidate")).toObject();
        const int index = candidate.value(QStringLiteral("sdpMLineIndex")).toInt(-1);
        const QString line = text(candidate, "candidate");
        if (peer && index >= 0 && index < 16 && !line.isEmpty() && line.size() <= 1024)
            peer->addRemoteCandidate(index, line);
        return;
    }
    if (kind == QLatin1String("hangup") && handle == m_publisherHandle && m_phase == Phase::joined) {
        if (!m_restartingMedia) {
            setNetwork(false);
        } else if (!m_publisher) { // the old connection, let go on purpose; the server clears it up after
            QTimer::singleShot(kOldConnectionClearUp, this, whileCurrent([this, restart = m_mediaRestart] {
                if (restart != m_mediaRestart)
                    return;
                m_oldPublisherGone = true;
                publishAgain();
            }));
        }
        return;
    }
    if (kind == QLatin1String("webrtcup") && handle == m_publisherHandle) {
        m_publishing = true;
        if (std::exchange(m_restartingMedia, false))
            log(QStringLiteral("The media flows again"));
        setNetwork(true);
        completeJoinWhenReady();
        return;
    }
    if (kind == QLatin1String("event") && handle == m_publisherHandle)
        publisherEvent(message);
}

void JanusMeetingClient::wirePeer(WebRtcPeer *peer, qint64 handle)
{
    connect(peer, &WebRtcPeer::localCandidate, this, [this, handle](int mLineIndex, const QString &candidate) {
        if (m_connection && m_connection->isOpen())
            m_connection->trickle(handle, mLineIndex, candidate);
    });
    connect(peer, &WebRtcPeer::failed, this, [this, peer](const QString &why) {
        if (m_phase == Phase::joining && peer == m_publisher)
            failJoin(CVMeetingJoinError::failedToJoinCall(why), QStringLiteral("media: ") + why);
    });
}

void JanusMeetingClient::publisherEvent(const QJsonObject &message)
{
    const QJsonObject data = JanusConnection::pluginData(message);
    const QString kind = text(data, "videoroom");
    if (kind == QLatin1String("talking")) {
        updateLoudest(peerText(data.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength));
    } else if (kind == QLatin1String("stopped-talking")) {
        if (peerText(data.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength) == m_loudestId)
            updateLoudest({});
    } else if (kind == QLatin1String("destroyed")) {
        if (m_phase == Phase::joined) {
            log(QStringLiteral("The party ended on the server"));
            finishLeave(CVUserLeftReason::meetingEnded);
        }
    } else if (kind == QLatin1String("event")) {
        if (const QJsonObject joining = data.value(QStringLiteral("joining")).toObject(); !joining.isEmpty())
            addAttendees({joining});
        if (data.contains(QStringLiteral("publishers")))
            addPublishers(data.value(QStringLiteral("publishers")).toArray());
        // Stopped publishing: still in the room, without media.
        if (const QString id = peerText(data.value(QStringLiteral("unpublished")), PartyDataMessage::kMaxIdLength);
            !id.isEmpty() && id != m_localId) {
            if (auto it = m_remotes.find(id); it != m_remotes.end()) {
                it->publishing = false;
                unsubscribe(*it);
            }
        }
        for (const char *key : {"leaving", "kicked"}) {
            const QString id = peerText(data.value(QLatin1String(key)), PartyDataMessage::kMaxIdLength);
            if (!id.isEmpty() && id != m_localId)
                leftRoom(id, true);
        }
    }
}

JanusMeetingClient::Remote *JanusMeetingClient::ensureRemote(const QString &id, const QString &name)
{
    if (id.isEmpty() || id == m_localId)
        return nullptr;
    if (auto it = m_remotes.find(id); it != m_remotes.end())
        return &*it;
    if (m_remotes.size() >= kMaxRemotes) {
        // A hostile server may announce millions: they are counted, not each written.
        static RepeatedLine notTakenIn(kArea, QStringLiteral("A participant not taken in: the party already has %1 others")
                                                  .arg(kMaxRemotes));
        notTakenIn.log(QStringLiteral("participant ") + id);
        return nullptr;
    }
    Remote remote;
    remote.user = CVMeetingUserRef::create(id, name, id);
    auto it = m_remotes.insert(id, remote);
    m_order.append(id);
    log(QStringLiteral("Participant %1 is in the party").arg(id));
    if (m_phase == Phase::joined)
        announceRemote(id); // otherwise announced with the local join
    return &*it;
}

void JanusMeetingClient::announceRemote(const QString &id)
{
    dispatchToMain(this, [this, id] {
        auto it = m_remotes.find(id);
        if (it == m_remotes.end() || it->announced || m_phase != Phase::joined)
            return;
        it->announced = true;
        emit didRemoteUserJoinedMeeting(meeting(), it->user);
    });
}

void JanusMeetingClient::addAttendees(const QJsonArray &attendees)
{
    for (const QJsonValue &entry : attendees) {
        const QJsonObject attendee = entry.toObject();
        const QString id = peerText(attendee.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength);
        if (Remote *remote = ensureRemote(id, peerText(attendee.value(QStringLiteral("display")), kMaxDisplayName)))
            remote->inVideoRoom = true;
    }
}

void JanusMeetingClient::addPublishers(const QJsonArray &publishers)
{
    for (const QJsonValue &entry : publishers) {
        const QJsonObject publisher = entry.toObject();
        const QString id = peerText(publisher.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength);
        Remote *remote = ensureRemote(id, peerText(publisher.value(QStringLiteral("display")), kMaxDisplayName));
        if (!remote)
            continue;
        remote->inVideoRoom = true;
        if (remote->publishing)
            continue;
        log(QStringLiteral("Participant %1 publishes").arg(id));
        remote->publishing = true;
        if (m_phase == Phase::joined)
            subscribe(id);
    }
}

void JanusMeetingClient::reconcileRoster()
{
    // Events the server sent while the connection was away are lost: the rooms are asked who is in
    // them, and the roster follows what they say.
    if (m_phase != Phase::joined || !m_connection)
        return;
    m_connection->message(m_publisherHandle, {{QStringLiteral("request"), QStringLiteral("listparticipants")},
                                              {QStringLiteral("room"), m_room.room}},
                          {}, whileCurrent([this](const QJsonObject &reply) {
                              const QJsonObject data = JanusConnection::pluginData(reply);
                              if (m_phase != Phase::joined || text(data, "videoroom") != QLatin1String("participants"))
                                  return;
                              QSet<QString> present;
                              QJsonArray publishing;
                              for (const QJsonValue &entry : data.value(QStringLiteral("participants")).toArray()) {
                                  const QJsonObject participant = entry.toObject();
                                  const QString id = peerText(participant.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength);
                                  present.insert(id);
                                  if (participant.value(QStringLiteral("publisher")).toBool())
                                      publishing.append(participant);
                                  else
                                      addAttendees({participant});
                              }
                              addPublishers(publishing);
                              for (const QString &id : QStringList(m_order))
                                  if (auto it = m_remotes.find(id); it != m_remotes.end() && it->inVideoRoom && !present.contains(id))
                                      leftRoom(id, true);
                          }));
    askTextRoomWhoIsIn();
}

void JanusMeetingClient::subscribe(const QString &id)
{
    const auto found = m_remotes.find(id);
    if (found == m_remotes.end() || !found->publishing || found->subscribing || found->handle != 0 || !m_connection)
        return; // nothing to receive, received already, or on its way
    found->subscribing = true;
    found->subscribedSince.start();
    m_connection->attach(kVideoRoom, whileCurrent([this, id](qint64 handle, const QString &error) {
        auto it = m_remotes.find(id);
        if (it == m_remotes.end() || m_phase != Phase::joined || !it->subscribing) {
            if (handle != 0 && m_connection)
                m_connection->detach(handle);
            return;
        }
        it->subscribing = false;
        if (handle == 0) {
            subscribeAgain(id, QStringLiteral("the server gave no handle (%1)").arg(error));
            return;
        }
        it->handle = handle;
        it->peer = makePeer(WebRtcPeer::Kind::subscriber, peerOptions());
        it->peer->setPlaybackVolume(m_playbackVolume);
        it->user->setStreamView(it->peer->receivedVideo());
        it->pictureSilence.start();
        connect(it->peer->receivedVideo(), &VideoFrameSource::frameChanged, this, [this, id] {
            if (auto it = m_remotes.find(id); it != m_remotes.end())
                it->pictureSilence.start();
        });
        wirePeer(it->peer, handle);
        connect(it->peer, &WebRtcPeer::localDescription, this, [this, handle](const QString &type, const QString &sdp) {
            if (m_connection)
                m_connection->message(handle, {{QStringLiteral("request"), QStringLiteral("start")}}, jsep(type, sdp));
        });
        const QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                               {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                               {QStringLiteral("room"), m_room.room},
                               {QStringLiteral("pin"), m_room.key},
                               {QStringLiteral("private_id"), m_privateId},
                               {QStringLiteral("streams"), QJsonArray{QJsonObject{{QStringLiteral("feed"), id}}}}};
        WebRtcPeer *peer = it->peer;
        m_connection->message(handle, body, {}, whileCurrent([this, id, peer](const QJsonObject &reply) {
            auto it = m_remotes.find(id);
            if (it == m_remotes.end() || it->peer != peer)
                return; // left, or received again since
            const std::optional<JanusConnection::Description> offer =
                JanusConnection::sessionDescription(reply, QStringLiteral("offer"));
            if (!offer) {
                subscribeAgain(id, QStringLiteral("no offer: ") + JanusConnection::errorText(reply));
                return;
            }
            peer->setRemoteDescription(offer->type, offer->sdp);
        }));
        dispatchToMain(this, [this, id] {
            const auto it = m_remotes.constFind(id);
            if (it != m_remotes.constEnd() && it->announced && m_phase == Phase::joined)
                emit didMeetingDataRefreshed(meeting(), CVMeetingRefreshReason::participantUpdated);
        });
    }));
}

void JanusMeetingClient::unsubscribe(Remote &remote)
{
    remote.subscribing = false;
    if (remote.handle != 0 && m_connection)
        m_connection->detach(remote.handle);
    remote.handle = 0;
    remote.user->setStreamView(nullptr);
    dispose(std::exchange(remote.peer, nullptr));
}

void JanusMeetingClient::dispose(WebRtcPeer *peer)
{
    if (!peer)
        return;
    peer->disconnect(this);
    peer->deleteLater(); // it may be the one whose signal brought us here
}

void JanusMeetingClient::leftRoom(const QString &id, bool videoRoom)
{
    const auto it = m_remotes.find(id);
    if (it == m_remotes.end())
        return;
    (videoRoom ? it->inVideoRoom : it->inTextRoom) = false;
    if (videoRoom) {
        it->publishing = false;
        unsubscribe(*it);
    }
    // A participant is in the party while in either room.
    if (!it->inVideoRoom && !it->inTextRoom)
        removeRemote(id, CVUserLeftReason::leaveMeeting);
}

void JanusMeetingClient::removeRemote(const QString &id, CVUserLeftReason reason)
{
    const auto it = m_remotes.find(id);
    if (it == m_remotes.end())
        return;
    log(QStringLiteral("Participant %1 left").arg(id));
    Remote remote = *it;
    m_remotes.erase(it);
    m_order.removeAll(id);
    unsubscribe(remote);
    if (m_loudestId == id)
        updateLoudest({});
    if (!remote.announced)
        return;
    const CVMeetingUserRef user = remote.user;
    dispatchToMain(this, [this, user, reason] {
        if (m_phase == Phase::joined)
            emit didRemoteUserLeftMeeting(meeting(), user, reason);
    });
}

void JanusMeetingClient::updateLoudest(const QString &id)
{
    if (id == m_loudestId || (!id.isEmpty() && !m_remotes.contains(id) && id != m_localId))
        return;
    m_loudestId = id;
    dispatchToMain(this, [this, id] {
        if (m_phase != Phase::joined)
            return;
        CVMeetingUserRef loudest;
        if (id == m_localId)
            loudest = m_local;
        else if (const auto it = m_remotes.constFind(id); it != m_remotes.constEnd() && it->announced)
            loudest = it->user;
        if (m_local)
            m_local->setLoudest(loudest == m_local);
        for (const Remote &remote : std::as_const(m_remotes))
            remote.user->setLoudest(remote.user == loudest);
        emit didLoudestSpeakerUpdated(meeting(), loudest);
    });
}

void JanusMeetingClient::publishAgain()
{
    if (!settingUp() || m_publisher || !m_oldPublisherGone)
        return;
    log(QStringLiteral("Publishing again"));
    publish();
}

bool JanusMeetingClient::settingUp() const
{
    return m_phase == Phase::joining || (m_phase == Phase::joined && m_restartingMedia);
}

void JanusMeetingClient::watchMediaPath()
{
    // The media's own paths can break while signalling works (a new network: the old addresses are
    // gone). Media that has had no word from the server for a while, once signalling has been back
    // long enough for a path that only paused to resume, is connected again.
    if (m_phase != Phase::joined || m_restartingMedia || !m_connection || !m_publisher || !m_signallingUp.isValid()
        || m_signallingUp.elapsed() < kSettleAfterResume.count())
        return;
    if (const std::chrono::milliseconds silence = m_publisher->reportSilence(); silence >= kMediaPathSilence) {
        log(QStringLiteral("No word from the server over the media's path for %1 ms; connecting the media again")
                .arg(silence.count()));
        restartMedia();
    } else {
        watchSubscriptions();
    }
}

void JanusMeetingClient::followAddresses()
{
    if (m_phase != Phase::joined || !m_connection || !m_networkWatch)
        return;
    const QList<LocalAddress> machine = m_networkWatch->addresses();
    ConnectionAddresses connections;
    connections.signallingUses = m_connection->localAddress();
    connections.signallingUp = !m_connection->isReconnecting();
    // A publishing connection still to be made takes the addresses of its time: only one that exists
    // (the current, or the next one on its way up) can have lost its own.
    const bool publisherToCome = m_restartingMedia && !m_publisher;
    if (m_publisher) {
        connections.mediaOffered = m_publisherAddresses;
        connections.mediaUses = QHostAddress(m_publisher->usedLocalAddress());
        connections.mediaFlowing = m_publishing && !m_restartingMedia && m_mediaConnected
                                   && m_publisher->reportSilence() < kMediaPathSilence / 2;
    }
    const NetworkChangeResponse response = respondToAddresses(machine, offerableAddresses(), connections);
    QStringList usable;
    for (const LocalAddress &local : machine)
        if (local.usable)
            usable.append(local.address.toString());
    log(QStringLiteral("The machine's usable addresses: %1%2")
            .arg(usable.isEmpty() ? QStringLiteral("none") : usable.join(QStringLiteral(", ")),
                 response.why.isEmpty() ? QString() : QStringLiteral(" (") + response.why + QLatin1Char(')')));
    if (response.connectSignallingAgain)
        m_connection->reconnectNow(response.why);
    if (response.connectMediaAgain && !publisherToCome) {
        log(QStringLiteral("The network changed; connecting the media again"));
        restartMedia();
    }
}

void JanusMeetingClient::watchSubscriptions()
{
    // The published media is heard, so a subscription that is not has a fault of its own.
    for (const QString &id : QStringList(m_order)) {
        auto it = m_remotes.find(id);
        if (it == m_remotes.end() || !it->peer || !it->subscribedSince.isValid())
            continue;
        if (it->user->isVideoMuted())
            it->pictureSilence.start(); // no pictures to wait for; counted from when the camera comes on
        // Whether the server's reports have started says little (some connections hear none for long
        // while their media flows): a report silence counts once reports came, pictures always.
        const std::chrono::milliseconds silence = it->peer->reportSilence();
        const bool pastDeadline = it->subscribedSince.elapsed() >= kSubscriptionDeadline.count();
        if (silence >= kMediaPathSilence)
            subscribeAgain(id, QStringLiteral("no word from the server for %1 ms").arg(silence.count()));
        else if (pastDeadline && it->pictureSilence.isValid() && it->pictureSilence.elapsed() >= kPictureSilence.count())
            subscribeAgain(id, QStringLiteral("no picture for %1 ms with the camera on").arg(it->pictureSilence.elapsed()));
        else if (silence.count() > 0 && it->pictureSilence.isValid() && it->pictureSilence.elapsed() < kPictureSilence.count())
            it->subscriptionRetries = 0; // flowing: the next fault starts its back-off afresh
    }
}

void JanusMeetingClient::subscribeAgain(const QString &id, const QString &why)
{
    auto it = m_remotes.find(id);
    if (it == m_remotes.end() || it->retryPending)
        return;
    const auto backOff = std::min(std::chrono::milliseconds(1000 << std::min(it->subscriptionRetries, 3)), kMaxSubscriptionBackOff);
    ++it->subscriptionRetries;
    log(QStringLiteral("Receiving participant %1 failed (%2); receiving them again in %3 ms").arg(id, why).arg(backOff.count()));
    unsubscribe(*it);
    it->retryPending = true;
    QTimer::singleShot(backOff, this, whileCurrent([this, id] {
        auto it = m_remotes.find(id);
        if (it == m_remotes.end())
            return;
        it->retryPending = false;
        if (m_phase == Phase::joined)
            subscribe(id);
    }));
}

void JanusMeetingClient::restartMedia()
{
    if (!m_publisher || !m_connection)
        return; // the next publishing connection is on its way already
    m_restartingMedia = true;
    const quint64 restart = ++m_mediaRestart;
    // Not for ever: a restart that does not complete lets the next one try.
    QTimer::singleShot(kDefaultJoinDeadline, this, whileCurrent([this, restart] {
        if (restart == m_mediaRestart)
            m_restartingMedia = false;
    }));

    // Publishing: the old connection goes, a new one is offered on the same handle, under the sources
    // the first one sent under (a connection replaced before it sent has none of its own).
    m_publishSent = false;
    m_publishing = false;
    const QPair<quint32, quint32> sent = m_publisher->sendingSsrcs();
    m_replacedSsrcs = sent.first != 0 || sent.second != 0 ? sent : m_publisherSsrcs;
    m_local->setStreamView(nullptr); // the preview goes with its connection; the next one brings its own
    dispose(std::exchange(m_publisher, nullptr));
    // The server must have let the old connection go (its "hangup") before it takes a new one on the
    // same handle; a connection that went already is not waited for long.
    m_oldPublisherGone = false;
    QTimer::singleShot(kOldConnectionWait, this, whileCurrent([this, restart] {
        if (restart != m_mediaRestart)
            return;
        if (!m_oldPublisherGone && m_restartingMedia && !m_publisher)
            log(QStringLiteral("The server has not let the old media connection go; publishing again all the same"));
        m_oldPublisherGone = true;
        publishAgain();
    }));
    m_connection->message(m_publisherHandle, {{QStringLiteral("request"), QStringLiteral("unpublish")}}, {},
                          whileCurrent([this, restart](const QJsonObject &reply) {
                              if (restart != m_mediaRestart)
                                  return;
                              if (JanusConnection::errorCode(reply) != 0) { // not publishing: nothing to wait for
                                  log(QStringLiteral("Unpublishing: ") + JanusConnection::errorText(reply));
                                  m_oldPublisherGone = true;
                              }
                              publishAgain();
                          }));
    // The text room: a new handle and channel under the same name.
    m_textRoomAttempts = 0;
    reopenTextRoom();
    // Every subscription, made again.
    for (auto it = m_remotes.begin(); it != m_remotes.end(); ++it) {
        if (!it->peer && !it->subscribing)
            continue;
        unsubscribe(*it);
        subscribe(it.key());
    }
}

void JanusMeetingClient::muteLocalAudio(bool isMute)
{
    if (m_phase != Phase::joined) {
        log(QStringLiteral("muteLocalAudio ignored: not in a party"));
        return;
    }
    m_local->setAudioMuted(isMute);
    if (m_publisher) // none while the media is connected anew: the next one starts as set here
        m_publisher->setAudioSending(!isMute);
    announceState();
    dispatchToMain(this, [this, isMute] {
        if (m_phase == Phase::joined)
            emit didLocalUserMicStatusUpdated(meeting(), isMute);
    });
}

void JanusMeetingClient::muteLocalVideo(bool isMute)
{
    if (m_phase != Phase::joined) {
        log(QStringLiteral("muteLocalVideo ignored: not in a party"));
        return;
    }
    m_local->setVideoMuted(isMute);
    if (m_publisher)
        m_publisher->setVideoSending(!isMute);
    m_local->setStreamView(isMute || !m_publisher ? nullptr : m_publisher->localPreview());
    announceState();
    dispatchToMain(this, [this, isMute] {
        if (m_phase == Phase::joined)
            emit didLocalUserVideoStatusUpdated(meeting(), isMute);
    });
}

void JanusMeetingClient::switchCamera()
{
    // One camera is used; switching is answered as the in-process meeting answers it.
    if (m_phase != Phase::joined)
        return;
    dispatchToMain(this, [this] {
        if (m_phase == Phase::joined)
            emit didMeetingDataRefreshed(meeting(), CVMeetingRefreshReason::participantUpdated);
    });
}

void JanusMeetingClient::setRemoteUsersPlaybackVolumeLevel(float newLevel)
{
    if (std::isnan(newLevel)) {
        log(QStringLiteral("Playback volume that is not a number ignored"));
        return;
    }
    m_playbackVolume = std::clamp(newLevel, 0.0f, 1.0f);
    for (const Remote &remote : std::as_const(m_remotes))
        if (remote.peer)
            remote.peer->setPlaybackVolume(m_playbackVolume);
}

void JanusMeetingClient::subscribeParticipantAudio(const QString &uid)
{
    // Every participant is received from the moment they publish; this only makes sure of it.
    if (m_phase == Phase::joined)
        subscribe(uid);
}

void JanusMeetingClient::subscribeParticipantVideo(const QString &uid)
{
    if (m_phase == Phase::joined)
        subscribe(uid);
}

} // namespace wp
