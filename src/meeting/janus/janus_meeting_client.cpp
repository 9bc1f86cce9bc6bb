// The networked meeting client's session: its parameters, the connection to the media server, joining
// step by step, leaving and tearing down. The rooms are in janus_video_room.cpp and janus_text_room.cpp.

#include "janus_meeting_client.h"

#include "meeting/e2ee/media_frames.h"

#include "janus_client_support.h"
#include "janus_publisher.h"
#include "janus_subscription.h"
#include "janus_text_room_opening.h"

#include "janus_rooms.h"
#include "meeting/party_configuration.h"
#include "meeting/client_configuration.h"

#include "platform/main_thread.h"
#include "platform/log.h"
#include "platform/media_authorization.h"

#include <utility>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace wp {

using namespace janus_client;

const QString JanusMeetingClient::kServerUrlParameter = QStringLiteral("cv_media_server_url");
const QString JanusMeetingClient::kIceAddressParameter = QStringLiteral("cv_ice_address");
const QString JanusMeetingClient::kAudioOutputParameter = QStringLiteral("cv_audio_output");
const QString JanusMeetingClient::kReconnectLimitParameter = QStringLiteral("cv_reconnect_limit");
const QString JanusMeetingClient::kVideoFrameRateParameter = QStringLiteral("cv_video_frame_rate");
const QString JanusMeetingClient::kEchoCancellationParameter = QStringLiteral("cv_echo_cancellation");
const QString JanusMeetingClient::kNoiseSuppressionParameter = QStringLiteral("cv_noise_suppression");
const QString JanusMeetingClient::kGainControlParameter = QStringLiteral("cv_gain_control");

JanusMeetingClient::JanusMeetingClient(QObject *parent) : JanusMeetingClient(Backends{}, parent) {}

JanusMeetingClient::JanusMeetingClient(Backends backends, QObject *parent) : CVClient(parent), m_backends(std::move(backends))
{
    if (!m_backends.connection)
        m_backends.connection = [](QObject *owner) { return new JanusConnection(owner); };
    if (!m_backends.peer) {
        m_backends.peer = [](WebRtcPeer::Kind kind, WebRtcPeer::Options options, QObject *owner) {
            return new WebRtcPeer(kind, std::move(options), owner);
        };
        if (!m_backends.sound)
            m_backends.sound = [](const PartySound::Options &options) { return std::make_shared<PartySound>(options); };
    }
    if (!m_backends.networkWatch)
        m_backends.networkWatch = [](QObject *owner) { return new NetworkWatch(owner); };
    if (!m_backends.roomAccess)
        m_backends.roomAccess = [this](const CVJoinMeetingData &data, QObject *context,
                                       std::function<void(const RoomAccess &)> done) {
            requestRoomAccess(getServerEnvironment().rawValue(), data, context, std::move(done));
        };
    m_joinTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        if (m_phase != Phase::joining)
            return;
        QStringList missing;
        if (!m_publisher || !m_publisher->isPublishing())
            missing.append(QStringLiteral("the picture and sound's connection"));
        if (!inTextRoom())
            missing.append(textRoomJoinSent() ? QStringLiteral("the text room's answer") : QStringLiteral("the text channel"));
        failJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("The party could not be joined in time")),
                 QStringLiteral("not joined within %1 ms (still waiting for %2)")
                     .arg(m_joinDeadline.count())
                     .arg(missing.isEmpty() ? QStringLiteral("nothing") : missing.join(QStringLiteral(" and "))));
    });
    m_tailProbeTimer.setInterval(kTailProbeInterval);
    m_moveCheck.setSingleShot(true);
    connect(&m_moveCheck, &QTimer::timeout, this, &JanusMeetingClient::checkForMove);
    connect(&m_tailProbeTimer, &QTimer::timeout, this, &JanusMeetingClient::sendTailProbe);
    m_mediaWatch.setInterval(1000);
    connect(&m_mediaWatch, &QTimer::timeout, this, &JanusMeetingClient::watchMediaPath);
}

QString JanusMeetingClient::participantIdFor(const QString &textName)
{
    return QString::fromLatin1(QCryptographicHash::hash(textName.toUtf8(), QCryptographicHash::Sha256).toHex());
}

