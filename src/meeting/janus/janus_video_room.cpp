// The networked meeting client's video room: its publisher (JanusPublisher) and a subscription to
// everyone else (JanusSubscription) set up and watched from here, the roster the room reports, and
// connecting the media anew when its paths are cut.

#include "janus_meeting_client.h"

#include "janus_client_support.h"
#include "janus_publisher.h"
#include "janus_subscription.h"
#include "janus_text_room_opening.h"

#include "meeting/party_configuration.h"
#include "meeting/video_frame_source.h"

#include "platform/main_thread.h"

#include <QJsonArray>
#include <QSet>

namespace wp {

using namespace janus_client;

int JanusMeetingClient::publishedVideoBitrate() const
{
    return m_publisher && m_publisher->peer() ? m_publisher->peer()->videoBitrate() : 0;
}

WebRtcPeer::FrameCounts JanusMeetingClient::sentFrames() const
{
    return m_publisher && m_publisher->peer() ? m_publisher->peer()->frameCounts() : WebRtcPeer::FrameCounts{};
}

WebRtcPeer::FrameCounts JanusMeetingClient::receivedFrames(const QString &id) const
{
    const auto it = m_remotes.constFind(id);
    return it != m_remotes.constEnd() && it->subscription && it->subscription->peer() ? it->subscription->peer()->frameCounts()
                                                                                       : WebRtcPeer::FrameCounts{};
}

void JanusMeetingClient::publish()
{
    WebRtcPeer *peer = m_publisher->publish(publisherOptions());
    peer->setAudioSending(!m_local->isAudioMuted());
    peer->setVideoSending(!m_local->isVideoMuted());
    if (!m_local->isVideoMuted())
        m_local->setStreamView(peer->localPreview());
    m_publisher->start();
}

void JanusMeetingClient::publisherFailed(const QString &why)
{
    if (m_phase == Phase::joining) {
        failJoin(CVMeetingJoinError::failedToJoinCall(why), QStringLiteral("media: ") + why);
    } else if (m_phase == Phase::joined && !m_publisher->isConnectingAnew()) {
        log(QStringLiteral("The published media failed (%1); connecting the media again").arg(why));
        restartMedia();
    }
}

void JanusMeetingClient::publishedMediaUp()
{
    setNetwork(true);
    completeJoinWhenReady();
}

void JanusMeetingClient::publishedMediaConnected(bool connected)
{
    // The network is up while the signalling connection and the published media's ICE both are.
    if (m_phase == Phase::joined)
        setNetwork(connected && m_connection && !m_connection->isReconnecting());
}

void JanusMeetingClient::localAudioLevel(int level)
{
    // The level arrives queued already, outside any call of the delegate's: it is reported as it comes.
    if (m_phase != Phase::joined)
        return;
    // What the cleaned microphone keeps counts only while its voice detector hears a voice, and
    // while a friend speaks only far above what the canceller leaves of them: the programme and the
    // friends' voices that the canceller left are nobody speaking.
    // A friend's voice playing is known from the output at once; the server tells who talks later.
    const bool soundValid = m_sound && m_sound->isValid();
    const bool friendSpeaking = (!m_progress.loudestId.isEmpty() && m_progress.loudestId != m_localId)
                                || (soundValid && m_sound->friendVoicePlaying());
    const int heard = soundValid ? PartySound::heardSpeechLevel(level, m_progress.voiceHeard, friendSpeaking) : level;
    emit didLocalSpeakerVolumeChanges(meeting(), heard, heard > PartyConfiguration::kSpeechVolumeThreshold);
}

void JanusMeetingClient::routeEvent(qint64 handle, const QJsonObject &message)
{
    const QString kind = text(message, "janus");
    if (m_publisher && handle == m_publisher->handle()) {
        if (kind == QLatin1String("event"))
            publisherEvent(message);
        else if (kind != QLatin1String("hangup") || m_phase == Phase::joined)
            m_publisher->handleEvent(kind, message);
        return;
    }
    if (m_textRoom && handle == m_textRoom->handle()) {
        if (kind == QLatin1String("trickle"))
            addRemoteCandidate(m_textRoom->peer(), message);
        return;
    }
    for (const Remote &remote : std::as_const(m_remotes))
        if (remote.subscription && remote.subscription->handle() == handle) {
            remote.subscription->handleEvent(kind, message);
            return;
        }
}

void JanusMeetingClient::publisherEvent(const QJsonObject &message)
{
    const QJsonObject data = JanusConnection::pluginData(message);
    const QString kind = text(data, "videoroom");
    if (kind == QLatin1String("talking")) {
        updateLoudest(peerText(data.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength));
    } else if (kind == QLatin1String("stopped-talking")) {
        if (peerText(data.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength) == m_progress.loudestId)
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
    auto announce = [this, id] {
        auto it = m_remotes.find(id);
        if (it == m_remotes.end() || it->announced || m_phase != Phase::joined)
            return;
        it->announced = true;
        emit didRemoteUserJoinedMeeting(meeting(), it->user);
    };
    // Someone who comes and goes again and again is shown once it stays; gone before that, it was
    // never shown, and its leave is not either.
    const std::chrono::milliseconds hold = m_progress.arrivals.delayFor(id, QDateTime::currentMSecsSinceEpoch());
    if (hold.count() == 0) {
        dispatchToMain(this, announce);
        return;
    }
    static RepeatedLine held(kArea, QStringLiteral("Arrivals coming faster than they are shown; each shown once it stays"));
    held.log();
    QTimer::singleShot(hold, this, whileCurrent(announce));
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
    if (m_phase != Phase::joined || !m_connection || !m_publisher)
        return;
    m_connection->message(m_publisher->handle(), {{QStringLiteral("request"), QStringLiteral("listparticipants")},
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
    if (found == m_remotes.end() || !found->publishing || found->subscription || !m_connection)
        return; // nothing to receive, received already, or on its way
    found->subscription = new JanusSubscription(
        m_connection, {m_room.room, m_room.key, m_progress.privateId, id},
        [this, id](QObject *parent) {
            WebRtcPeer::Options options = peerOptions();
            options.mediaSender = id;
            return m_backends.peer(WebRtcPeer::Kind::subscriber, options, parent);
        },
        this);
    connect(found->subscription, &JanusSubscription::attached, this, [this, id] { subscriptionAttached(id); });
    connect(found->subscription, &JanusSubscription::failed, this, [this, id](const QString &why) { subscribeAgain(id, why); });
}

void JanusMeetingClient::subscriptionAttached(const QString &id)
{
    const auto it = m_remotes.find(id);
    if (it == m_remotes.end() || !it->subscription)
        return;
    WebRtcPeer *peer = it->subscription->peer();
    peer->setPlaybackVolume(m_playbackVolume);
    it->user->setStreamView(peer->receivedVideo());
    dispatchToMain(this, [this, id] {
        const auto it = m_remotes.constFind(id);
        if (it != m_remotes.constEnd() && it->announced && m_phase == Phase::joined)
            emit didMeetingDataRefreshed(meeting(), CVMeetingRefreshReason::participantUpdated);
    });
}

void JanusMeetingClient::unsubscribe(Remote &remote)
{
    remote.user->setStreamView(nullptr);
    if (JanusSubscription *subscription = std::exchange(remote.subscription, nullptr)) {
        subscription->letGo();
        dispose(subscription);
    }
}

void JanusMeetingClient::dispose(QObject *piece)
{
    if (!piece)
        return;
    piece->disconnect(this);
    piece->deleteLater(); // it may be the one whose signal brought us here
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
    if (m_progress.loudestId == id)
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
    if (id == m_progress.loudestId || (!id.isEmpty() && !m_remotes.contains(id) && id != m_localId))
        return;
    m_progress.loudestId = id;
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
    if (!settingUp() || !m_publisher || m_publisher->peer())
        return;
    log(QStringLiteral("Publishing again"));
    publish();
}

bool JanusMeetingClient::settingUp() const
{
    return m_phase == Phase::joining || (m_phase == Phase::joined && m_publisher && m_publisher->isConnectingAnew());
}

void JanusMeetingClient::watchMediaPath()
{
    // The media's own paths can break while signalling works (a new network: the old addresses are
    // gone). Media that has had no word from the server for a while, once signalling has been back
    // long enough for a path that only paused to resume, is connected again.
    if (m_phase != Phase::joined || !m_connection || !m_publisher || m_publisher->isConnectingAnew() || !m_publisher->peer()
        || !m_signallingUp.isValid() || m_signallingUp.elapsed() < kSettleAfterResume.count())
        return;
    if (const std::chrono::milliseconds silence = m_publisher->peer()->reportSilence(); silence >= kMediaPathSilence) {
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
    WebRtcPeer *publishing = m_publisher ? m_publisher->peer() : nullptr;
    const bool publisherToCome = m_publisher && m_publisher->isConnectingAnew() && !publishing;
    if (publishing) {
        connections.mediaOffered = m_publisher->offeredAddresses();
        connections.mediaUses = QHostAddress(publishing->usedLocalAddress());
        connections.mediaFlowing = m_publisher->isPublishing() && !m_publisher->isConnectingAnew() && m_publisher->isConnected()
                                   && publishing->reportSilence() < kMediaPathSilence / 2;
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
        if (it == m_remotes.end() || !it->subscription || !it->subscription->peer())
            continue;
        if (const QString fault = it->subscription->fault(!it->user->isVideoMuted()); !fault.isEmpty())
            subscribeAgain(id, fault);
        else if (it->subscription->isFlowing())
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
    if (!m_publisher || !m_publisher->peer() || !m_connection)
        return; // the next publishing connection is on its way already
    // Publishing: the old connection goes, a new one is offered on the same handle once the server
    // has let the old one go. The preview goes with its connection; the next one brings its own.
    m_local->setStreamView(nullptr);
    m_publisher->connectAnew();
    // The text room: a new handle and channel under the same name.
    m_progress.textRoomAttempts = 0;
    reopenTextRoom();
    // Every subscription, made again.
    for (auto it = m_remotes.begin(); it != m_remotes.end(); ++it) {
        if (!it->subscription)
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
    if (m_publisher && m_publisher->peer()) // none while the media is connected anew: the next one starts as set here
        m_publisher->peer()->setAudioSending(!isMute);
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
    WebRtcPeer *publishing = m_publisher ? m_publisher->peer() : nullptr;
    if (publishing)
        publishing->setVideoSending(!isMute);
    m_local->setStreamView(isMute || !publishing ? nullptr : publishing->localPreview());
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
        if (remote.subscription && remote.subscription->peer())
            remote.subscription->peer()->setPlaybackVolume(m_playbackVolume);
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