JanusMeetingClient::~JanusMeetingClient()
{
    teardown();
}

void JanusMeetingClient::setParameters(const QVariantMap &params)
{
    const QString iceAddress = configuredIceAddress();
    for (auto it = params.begin(); it != params.end(); ++it)
        m_params.insert(it.key(), it.value());
    if (params.value(rawValue(CVClientConstants::getConfigOnLoad)).toBool())
        announceMeetingConfiguration(this, m_params);
    // A host that names the new address once the network changed: the media moves to it at once.
    if (configuredIceAddress() != iceAddress)
        followAddresses();
}

QString JanusMeetingClient::parameter(const QString &key, const char *environment, const QString &fallback) const
{
    const QVariant value = m_params.value(key);
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return value.toString();
    const QString fromEnvironment = qEnvironmentVariable(environment);
    return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
}

bool JanusMeetingClient::switchedOn(const QString &key, const char *environment) const
{
    const QVariant value = m_params.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.isValid())
        log(QStringLiteral("Parameter %1 is not a Boolean; left on").arg(key));
    return qEnvironmentVariable(environment) != QLatin1String("0");
}

PartySound::Options JanusMeetingClient::soundOptions() const
{
    PartySound::Options options;
    options.output = parameter(kAudioOutputParameter, "WP_AUDIO_OUTPUT");
    options.microphone = publisherOptions().microphone;
    options.echoCancellation = switchedOn(kEchoCancellationParameter, "WP_ECHO_CANCELLATION");
    options.noiseSuppression = switchedOn(kNoiseSuppressionParameter, "WP_NOISE_SUPPRESSION");
    options.gainControl = switchedOn(kGainControlParameter, "WP_GAIN_CONTROL");
    return options;
}

void JanusMeetingClient::startSound()
{
    if (m_sound || !m_backends.sound)
        return;
    m_sound = m_backends.sound(soundOptions());
    if (!m_sound)
        return;
    connect(m_sound.get(), &PartySound::voiceActivity, this, [this](bool voice) { m_progress.voiceHeard = voice; });
    // Without its sound the party goes on: pictures and chat still work.
    connect(m_sound.get(), &PartySound::failed, this, [](const QString &why) {
        logLine(QStringLiteral("Sound"), QStringLiteral("The party goes on without sound: ") + why);
    });
    routeProgramme();
}

void JanusMeetingClient::setProgrammeSound(ProgrammeSound *programme)
{
    if (m_programme == programme)
        return;
    if (m_programme)
        m_programme->setPlayer({});
    m_programme = programme;
    routeProgramme();
}

void JanusMeetingClient::routeProgramme()
{
    if (!m_programme)
        return;
    if (!m_sound || !m_sound->isValid()) {
        m_programme->setPlayer({});
        return;
    }
    std::weak_ptr<PartySound> sound = m_sound;
    m_programme->setPlayer([sound](const QByteArray &pcm, int sampleRate, int channels) {
        const std::shared_ptr<PartySound> playing = sound.lock();
        return playing && playing->writeProgramme(pcm, sampleRate, channels);
    });
}

QUrl JanusMeetingClient::serverUrl() const
{
    const QUrl url(parameter(kServerUrlParameter, "WP_MEDIA_SERVER_URL", kDefaultServerUrl));
    if (!url.isValid() || (url.scheme() != QLatin1String("ws") && url.scheme() != QLatin1String("wss"))
        || url.host().isEmpty())
        return {};
    return url;
}

std::chrono::milliseconds JanusMeetingClient::reconnectLimit() const
{
    bool ok = false;
    const double seconds = m_params.value(kReconnectLimitParameter).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 3600)
        return std::chrono::seconds(kDefaultReconnectLimitSeconds);
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

CVApiServer JanusMeetingClient::getServerEnvironment() const
{
    return apiServerFromParameters(m_params);
}

QString JanusMeetingClient::configuredIceAddress() const
{
    return parameter(kIceAddressParameter, "WP_ICE_ADDRESS");
}

QList<QHostAddress> JanusMeetingClient::offerableAddresses() const
{
    if (const QString configured = configuredIceAddress(); !configured.isEmpty())
        return {QHostAddress(configured)};
    return m_networkWatch ? addressesToOffer(m_networkWatch->addresses(), {}) : QList<QHostAddress>{};
}

WebRtcPeer::Options JanusMeetingClient::peerOptions() const
{
    WebRtcPeer::Options options;
    options.iceAddress = configuredIceAddress();
    // Every usable address as the machine has it now: after a change of network the next connection
    // offers the new ones.
    if (options.iceAddress.isEmpty())
        for (const QHostAddress &address : offerableAddresses())
            options.localAddresses.append(address.toString());
    options.audioOutput = parameter(kAudioOutputParameter, "WP_AUDIO_OUTPUT");
    options.name = m_data.displayName;
    options.sound = m_sound;
    options.mediaKeys = m_mediaKeys;
    for (const RoomCredentials::Relay &relay : m_room.relays)
        options.relays.append({relay.url, relay.username, relay.credential});
    return options;
}

WebRtcPeer::Options JanusMeetingClient::publisherOptions() const
{
    WebRtcPeer::Options options = peerOptions();
    // A real camera and microphone when there and allowed; otherwise the synthetic camera with the name
    // on it, and silence.
    auto &authorization = MediaAuthorizationProvider::current();
    const QString devices = QStringLiteral("/dev");
    if (authorization.status(CaptureMediaType::video) == PlatformAuthorizationStatus::authorized)
        options.cameraDevice = DesktopMediaAuthorizationProvider::captureDevices(CaptureMediaType::video, devices).value(0);
    if (authorization.status(CaptureMediaType::audio) == PlatformAuthorizationStatus::authorized
        && DesktopMediaAuthorizationProvider::hasCaptureDevice(CaptureMediaType::audio, devices))
        options.microphone = QStringLiteral("autoaudiosrc");
    // A developer's stand-in for the microphone (a GStreamer source description), for tests and benchmarks.
    if (const QString microphone = qEnvironmentVariable("WP_MICROPHONE"); !microphone.isEmpty())
        options.microphone = microphone;
    bool ok = false;
    const int framesPerSecond = m_params.contains(kVideoFrameRateParameter)
                                    ? m_params.value(kVideoFrameRateParameter).toInt(&ok)
                                    : qEnvironmentVariable("WP_VIDEO_FRAME_RATE").toInt(&ok);
    if (ok && framesPerSecond >= 1 && framesPerSecond <= WebRtcPeer::kMaxFramesPerSecond)
        options.framesPerSecond = framesPerSecond;
    return options;
}




CVMeeting JanusMeetingClient::meeting() const
{
    CVMeeting snapshot;
    snapshot.meetingId = m_data.meetingId;
    snapshot.localParticipant = m_local;
    if (m_local)
        snapshot.allParticipants.append(m_local);
    for (const QString &id : m_order)
        if (const auto it = m_remotes.find(id); it != m_remotes.end() && it->announced)
            snapshot.allParticipants.append(it->user);
    return snapshot;
}

void JanusMeetingClient::joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                                     CVClientDelegate *delegate)
{
    if (m_phase != Phase::idle) {
        log(QStringLiteral("joinMeeting ignored: already in a party"));
        return;
    }
    routeEventsTo(delegate);
    m_data = data;
    m_data.displayName = data.displayName.left(kMaxDisplayName);
    m_config = config;
    m_phase = Phase::joining;
    m_join = std::make_unique<QObject>();
    if (data.meetingId.isEmpty() || data.meetingPin.isEmpty()) {
        failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails), QStringLiteral("no party or PIN"));
        return;
    }
    // The party's secret stays here: the service, the logs and the events see the service's identifier only.
    const PartyIdentifierSplit identifier = splitPartyIdentifier(data.meetingId);
    m_data.meetingId = data.meetingId.section(QLatin1Char('#'), 0, 0);
    m_mediaKeys.reset();
    if (std::holds_alternative<PartyIdentifierError>(identifier)) {
        failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails),
                 std::get<PartyIdentifierError>(identifier) == PartyIdentifierError::malformedSecret
                     ? QStringLiteral("the party's secret in its identifier is malformed")
                     : QStringLiteral("no party identifier before its secret"));
        return;
    }
    const std::optional<PartySecret> secret = std::get<PartyIdentifierParts>(identifier).secret;
    QString why;
    if (!WebRtcPeer::initialise(&why)) {
        failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
        return;
    }
    const QUrl url = serverUrl();
    if (url.isEmpty()) {
        failJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("No media server address")),
                 QStringLiteral("the media server address is not a ws:// or wss:// address"));
        return;
    }
    m_history.clear();
    m_heldPlayback.clear();
    m_seenMessageIds.clear();
    m_seenOrder.clear();
    m_remotes.clear();
    m_order.clear();
    m_progress = {};
    if (!m_networkWatch) {
        m_networkWatch = m_backends.networkWatch(this);
        connect(m_networkWatch, &NetworkWatch::addressesChanged, this, &JanusMeetingClient::followAddresses);
    }
    m_textName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_localId = participantIdFor(m_textName);
    m_local = CVMeetingUserRef::create(m_localId, m_data.displayName, m_localId);
    if (secret)
        m_mediaKeys = std::make_shared<PartyMediaKeys>(*secret, m_localId);
    m_local->setAudioMuted(!config.isInitialAudioOn);
    m_local->setVideoMuted(!config.isInitialVideoOn);
    m_joinTimer.start(m_joinDeadline);
    log(QStringLiteral("Joining party %1").arg(m_data.meetingId));
    m_backends.roomAccess(m_data, this, whileCurrent([this](const RoomAccess &access) { accessGranted(access); }));
}

void JanusMeetingClient::accessGranted(const RoomAccess &access)
{
    if (m_phase != Phase::joining)
        return;
    if (const auto *refused = std::get_if<CVMeetingJoinError>(&access)) {
        failJoin(*refused, QStringLiteral("the party service did not grant the room"));
        return;
    }
    m_room = std::get<RoomCredentials>(access);
    connectToServer();
}

void JanusMeetingClient::connectToServer()
{
    // The party service names the party's media server when there are several; else the setting.
    const QUrl url = m_room.mediaServer.isEmpty() ? serverUrl() : m_room.mediaServer;
    m_connection = m_backends.connection(this);
    // Relay credentials last minutes; connections made later in the party take renewed ones. The
    // renewal goes with the connection, that is, with this join.
    auto *renewal = new RelayRenewal([this](QObject *context, auto done) { m_backends.roomAccess(m_data, context, std::move(done)); },
                                     m_room.relays, m_connection);
    connect(renewal, &RelayRenewal::renewed, this, [this](const QList<RoomCredentials::Relay> &relays) { m_room.relays = relays; });
    connect(m_connection, &JanusConnection::opened, this, &JanusMeetingClient::joinRoom);
    connect(m_connection, &JanusConnection::closed, this, &JanusMeetingClient::connectionLost);
    // A dropped signalling connection is reopened and its session claimed back: meanwhile the network
    // is down, and nobody leaves.
    m_connection->setReconnectLimit(reconnectLimit());
    connect(m_connection, &JanusConnection::interrupted, this, &JanusMeetingClient::signallingInterrupted);
    connect(m_connection, &JanusConnection::resumed, this, &JanusMeetingClient::signallingResumed);
    connect(m_connection, &JanusConnection::handleEvent, this, &JanusMeetingClient::routeEvent);
    log(QStringLiteral("Reaching the media server at %1").arg(url.toString(QUrl::RemoveUserInfo)));
    m_connection->open(url);
}

void JanusMeetingClient::signallingInterrupted(const QString &why)
{
    m_signallingUp.invalidate();
    if (m_phase == Phase::joining) {
        failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
    } else if (m_phase == Phase::joined) {
        setNetwork(false);
        // Its media server may be gone for good: the party service knows where the party goes on.
        if (!m_room.mediaServer.isEmpty())
            m_moveCheck.start(kMoveCheckDelay);
    }
}

void JanusMeetingClient::signallingResumed()
{
    m_moveCheck.stop();
    m_signallingUp.start();
    reconcileRoster();
    if (m_phase == Phase::joined)
        setNetwork(!m_publisher || m_publisher->isConnected());
}

void JanusMeetingClient::joinRoom()
{
    // The two rooms are independent on the server: the text room's handle, channel and join go on
    // while the video room is joined and published to, instead of after it (at a long round trip
    // most of the join's time).
    log(QStringLiteral("Joining the video room; opening the text room"));
    openTextRoom();
    m_connection->attach(kVideoRoom, whileCurrent([this](qint64 handle, const QString &error) { videoRoomAttached(handle, error); }));
}

void JanusMeetingClient::videoRoomAttached(qint64 handle, const QString &error)
{
    if (m_phase != Phase::joining)
        return;
    if (handle == 0) {
        failJoin(CVMeetingJoinError::failedToJoinCall(error), QStringLiteral("no video room: ") + error);
        return;
    }
    m_publisher = new JanusPublisher(
        m_connection, handle,
        [this](const WebRtcPeer::Options &options, QObject *parent) {
            return m_backends.peer(WebRtcPeer::Kind::publisher, options, parent);
        },
        this);
    connect(m_publisher, &JanusPublisher::refused, this, &JanusMeetingClient::failJoin);
    connect(m_publisher, &JanusPublisher::mediaUp, this, &JanusMeetingClient::publishedMediaUp);
    connect(m_publisher, &JanusPublisher::hungUp, this, [this] { setNetwork(false); }); // not asked for: the media is down
    connect(m_publisher, &JanusPublisher::readyToPublishAgain, this, &JanusMeetingClient::publishAgain);
    connect(m_publisher, &JanusPublisher::connectedChanged, this, &JanusMeetingClient::publishedMediaConnected);
    connect(m_publisher, &JanusPublisher::localAudioLevel, this, &JanusMeetingClient::localAudioLevel);
    connect(m_publisher, &JanusPublisher::failed, this, &JanusMeetingClient::publisherFailed);
    const QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                           {QStringLiteral("ptype"), QStringLiteral("publisher")},
                           {QStringLiteral("room"), m_room.room},
                           {QStringLiteral("pin"), m_room.key},
                           {QStringLiteral("id"), m_localId},
                           {QStringLiteral("display"), m_data.displayName}};
    m_connection->message(handle, body, {}, whileCurrent([this](const QJsonObject &reply) { videoRoomJoined(reply); }));
}

void JanusMeetingClient::videoRoomJoined(const QJsonObject &reply)
{
    if (m_phase != Phase::joining)
        return;
    const QJsonObject data = JanusConnection::pluginData(reply);
    if (text(data, "videoroom") != QLatin1String("joined")) {
        const int code = JanusConnection::errorCode(reply);
        const QString why = JanusConnection::errorText(reply);
        if (code == kNoSuchRoom)
            failUnknownRoom();
        else if (code == kUnauthorized)
            failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails), QStringLiteral("refused (%1)").arg(code));
        else if (code == 0)
            failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
        else
            failJoin(CVMeetingJoinError::other(why), QStringLiteral("refused (%1): %2").arg(code).arg(why));
        return;
    }
    // The video room's proof of membership, which every subscription must show.
    m_progress.privateId = data.value(QStringLiteral("private_id")).toInteger();
    if (m_progress.privateId <= 0) {
        failJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("The media server answered wrongly")),
                 QStringLiteral("the video room's answer has no membership proof"));
        return;
    }
    if (m_progress.heldTextRefusal) { // the room is there, yet the text room refused this participant
        const HeldRefusal refusal = *std::exchange(m_progress.heldTextRefusal, std::nullopt);
        failJoin(refusal.error, refusal.why);
        return;
    }
    addAttendees(data.value(QStringLiteral("attendees")).toArray());
    addPublishers(data.value(QStringLiteral("publishers")).toArray());
    log(QStringLiteral("In the video room; publishing"));
    startSound();
    publish();
}

void JanusMeetingClient::failUnknownRoom()
{
    // No such room: an expired party left a marker behind; a party that never was did not.
    m_connection->attach(kTextRoom, whileCurrent([this](qint64 handle, const QString &error) {
        if (m_phase != Phase::joining)
            return;
        if (handle == 0) {
            failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails),
                     QStringLiteral("no such party (%1)").arg(error));
            return;
        }
        const QJsonObject body{{QStringLiteral("request"), QStringLiteral("exists")},
                               {QStringLiteral("room"), JanusRooms::expiredMarker(m_room.room)}};
        m_connection->message(handle, body, {}, whileCurrent([this](const QJsonObject &reply) {
            if (m_phase != Phase::joining)
                return;
            if (JanusConnection::pluginData(reply).value(QStringLiteral("exists")).toBool())
                failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::meetingExpired), QStringLiteral("the party has expired"));
            else
                failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails), QStringLiteral("no such party"));
        }));
    }));
}

void JanusMeetingClient::completeJoinWhenReady()
{
    // Joined once the picture and sound are up (the server counts this participant from then on)
    // and the chat is there.
    if (m_phase == Phase::joining && inTextRoom() && m_publisher && m_publisher->isPublishing())
        completeJoin();
}

void JanusMeetingClient::completeJoin()
{
    if (m_moving) {
        completeMove();
        return;
    }
    m_phase = Phase::joined;
    m_joinTimer.stop();
    m_signallingUp.start();
    m_mediaWatch.start();
    log(QStringLiteral("Joined party %1").arg(m_data.meetingId));
    QStringList present;
    for (const QString &id : m_order)
        present.append(id);
    dispatchToMain(this, [this, present] {
        if (m_phase != Phase::joined)
            return;
        for (const QString &id : present)
            if (auto it = m_remotes.find(id); it != m_remotes.end())
                it->announced = true;
        emit didLocalUserJoinedMeeting(meeting(), m_local);
        for (const QString &id : present) {
            const auto it = m_remotes.constFind(id);
            if (it == m_remotes.constEnd() || m_phase != Phase::joined)
                continue;
            emit didRemoteUserJoinedMeeting(meeting(), it->user);
        }
        for (const HeldPlayback &held : std::exchange(m_heldPlayback, {}))
            deliverPlayback(held.from, held.message, held.attested);
    });
    announceState();
    for (const QString &id : present)
        subscribe(id);
}

void JanusMeetingClient::failJoin(const CVMeetingJoinError &error, const QString &why)
{
    if (m_moving) {
        // The party could not go on at its new server: it ends as when the server is lost.
        log(QStringLiteral("Moving to the new media server failed: ") + why);
        m_moving = false;
        setNetwork(false);
        finishLeave(CVUserLeftReason::connectionLost);
        return;
    }
    log(QStringLiteral("Join failed: ") + why);
    teardown();
    m_phase = Phase::idle;
    dispatchToMain(this, [this, error] {
        emit didLocalUserFailedToJoinMeeting(error);
    });
}

void JanusMeetingClient::leaveMeeting(CVUserLeftReason reason)
{
    if (m_phase == Phase::idle || m_phase == Phase::leaving) {
        log(QStringLiteral("leaveMeeting ignored: not in a party"));
        return;
    }
    if (m_phase == Phase::joining && !m_moving) {
        teardown();
        m_phase = Phase::idle;
        return;
    }
    finishLeave(reason);
}

void JanusMeetingClient::finishLeave(CVUserLeftReason reason)
{
    m_moving = false;
    m_phase = Phase::leaving;
    const CVMeeting last = meeting();
    teardown();
    dispatchToMain(this, [this, last, reason] {
        m_phase = Phase::idle;
        emit didLocalUserLeftMeeting(last, reason);
    });
}

void JanusMeetingClient::connectionLost(const QString &why)
{
    if (m_phase == Phase::joining) {
        failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
        return;
    }
    if (m_phase != Phase::joined)
        return;
    setNetwork(false);
    finishLeave(CVUserLeftReason::connectionLost);
}

void JanusMeetingClient::setNetwork(bool connected)
{
    if (m_progress.networkConnected == connected)
        return;
    m_progress.networkConnected = connected;
    const CVMeeting snapshot = meeting();
    dispatchToMain(this, [this, snapshot, connected] {
        emit didNetworkConnectedStateUpdated(snapshot, connected);
    });
}

void JanusMeetingClient::checkForMove()
{
    if (m_phase != Phase::joined || m_signallingUp.isValid())
        return;
    log(QStringLiteral("The media server is away; asking the party service where the party is"));
    m_backends.roomAccess(m_data, this, whileCurrent([this](const RoomAccess &access) { moveAnswered(access); }));
}

void JanusMeetingClient::moveAnswered(const RoomAccess &access)
{
    if (m_phase != Phase::joined || m_signallingUp.isValid())
        return;
    const auto *credentials = std::get_if<RoomCredentials>(&access);
    if (credentials && credentials->room == m_room.room && !credentials->mediaServer.isEmpty()
        && credentials->mediaServer != m_room.mediaServer) {
        moveTo(*credentials);
        return;
    }
    // The same server (our own network is away, not it), or no answer: ask again while it stays away.
    log(credentials ? QStringLiteral("The party is still where it was") : QStringLiteral("The party service did not say where the party is"));
    m_moveCheck.start(kMoveCheckInterval);
}

void JanusMeetingClient::moveTo(const RoomCredentials &credentials)
{
    log(QStringLiteral("The party goes on at another media server; moving there"));
    letGoOfTheServer();
    m_room = credentials;
    m_moving = true;
    m_phase = Phase::joining;
    m_joinTimer.start(m_joinDeadline);
    connectToServer();
}

void JanusMeetingClient::letGoOfTheServer()
{
    // What was made for the old server goes with it; the party (who is in it, what was said, this
    // participant's microphone and camera) stays.
    m_join = std::make_unique<QObject>();
    m_mediaWatch.stop();
    m_tailProbeTimer.stop();
    if (JanusConnection *connection = std::exchange(m_connection, nullptr)) {
        connection->disconnect(this);
        connection->deleteLater(); // nothing to end: the server is gone
    }
    letGoOfRoomPieces();
    for (Remote &remote : m_remotes) {
        remote.inVideoRoom = remote.inTextRoom = remote.publishing = false;
        remote.subscriptionRetries = 0;
        remote.retryPending = false;
        remote.textName.clear();
    }
    Progress fresh;
    fresh.networkConnected = m_progress.networkConnected;
    fresh.arrivals = m_progress.arrivals;
    m_progress = fresh;
}

void JanusMeetingClient::letGoOfRoomPieces()
{
    for (Remote &remote : m_remotes) {
        remote.user->setStreamView(nullptr);
        if (remote.subscription)
            remote.subscription->letGo(false);
        dispose(std::exchange(remote.subscription, nullptr));
    }
    if (m_publisher)
        m_publisher->letGo();
    dispose(std::exchange(m_publisher, nullptr));
    if (m_textRoom)
        m_textRoom->letGo(false);
    dispose(std::exchange(m_textRoom, nullptr));
}

void JanusMeetingClient::completeMove()
{
    m_moving = false;
    m_phase = Phase::joined;
    m_joinTimer.stop();
    m_signallingUp.start();
    m_mediaWatch.start();
    log(QStringLiteral("The party goes on at its new media server"));
    for (const QString &id : m_order)
        if (auto it = m_remotes.find(id); it != m_remotes.end() && !it->announced)
            announceRemote(id); // someone who arrived there first
    for (const HeldPlayback &held : std::exchange(m_heldPlayback, {}))
        deliverPlayback(held.from, held.message, held.attested);
    for (const CVChatMessage &chat : std::exchange(m_heldChat, {}))
        emit didRecieveNewChatMessage(chat);
    setNetwork(true);
    announceState();
    if (!ownerSecret().isEmpty())
        handHistoryOver();
    for (const QString &id : QStringList(m_order))
        subscribe(id);
    QTimer::singleShot(kMoveGrace, this, whileCurrent([this] { dropThoseWhoDidNotMove(); }));
}

void JanusMeetingClient::handHistoryOver()
{
    QList<PartyHistoryHandoff::Entry> entries;
    const qsizetype first = std::max<qsizetype>(0, m_history.size() - JanusRooms::kHistoryLength);
    for (qsizetype i = first; i < m_history.size(); ++i) {
        const CVChatMessage &chat = m_history.at(i);
        PartyHistoryHandoff::Entry entry{chat.creatorId, chat.ownerFullName.value_or(QString()).left(PartyHistoryHandoff::kMaxNameLength), chat.createdAt, {}};
        entry.message.id = chat.id;
        entry.message.text = chat.messageText;
        if (chat.isAttachmentMessage && chat.attachments && !chat.attachments->isEmpty()) {
            const CVChatMessageAttachment &file = chat.attachments->first();
            entry.message.kind = PartyDataMessage::Kind::attachment;
            entry.message.fileId = file.fileId;
            entry.message.fileName = file.fileName;
            entry.message.fileSize = file.fileSize;
            entry.message.fileUrl = file.documentUrl;
        }
        entries.append(entry);
    }
    const QList<PartyHistoryHandoff> pieces = PartyHistoryHandoff::inPieces(entries);
    for (const PartyHistoryHandoff &piece : pieces)
        announcePlayback(piece.toJson());
    if (!pieces.isEmpty())
        log(QStringLiteral("The party's recent chat (%1 messages) handed to its new server").arg(entries.size()));
}

bool JanusMeetingClient::receiveHandoff(const QString &payload)
{
    const std::optional<PartyHistoryHandoff> handoff = PartyHistoryHandoff::fromJson(payload.toUtf8());
    if (!handoff)
        return false;
    // What was said before the move: history, whoever has not seen it yet, never shown as new.
    bool added = false;
    for (const PartyHistoryHandoff::Entry &entry : handoff->entries) {
        if (m_seenMessageIds.contains(entry.message.id))
            continue;
        CVChatMessage chat = chatMessage(entry.message, entry.from, entry.date);
        if (chat.ownerFullName.value_or(QString()).isEmpty())
            chat.ownerFullName = entry.name;
        rememberMessage(chat);
        added = true;
    }
    if (added)
        std::stable_sort(m_history.begin(), m_history.end(),
                         [](const CVChatMessage &a, const CVChatMessage &b) { return a.createdAt < b.createdAt; });
    return true;
}

void JanusMeetingClient::dropThoseWhoDidNotMove()
{
    for (const QString &id : QStringList(m_order))
        if (auto it = m_remotes.find(id); it != m_remotes.end() && !it->inVideoRoom && !it->inTextRoom)
            removeRemote(id, CVUserLeftReason::connectionLost);
}

void JanusMeetingClient::teardown()
{
    // From here on no reply or event of this join is acted on, whatever is still under way: what was
    // made for it goes with it.
    m_join.reset();
    m_joinTimer.stop();
    m_mediaWatch.stop();
    m_moveCheck.stop();
    m_tailProbeTimer.stop();
    if (JanusConnection *connection = std::exchange(m_connection, nullptr)) {
        connection->disconnect(this);
        // It ends the session on its own, even if this client goes first (the application keeps it).
        if (QCoreApplication::instance())
            connection->setParent(QCoreApplication::instance());
        QPointer<JanusConnection> ending(connection);
        auto end = [ending] {
            if (ending)
                ending->finish();
        };
        if (connection->isOpen() && m_publisher) {
            if (textRoomJoinSent())
                m_textRoom->channel()->request(QStringLiteral("leave"), {});
            // The session ends once the server has answered the room's leave (or after a moment):
            // ended at once, it would be gone before the server handles the leave.
            connection->message(m_publisher->handle(), {{QStringLiteral("request"), QStringLiteral("leave")}}, {},
                                [end](const QJsonObject &) { QTimer::singleShot(0, end); });
            QTimer::singleShot(kLeaveAnswerMs, connection, end);
        } else {
            end();
        }
    }
    letGoOfRoomPieces();
    m_remotes.clear();
    m_order.clear();
    if (m_local)
        m_local->setStreamView(nullptr);
    if (m_programme && m_sound)
        m_programme->setPlayer({}); // back to the host
    if (m_sound)
        m_sound->disconnect(this);
    m_sound.reset(); // the peers let their voices go when they are deleted; the mix outlives them
    m_progress = {};
}

} // namespace wp
