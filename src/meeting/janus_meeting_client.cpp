/*
 * Takes one user through a party on a Janus server: publishing and receiving media through the
 * video room, and chat, reactions and mute states through the text room's data channel. A join is
 * a chain in which each reply starts the next step: room access, connection, video room, offer and
 * answer, text room. m_phase says which replies still matter, m_generation cuts off those of an
 * earlier party, and m_remotes with m_order holds the others present. Delegates are told through
 * dispatchToMain, and most of those steps check the phase again when they run. Failing and leaving
 * both end in teardown().
 */
#include "janus_meeting_client.h"

#include "janus_rooms.h"
#include "party_configuration.h"
#include "simulated_meeting.h"

#include "platform/main_thread.h"
#include "platform/log.h"
#include "platform/media_authorization.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <cmath>

namespace wp {

namespace {

const QString kArea = QStringLiteral("NetworkMeeting");
const QString kVideoRoom = QStringLiteral("janus.plugin.videoroom");
const QString kTextRoom = QStringLiteral("janus.plugin.textroom");
const QString kDefaultServerUrl = QStringLiteral("ws://127.0.0.1:8188/");
const QString kMainThreadName = QStringLiteral("Party chat");
// Counted in QString characters. It cuts the local name before the rooms see it, and the names the
// rooms report for others.
constexpr qsizetype kMaxDisplayName = 100;
constexpr int kNotJoinedErrorCode = 409;
constexpr int kLeaveAnswerMs = 2000; ///< how long a leaving client waits for the room's answer
constexpr int kUnknownThreadErrorCode = 404;

// The video room plugin's error codes that a join can meet.
constexpr int kNoSuchRoom = 426;
constexpr int kTooManyPublishers = 432;
constexpr int kUnauthorized = 433;

void log(const QString &message)
{
    logLine(kArea, message);
}

// A missing key or a value that is not a string comes back empty, so callers compare the result
// directly without first asking whether the key is there.
QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// A participant id or display name from the server: text, bounded, without line breaks.
QString peerText(const QJsonValue &value, qsizetype limit)
{
    // A number or an object in place of a text becomes an empty string, which ensureRemote() then
    // refuses as an id. Line breaks are swapped one for one with spaces, so a name from the server
    // cannot start a new line in the log.
    QString out = value.isString() ? value.toString() : QString();
    out.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out.left(limit);
}

QJsonObject jsep(const QString &type, const QString &sdp)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}};
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Wraps a callback so that it runs only while the party it was made for lasts. The generation is
// copied when the callback is wrapped and compared when it is called: wrapped at generation 3,
// then teardown() moves to 4, and the late reply does nothing. restartMedia() does not raise the
// generation, so callbacks that must not outlive a media connection need a check of their own. The
// return type is deduced, so this has to stand above its first use.
template<typename F>
auto JanusMeetingClient::whileCurrent(F action)
{
    return [this, generation = m_generation, action = std::move(action)](auto &&...args) {
        if (generation == m_generation)
            action(std::forward<decltype(args)>(args)...);
    };
}

const QString JanusMeetingClient::kServerUrlParameter = QStringLiteral("cv_media_server_url");
const QString JanusMeetingClient::kIceAddressParameter = QStringLiteral("cv_ice_address");
const QString JanusMeetingClient::kAudioOutputParameter = QStringLiteral("cv_audio_output");
const QString JanusMeetingClient::kReconnectLimitParameter = QStringLiteral("cv_reconnect_limit");

JanusMeetingClient::JanusMeetingClient(QObject *parent) : JanusMeetingClient(Backends{}, parent) {}

// Backends left empty are filled with the real ones one by one, so a caller can replace a single
// backend and keep the others.
JanusMeetingClient::JanusMeetingClient(Backends backends, QObject *parent) : CVClient(parent), m_backends(std::move(backends))
{
    if (!m_backends.connection)
        m_backends.connection = [](QObject *owner) { return new JanusConnection(owner); };
    if (!m_backends.peer)
        m_backends.peer = [](WebRtcPeer::Kind kind, WebRtcPeer::Options options, QObject *owner) {
            return new WebRtcPeer(kind, std::move(options), owner);
        };
    // The server environment is read when access is asked for, not here, so parameters set after
    // construction still count.
    if (!m_backends.roomAccess)
        m_backends.roomAccess = [this](const CVJoinMeetingData &data, QObject *context,
                                       std::function<void(const RoomAccess &)> done) {
            requestRoomAccess(getServerEnvironment().rawValue(), data, context, std::move(done));
        };
    // One deadline covers the whole chain. joinMeeting() starts it before it asks for room access,
    // so the time the party service takes counts too. completeJoin() and teardown() stop it.
    m_joinTimer.setSingleShot(true);
    connect(&m_joinTimer, &QTimer::timeout, this, [this] {
        if (m_phase == Phase::joining)
            failJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("The party could not be joined in time")),
                     QStringLiteral("not joined within %1 ms").arg(m_joinDeadline.count()));
    });
    m_tailProbeTimer.setInterval(kTailProbeInterval);
    connect(&m_tailProbeTimer, &QTimer::timeout, this, &JanusMeetingClient::sendTailProbe);
    m_mediaWatch.setInterval(1000);
    connect(&m_mediaWatch, &QTimer::timeout, this, &JanusMeetingClient::watchMediaPath);
}

// Ties the two rooms together. The local participant enters the video room under this hash and the
// text room under the plain name, so everyone who sees the text name can work out the video room
// id: 64 hexadecimal digits, the same for the same name. If this function changed, clients with
// the old and the new form would see each participant as two.
QString JanusMeetingClient::participantIdFor(const QString &textName)
{
    return QString::fromLatin1(QCryptographicHash::hash(textName.toUtf8(), QCryptographicHash::Sha256).toHex());
}

WebRtcPeer *JanusMeetingClient::makePeer(WebRtcPeer::Kind kind, const WebRtcPeer::Options &options)
{
    return m_backends.peer(kind, options, this);
}

// Going away in the middle of a party leaves the rooms in the usual way, but the delegate is not
// told: teardown() itself reports nothing.
JanusMeetingClient::~JanusMeetingClient()
{
    teardown();
}

// --- parameters ----------------------------------------------------------------------------------

void JanusMeetingClient::setParameters(const QVariantMap &params)
{
    // Merged key by key: a parameter that is not in this call keeps its earlier value. The test
    // below looks at the new parameters alone, so an earlier wish for the configuration is not
    // answered again on every later call, while the announcement itself uses the merged set.
    for (auto it = params.begin(); it != params.end(); ++it)
        m_params.insert(it.key(), it.value());
    if (params.value(rawValue(CVClientConstants::getConfigOnLoad)).toBool())
        announceMeetingConfiguration(this, m_params);
}

// The order is the set parameter, then the environment, then the fallback. An empty text counts as
// not set, and so does a parameter of another type, such as a number or a QUrl.
QString JanusMeetingClient::parameter(const QString &key, const char *environment, const QString &fallback) const
{
    const QVariant value = m_params.value(key);
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        return value.toString();
    const QString fromEnvironment = qEnvironmentVariable(environment);
    return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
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
    // The value is in seconds: 2.5 gives 2500 ms, 0 and 3600 are accepted, while -1, 4000, a word
    // or a missing parameter give the default. The finite test is needed because a NaN is neither
    // below 0 nor above 3600 and would otherwise reach the conversion to an integer.
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 3600)
        return std::chrono::seconds(kDefaultReconnectLimitSeconds);
    return std::chrono::milliseconds(qint64(seconds * 1000));
}

CVApiServer JanusMeetingClient::getServerEnvironment() const
{
    return apiServerFromParameters(m_params);
}

WebRtcPeer::Options JanusMeetingClient::peerOptions() const
{
    WebRtcPeer::Options options;
    options.iceAddress = parameter(kIceAddressParameter, "WP_ICE_ADDRESS");
    options.audioOutput = parameter(kAudioOutputParameter, "WP_AUDIO_OUTPUT");
    options.name = m_data.displayName;
    return options;
}

// Read anew for each publishing connection, so a camera plugged in or a permission given since the
// join is picked up when the media is connected again.
WebRtcPeer::Options JanusMeetingClient::publisherOptions() const
{
    WebRtcPeer::Options options = peerOptions();
    // A real camera and microphone when there and allowed; otherwise the synthetic camera with the name
    // on it, and silence.
    auto &authorization = MediaAuthorizationProvider::current();
    const QString devices = QStringLiteral("/dev");
    // The first device found is taken. With none found, value(0) gives an empty name rather than
    // failing, and the synthetic camera stays in use.
    if (authorization.status(CaptureMediaType::video) == PlatformAuthorizationStatus::authorized)
        options.cameraDevice = DesktopMediaAuthorizationProvider::captureDevices(CaptureMediaType::video, devices).value(0);
    if (authorization.status(CaptureMediaType::audio) == PlatformAuthorizationStatus::authorized
        && DesktopMediaAuthorizationProvider::hasCaptureDevice(CaptureMediaType::audio, devices))
        options.microphone = QStringLiteral("autoaudiosrc");
    // A developer's stand-in for the microphone (a GStreamer source description), for tests and benchmarks.
    if (const QString microphone = qEnvironmentVariable("WP_MICROPHONE"); !microphone.isEmpty())
        options.microphone = microphone;
    return options;
}

// --- delegates -----------------------------------------------------------------------------------

CVClientDelegate *JanusMeetingClient::delegate() const
{
    // A delegate that is a QObject can be deleted during a party; its tracked pointer is then null
    // and callers get nullptr, which is why each of them tests the result. A delegate of another
    // kind cannot be followed and has to live as long as it may be called.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void JanusMeetingClient::addChatDelegate(CVChatClientDelegate *delegate, const QUuid &identifier)
{
    if (!delegate)
        return;
    // Remembers whether the delegate can be followed as a QObject. chatDelegates() leaves out
    // those that have been deleted, and hands out the others unconditionally, so a delegate that
    // is no QObject must live as long as it is registered.
    auto *object = dynamic_cast<QObject *>(delegate);
    m_chatDelegates.insert(identifier, {delegate, object, object != nullptr});
}

QList<CVChatClientDelegate *> JanusMeetingClient::chatDelegates() const
{
    QList<CVChatClientDelegate *> out;
    for (const ChatDelegate &entry : m_chatDelegates)
        if (!entry.isObject || entry.object)
            out.append(entry.delegate);
    return out;
}

// Puts the local participant first and the others in their order of arrival. Those not announced
// yet are left out, so a delegate does not find someone in the list before that person's join has
// been reported.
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

// --- joining -------------------------------------------------------------------------------------

void JanusMeetingClient::joinMeeting(const CVJoinMeetingData &data, const CVJoinMeetingConfig &config,
                                     CVClientDelegate *delegate)
{
    if (!delegate) {
        log(QStringLiteral("joinMeeting ignored: no delegate to report to"));
        return;
    }
    // The leaving phase counts as busy too: a join made after finishLeave() but before its queued
    // step has set the phase to idle is ignored.
    if (m_phase != Phase::idle) {
        log(QStringLiteral("joinMeeting ignored: already in a party"));
        return;
    }
    m_delegate = delegate;
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
    m_data = data;
    m_data.displayName = data.displayName.left(kMaxDisplayName);
    m_config = config;
    // The delegate and the phase are set before the checks below, because failJoin() reports
    // through the delegate and brings the phase back to idle.
    m_phase = Phase::joining;
    if (data.meetingId.isEmpty() || data.meetingPin.isEmpty()) {
        failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails), QStringLiteral("no party or PIN"));
        return;
    }
    QString why;
    if (!WebRtcPeer::initialise(&why)) {
        failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
        return;
    }
    // Looked at before the party service is asked, so a bad address fails at once. accessGranted()
    // reads it again when it opens the connection.
    const QUrl url = serverUrl();
    if (url.isEmpty()) {
        failJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("No media server address")),
                 QStringLiteral("the media server address is not a ws:// or wss:// address"));
        return;
    }
    // teardown() leaves the chat history alone, so it is emptied here. The set of seen ids and
    // their queue must be cleared together: keep() uses the queue to decide which id to forget.
    m_history.clear();
    m_seenMessageIds.clear();
    m_seenOrder.clear();
    m_remotes.clear();
    m_order.clear();
    // A new random name for every join, so coming back to the same party makes a different
    // participant with a different id. The name and m_localId belong together: the others derive
    // the id from the name they see in the text room.
    m_textName = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_localId = participantIdFor(m_textName);
    m_local = CVMeetingUserRef::create(m_localId, m_data.displayName, m_localId);
    m_local->setAudioMuted(!config.isInitialAudioOn);
    m_local->setVideoMuted(!config.isInitialVideoOn);
    m_joinTimer.start(m_joinDeadline);
    log(QStringLiteral("Joining party %1").arg(m_data.meetingId));
    m_backends.roomAccess(m_data, this, whileCurrent([this](const RoomAccess &access) { accessGranted(access); }));
}

// The answer holds either a join error or the room's credentials. The credentials are kept in
// m_room because the room and its key are needed again for the text room and for every
// subscription, long after this step.
void JanusMeetingClient::accessGranted(const RoomAccess &access)
{
    if (m_phase != Phase::joining)
        return;
    if (const auto *refused = std::get_if<CVMeetingJoinError>(&access)) {
        failJoin(*refused, QStringLiteral("the party service did not grant the room"));
        return;
    }
    m_room = std::get<RoomCredentials>(access);
    const QUrl url = serverUrl();
    m_connection = m_backends.connection(this);
    connect(m_connection, &JanusConnection::opened, this, &JanusMeetingClient::joinRoom);
    connect(m_connection, &JanusConnection::closed, this, &JanusMeetingClient::connectionLost);
    // A dropped signalling connection is reopened and its session claimed back: meanwhile the network
    // is down, and nobody leaves.
    m_connection->setReconnectLimit(reconnectLimit());
    connect(m_connection, &JanusConnection::interrupted, this, [this](const QString &why) {
        // Stops the clock that watchMediaPath() reads, so silence on the media's path is not held
        // against the media while signalling is down as well. The clock starts again from zero on
        // resuming.
        m_signallingUp.invalidate();
        if (m_phase == Phase::joining)
            failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
        else if (m_phase == Phase::joined)
            setNetwork(false);
    });
    connect(m_connection, &JanusConnection::resumed, this, [this] {
        m_signallingUp.start();
        // Signalling being back is not enough to call the network up: ICE may have dropped in the
        // meantime, and m_mediaConnected holds its latest word.
        if (m_phase == Phase::joined)
            setNetwork(m_mediaConnected);
    });
    connect(m_connection, &JanusConnection::handleEvent, this, &JanusMeetingClient::routeEvent);
    // A user name or password in the address is kept out of the log.
    log(QStringLiteral("Reaching the media server at %1").arg(url.toString(QUrl::RemoveUserInfo)));
    m_connection->open(url);
}

// Takes a handle on the video room and joins as a publisher. The join makes this participant known
// to the room; the media follows with the offer from publish(). A handle of 0 means that attaching
// failed. The phase is tested again in each reply, since the join may have ended while it was on
// its way.
void JanusMeetingClient::joinRoom()
{
    m_connection->attach(kVideoRoom, whileCurrent([this](qint64 handle, const QString &error) {
        if (m_phase != Phase::joining)
            return;
        if (handle == 0) {
            failJoin(CVMeetingJoinError::failedToJoinCall(error), QStringLiteral("no video room: ") + error);
            return;
        }
        m_publisherHandle = handle;
        const QJsonObject body{{QStringLiteral("request"), QStringLiteral("join")},
                               {QStringLiteral("ptype"), QStringLiteral("publisher")},
                               {QStringLiteral("room"), m_room.room},
                               {QStringLiteral("pin"), m_room.key},
                               {QStringLiteral("id"), m_localId},
                               {QStringLiteral("display"), m_data.displayName}};
        m_connection->message(handle, body, {}, whileCurrent([this](const QJsonObject &reply) {
            if (m_phase != Phase::joining)
                return;
            const QJsonObject data = JanusConnection::pluginData(reply);
            if (text(data, "videoroom") != QLatin1String("joined")) {
                // An unknown room needs a second question before it can be reported, a refused PIN
                // counts as wrong meeting details, and any other code is passed on with the
                // server's text. A code of 0 is treated as a failed call, not as a refusal by the
                // room.
                const int code = JanusConnection::errorCode(reply);
                const QString why = JanusConnection::errorText(reply);
                if (code == kNoSuchRoom)
                    failUnknownRoom();
                else if (code == kUnauthorized)
                    failJoin(CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails),
                             QStringLiteral("refused (%1)").arg(code));
                else if (code == 0)
                    failJoin(CVMeetingJoinError::failedToJoinCall(why), why);
                else
                    failJoin(CVMeetingJoinError::other(why), QStringLiteral("refused (%1): %2").arg(code).arg(why));
                return;
            }
            // The video room's proof of membership, which every subscription must show.
            m_privateId = data.value(QStringLiteral("private_id")).toInteger();
            // A missing or non-numeric value reads as 0, so this one test covers those answers as
            // well.
            if (m_privateId <= 0) {
                failJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("The media server answered wrongly")),
                         QStringLiteral("the video room's answer has no membership proof"));
                return;
            }
            // The phase is still joining, so these two calls only record who is there. Announcing
            // and subscribing wait for completeJoin(), which goes through the recorded list.
            addAttendees(data.value(QStringLiteral("attendees")).toArray());
            addPublishers(data.value(QStringLiteral("publishers")).toArray());
            log(QStringLiteral("In the video room; publishing"));
            publish();
        }));
    }));
}

// Asks the text room, over a handle used for nothing else, whether the expired marker exists.
// Every answer ends in failJoin(); only a clear "exists" is reported as an expired party, while a
// failed attach or an unusable reply counts as a party that never was.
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

// Serves the first join and each restart of the media. m_publisher must be null on entry, since it
// is overwritten here without being disposed of; publishAgain() checks that before it calls.
void JanusMeetingClient::publish()
{
    WebRtcPeer::Options options = publisherOptions();
    // restartMedia() leaves the old connection's SSRCs here so that the new connection sends under
    // the same ones. The exchange empties the field, so they are handed on once.
    std::tie(options.videoSsrc, options.audioSsrc) = std::exchange(m_replacedSsrcs, {});
    m_publisher = makePeer(WebRtcPeer::Kind::publisher, options);
    // The mute state is applied before the peer starts, so a participant who muted before or
    // during a restart does not come back with an open microphone or camera.
    m_publisher->setAudioSending(!m_local->isAudioMuted());
    m_publisher->setVideoSending(!m_local->isVideoMuted());
    if (!m_local->isVideoMuted())
        m_local->setStreamView(m_publisher->localPreview());
    const qint64 handle = m_publisherHandle;
    wirePeer(m_publisher, handle);
    // The network is up while the signalling connection and the published media's ICE both are.
    connect(m_publisher, &WebRtcPeer::connectedChanged, this, [this](bool connected) {
        // Stored in every phase, reported only when joined. If ICE connects while signalling is
        // still being reopened, the network stays down here and the resumed handler reads this
        // value later.
        m_mediaConnected = connected;
        if (m_phase == Phase::joined)
            setNetwork(connected && m_connection && !m_connection->isReconnecting());
    });
    // The level arrives queued already, outside any call of the delegate's: it is reported as it comes.
    connect(m_publisher, &WebRtcPeer::localAudioLevel, this, [this](int level) {
        if (auto *d = delegate(); d && m_phase == Phase::joined)
            d->didLocalSpeakerVolumeChanges(meeting(), level, level > PartyConfiguration::kSpeechVolumeThreshold);
    });
    // Kept to recognise a late answer. A restart replaces m_publisher without raising the
    // generation, so whileCurrent() would let the old connection's answer through; comparing the
    // pointers stops it.
    WebRtcPeer *publisher = m_publisher;
    connect(m_publisher, &WebRtcPeer::localDescription, this, [this, handle, publisher](const QString &type, const QString &sdp) {
        if (!m_connection || !settingUp() || m_publishSent)
            return; // one offer is published; a second is not sent
        m_publishSent = true;
        const QJsonObject body{{QStringLiteral("request"), QStringLiteral("publish")}};
        m_connection->message(handle, body, jsep(type, sdp), whileCurrent([this, publisher](const QJsonObject &reply) {
            if (!settingUp() || publisher != m_publisher)
                return;
            // During a restart a refusal is only logged and the party goes on. The text room is
            // not opened from here either, because restartMedia() has already seen to that.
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
            // The reply can lack an answer with or without an error text. The server's own words
            // are reported when there are some, otherwise a fixed sentence.
            if (!answer) {
                const QString why = JanusConnection::errorText(reply);
                failJoin(why.isEmpty() ? CVMeetingJoinError::failedToJoinCall(QStringLiteral("The media server answered wrongly"))
                                       : CVMeetingJoinError::other(why),
                         QStringLiteral("publishing refused: ") + (why.isEmpty() ? QStringLiteral("no usable answer") : why));
                return;
            }
            m_publisher->setRemoteDescription(answer->type, answer->sdp);
            log(QStringLiteral("Publishing; opening the text room"));
            // On a first join the text room waits for the accepted answer, so a participant
            // refused because the room is full never enters the chat.
            openTextRoom();
        }));
    });
    // Started last: the handlers above must be connected before the first description or candidate
    // is produced.
    m_publisher->start();
}

// The roles are the reverse of publishing: the server makes the offer in its reply to "setup", and
// this side sends its answer with "ack". Once the data channel opens, joinTextRoom() asks for
// entry over the channel itself. During a restart, a handle that cannot be had is logged and the
// party continues without chat; during a join it ends the attempt.
void JanusMeetingClient::openTextRoom()
{
    m_connection->attach(kTextRoom, whileCurrent([this](qint64 handle, const QString &error) {
        if (!settingUp())
            return;
        if (m_phase == Phase::joined && handle == 0) {
            log(QStringLiteral("The text room cannot be reached again: ") + error);
            return;
        }
        if (handle == 0) {
            failJoin(CVMeetingJoinError::failedToJoinCall(error), QStringLiteral("no text room: ") + error);
            return;
        }
        m_textHandle = handle;
        m_text = makePeer(WebRtcPeer::Kind::data, peerOptions());
        wirePeer(m_text, handle);
        connect(m_text, &WebRtcPeer::localDescription, this, [this, handle](const QString &type, const QString &sdp) {
            if (m_connection)
                m_connection->message(handle, {{QStringLiteral("request"), QStringLiteral("ack")}}, jsep(type, sdp));
        });
        connect(m_text, &WebRtcPeer::dataChannelOpened, this, &JanusMeetingClient::joinTextRoom);
        connect(m_text, &WebRtcPeer::textReceived, this, &JanusMeetingClient::textRoomEvent);
        // The peer is running before "setup" is sent, so the offer in the reply finds it ready.
        m_text->start();
        m_connection->message(handle, {{QStringLiteral("request"), QStringLiteral("setup")}}, {},
                              whileCurrent([this](const QJsonObject &reply) {
                                  if (!settingUp() || !m_text)
                                      return;
                                  const std::optional<JanusConnection::Description> offer =
                                      JanusConnection::sessionDescription(reply, QStringLiteral("offer"));
                                  if (!offer) {
                                      const QString why = JanusConnection::errorText(reply);
                                      failJoin(CVMeetingJoinError::failedToJoinCall(
                                                   why.isEmpty() ? QStringLiteral("The media server answered wrongly") : why),
                                               QStringLiteral("no text channel: ") + (why.isEmpty() ? QStringLiteral("no usable offer") : why));
                                      return;
                                  }
                                  m_text->setRemoteDescription(offer->type, offer->sdp);
                              }));
    }));
}

void JanusMeetingClient::joinTextRoom()
{
    // m_textJoined means that the request to enter has been sent, m_inTextRoom that the room has
    // confirmed it. The first keeps a second opening of the channel from joining twice, the second
    // is what completing the join waits for.
    if (m_textJoined || !settingUp())
        return;
    log(QStringLiteral("Text channel open; joining the text room"));
    m_textJoined = true;
    // receiveFrom() tells history from live messages by the joining phase. On a return the phase
    // is joined, so replayed messages would be taken as live and old reactions shown again; that
    // is why none are asked for.
    const bool again = m_phase == Phase::joined; // after the media's path was lost: no history this time
    const QString transaction = QString::number(m_nextTextTransaction++);
    m_textReplies.insert(transaction, [this](const QJsonObject &reply) {
        if (m_phase == Phase::joined) {
            if (text(reply, "textroom") != QLatin1String("success")) {
                log(QStringLiteral("The text room refused the return: ") + text(reply, "error"));
                return;
            }
            // The participants list puts back the text room half of each membership, along with
            // the names that probes are addressed to. The mute states are then sent again, because
            // changes made while the channel was away did not reach the others.
            m_inTextRoom = true;
            for (const QJsonValue &participant : reply.value(QStringLiteral("participants")).toArray())
                textParticipantJoined(participant.toObject());
            announceState();
            return;
        }
        if (m_phase != Phase::joining)
            return;
        if (text(reply, "textroom") != QLatin1String("success")) {
            const int code = reply.value(QStringLiteral("error_code")).toInt();
            failJoin(code == 417 || code == 419 ? CVMeetingJoinError(CVMeetingJoinError::Kind::invalidMeetingDetails)
                                                : CVMeetingJoinError::other(text(reply, "error")),
                     QStringLiteral("chat refused (%1)").arg(code));
            return;
        }
        m_inTextRoom = true;
        for (const QJsonValue &participant : reply.value(QStringLiteral("participants")).toArray())
            textParticipantJoined(participant.toObject());
        completeJoinWhenReady();
    });
    const QJsonObject request{{QStringLiteral("textroom"), QStringLiteral("join")},
                              {QStringLiteral("transaction"), transaction},
                              {QStringLiteral("room"), m_room.room},
                              {QStringLiteral("pin"), m_room.key},
                              {QStringLiteral("username"), m_textName},
                              {QStringLiteral("display"), m_data.displayName},
                              {QStringLiteral("history"), !again}};
    m_text->sendText(compact(request));
}

// Called from both the text room's confirmation and the publisher's "webrtcup", which may come in
// either order: the first call finds one flag missing and does nothing, the second completes the
// join. The phase test keeps later calls, as after a restart, from completing it again.
void JanusMeetingClient::completeJoinWhenReady()
{
    // Joined once the picture and sound are up (the server counts this participant from then on)
    // and the chat is there.
    if (m_phase == Phase::joining && m_inTextRoom && m_publishing)
        completeJoin();
}

void JanusMeetingClient::completeJoin()
{
    m_phase = Phase::joined;
    m_joinTimer.stop();
    m_signallingUp.start();
    m_mediaWatch.start();
    log(QStringLiteral("Joined party %1").arg(m_data.meetingId));
    // The list is fixed here, before the queued step runs. Whoever arrives later finds the phase
    // joined and is announced by announceRemote(); whoever leaves before the step runs is missing
    // from m_remotes and is reported neither as joined nor as left.
    QStringList present;
    for (const QString &id : m_order)
        present.append(id);
    dispatchToMain(this, [this, present] {
        if (m_phase != Phase::joined)
            return;
        // All are marked before the first report, so the meeting passed with the local join
        // already lists them.
        for (const QString &id : present)
            if (auto it = m_remotes.find(id); it != m_remotes.end())
                it->announced = true;
        if (auto *d = delegate())
            d->didLocalUserJoinedMeeting(meeting(), m_local);
        // The entry, the delegate and the phase are looked up again on each round, because the
        // delegate's own code runs in between and may, for instance, leave the party.
        for (const QString &id : present) {
            const auto it = m_remotes.constFind(id);
            auto *d = delegate();
            if (it == m_remotes.constEnd() || !d || m_phase != Phase::joined)
                continue;
            d->didRemoteUserJoinedMeeting(meeting(), it->user);
        }
    });
    announceState();
    for (const QString &id : present)
        subscribe(id);
}

// Everything is taken down and the phase is idle before the delegate hears of it, so the delegate
// may start a new join from inside the callback. The error is copied into the queued step, as the
// caller's object may be gone by then.
void JanusMeetingClient::failJoin(const CVMeetingJoinError &error, const QString &why)
{
    log(QStringLiteral("Join failed: ") + why);
    teardown();
    m_phase = Phase::idle;
    dispatchToMain(this, [this, error] {
        if (auto *d = delegate())
            d->didLocalUserFailedToJoinMeeting(error);
    });
}

// --- the video room ------------------------------------------------------------------------------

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
        // A missing line index reads as -1 and is dropped, as is a message without a candidate
        // line. Indexes 0 to 15 and lines of up to 1024 characters are passed on, and nothing is
        // passed for a handle whose peer is gone.
        if (peer && index >= 0 && index < 16 && !line.isEmpty() && line.size() <= 1024)
            peer->addRemoteCandidate(index, line);
        return;
    }
    // Outside a restart this means that the published media was lost. During a restart with no new
    // publisher yet, it is the old connection being let go, and publishing follows after a short
    // pause. With the new publisher already there it is a late word about the old one and changes
    // nothing.
    if (kind == QLatin1String("hangup") && handle == m_publisherHandle && m_phase == Phase::joined) {
        if (!m_restartingMedia) {
            setNetwork(false);
        } else if (!m_publisher) { // the old connection, let go on purpose; the server clears it up after
            QTimer::singleShot(kOldConnectionClearUp, this, whileCurrent([this] {
                m_oldPublisherGone = true;
                publishAgain();
            }));
        }
        return;
    }
    // Janus sends this when the handle's peer connection is up. It is one of the two things a join
    // waits for, and it also ends a restart of the media, after which settingUp() is false again.
    if (kind == QLatin1String("webrtcup") && handle == m_publisherHandle) {
        m_publishing = true;
        if (std::exchange(m_restartingMedia, false))
            log(QStringLiteral("The media flows again"));
        setNetwork(true);
        completeJoinWhenReady();
        return;
    }
    // News about the room is read from the publisher's handle alone. Answers on the other handles
    // reach the callbacks given with their requests.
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
        // A failed peer ends a join only if it is the publisher. A text channel that fails while
        // joining is left to the join deadline, and after the join watchMediaPath() looks after
        // the published media.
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
        // Only the participant now held as loudest can clear the place. If A talks, then B talks,
        // then A stops, B stays the loudest.
        if (peerText(data.value(QStringLiteral("id")), PartyDataMessage::kMaxIdLength) == m_loudestId)
            updateLoudest({});
    } else if (kind == QLatin1String("destroyed")) {
        if (m_phase == Phase::joined) {
            log(QStringLiteral("The party ended on the server"));
            finishLeave(CVUserLeftReason::meetingEnded);
        }
    } else if (kind == QLatin1String("event")) {
        // A newcomer is announced as a single object, so it is wrapped in an array for the
        // function that reads the first list of attendees.
        if (const QJsonObject joining = data.value(QStringLiteral("joining")).toObject(); !joining.isEmpty())
            addAttendees({joining});
        if (data.contains(QStringLiteral("publishers")))
            addPublishers(data.value(QStringLiteral("publishers")).toArray());
        // Stopped publishing: still in the room, without media.
        if (const QString id = peerText(data.value(QStringLiteral("unpublished")), PartyDataMessage::kMaxIdLength);
            !id.isEmpty() && id != m_localId) {
            if (auto it = m_remotes.find(id); it != m_remotes.end()) {
                // Must be cleared, or addPublishers() would take a later announcement of the same
                // participant for a repeat and not subscribe again.
                it->publishing = false;
                unsubscribe(*it);
            }
        }
        // Both words end only the video room half of the membership. leftRoom() decides whether
        // the participant has left the party.
        for (const char *key : {"leaving", "kicked"}) {
            const QString id = peerText(data.value(QLatin1String(key)), PartyDataMessage::kMaxIdLength);
            if (!id.isEmpty() && id != m_localId)
                leftRoom(id, true);
        }
    }
}

// Finds or creates the entry for an id, and returns null for an empty id, for the local one and
// when the party is full, so callers must test the result. An existing entry keeps the name it was
// first seen with. The pointer is good only until m_remotes changes. m_order must hold the same
// ids as m_remotes, as it gives the order of arrival.
JanusMeetingClient::Remote *JanusMeetingClient::ensureRemote(const QString &id, const QString &name)
{
    if (id.isEmpty() || id == m_localId)
        return nullptr;
    if (auto it = m_remotes.find(id); it != m_remotes.end())
        return &*it;
    if (m_remotes.size() >= kMaxRemotes) {
        log(QStringLiteral("Participant %1 not taken in: the party already has %2 others").arg(id).arg(kMaxRemotes));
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
    // The state is judged when the step runs, not when it is queued. Someone who has left by then
    // is not reported, and if leaving and returning has queued two steps for one id, the announced
    // flag lets just one through.
    dispatchToMain(this, [this, id] {
        auto it = m_remotes.find(id);
        if (it == m_remotes.end() || it->announced || m_phase != Phase::joined)
            return;
        it->announced = true;
        if (auto *d = delegate())
            d->didRemoteUserJoinedMeeting(meeting(), it->user);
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
        // Being listed as a publisher also proves presence in the room, so the entry is complete
        // even if no attendee message came first.
        remote->inVideoRoom = true;
        if (remote->publishing)
            continue;
        log(QStringLiteral("Participant %1 publishes").arg(id));
        remote->publishing = true;
        if (m_phase == Phase::joined)
            subscribe(id);
    }
}

void JanusMeetingClient::subscribe(const QString &id)
{
    const auto found = m_remotes.find(id);
    if (found == m_remotes.end() || !found->publishing || found->subscribing || found->handle != 0 || !m_connection)
        return; // nothing to receive, received already, or on its way
    // Marks the time until a handle is there; from then on a handle other than 0 does the same.
    // Together they keep it to one subscription per participant, however often this is called.
    found->subscribing = true;
    m_connection->attach(kVideoRoom, whileCurrent([this, id](qint64 handle, const QString &error) {
        auto it = m_remotes.find(id);
        // unsubscribe() clears the mark while the handle is on its way. The handle that then
        // arrives belongs to nobody and is given back at once, so it does not stay behind in the
        // session.
        if (it == m_remotes.end() || m_phase != Phase::joined || !it->subscribing) {
            if (handle != 0 && m_connection)
                m_connection->detach(handle);
            return;
        }
        it->subscribing = false;
        if (handle == 0) {
            log(QStringLiteral("Cannot receive a participant: ") + error);
            return;
        }
        it->handle = handle;
        it->peer = makePeer(WebRtcPeer::Kind::subscriber, peerOptions());
        it->peer->setPlaybackVolume(m_playbackVolume);
        it->user->setStreamView(it->peer->receivedVideo());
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
        // Compared with the entry's peer when the reply comes. The participant may have been
        // unsubscribed and subscribed again in the meantime, and this offer must not reach the
        // newer peer.
        WebRtcPeer *peer = it->peer;
        m_connection->message(handle, body, {}, whileCurrent([this, id, peer](const QJsonObject &reply) {
            auto it = m_remotes.find(id);
            if (it == m_remotes.end() || it->peer != peer)
                return; // left, or received again since
            const std::optional<JanusConnection::Description> offer =
                JanusConnection::sessionDescription(reply, QStringLiteral("offer"));
            if (!offer) {
                log(QStringLiteral("Cannot receive a participant: ") + JanusConnection::errorText(reply));
                return;
            }
            peer->setRemoteDescription(offer->type, offer->sdp);
        }));
        // Tells the delegate that the participant now has a stream view. Someone not announced yet
        // is passed over, since the view comes along with the report of their join.
        dispatchToMain(this, [this, id] {
            const auto it = m_remotes.constFind(id);
            if (auto *d = delegate(); d && it != m_remotes.constEnd() && it->announced && m_phase == Phase::joined)
                d->didMeetingDataRefreshed(meeting(), CVMeetingRefreshReason::participantUpdated);
        });
    }));
}

// Puts the entry back to where subscribe() can start afresh: no mark, no handle, no peer. The
// stream view is taken from the user before its peer goes. The publishing flag is left to the
// caller, because restartMedia() subscribes again straight after.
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
    // Disconnected first, because the object lives on until the event loop deletes it and its
    // signals would still arrive here until then.
    peer->disconnect(this);
    peer->deleteLater(); // it may be the one whose signal brought us here
}

// Ends one half of a membership. When a participant's media is connected again, their text room
// leave clears only inTextRoom, the entry stays, and their return sets it again. If both rooms
// report a leave, the second one removes the participant, whichever room that is.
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
    // Copied because the entry is erased before the clean-up, which still needs its handle, peer
    // and user. Erasing first also means that the calls below no longer find the participant in
    // the party.
    Remote remote = *it;
    m_remotes.erase(it);
    m_order.removeAll(id);
    unsubscribe(remote);
    if (m_loudestId == id)
        updateLoudest({});
    // Someone whose join was never reported is not reported as having left either.
    if (!remote.announced)
        return;
    const CVMeetingUserRef user = remote.user;
    dispatchToMain(this, [this, user, reason] {
        if (auto *d = delegate(); d && m_phase == Phase::joined)
            d->didRemoteUserLeftMeeting(meeting(), user, reason);
    });
}

// An empty id clears the loudest speaker, an unknown id is ignored, and a repeat of the present
// one reports nothing. The flags are then set on everybody, so the former speaker loses the mark
// in the same step. A speaker not announced yet is reported as nobody.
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
        if (auto *d = delegate())
            d->didLoudestSpeakerUpdated(meeting(), loudest);
    });
}

// Up to three events lead here during a restart: the pause after the server's "hangup", the end of
// the longest wait, and the reply to "unpublish". The first that finds the old connection gone
// publishes; the others then find m_publisher set and do nothing.
void JanusMeetingClient::publishAgain()
{
    if (!settingUp() || m_publisher || !m_oldPublisherGone)
        return;
    log(QStringLiteral("Publishing again"));
    publish();
}

// The time in which offers, answers and a new text channel are taken up: the join itself, or a
// restart of the media within a joined party. Handlers that must serve both ask this instead of
// testing the phase.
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
    if (const std::chrono::milliseconds silence = m_publisher->reportSilence(); silence >= kMediaPathSilence)
        restartMedia(silence);
}

void JanusMeetingClient::restartMedia(std::chrono::milliseconds silence)
{
    log(QStringLiteral("No word from the server over the media's path for %1 ms; connecting the media again").arg(silence.count()));
    m_restartingMedia = true;
    // Not for ever: a restart that does not complete lets the next one try.
    QTimer::singleShot(kDefaultJoinDeadline, this, whileCurrent([this] { m_restartingMedia = false; }));

    // Publishing: the old connection goes, a new one is offered on the same handle.
    m_publishSent = false;
    m_publishing = false;
    // Read before the peer is disposed of in the next step. The null pointer left there is also
    // the sign, for routeEvent() and publishAgain(), that no new connection has been made yet.
    m_replacedSsrcs = m_publisher->sendingSsrcs();
    dispose(std::exchange(m_publisher, nullptr));
    // The server must have let the old connection go (its "hangup") before it takes a new one on the
    // same handle; a connection that went already is not waited for long.
    m_oldPublisherGone = false;
    QTimer::singleShot(kOldConnectionWait, this, whileCurrent([this] {
        if (!m_oldPublisherGone && m_restartingMedia && !m_publisher)
            log(QStringLiteral("The server has not let the old media connection go; publishing again all the same"));
        m_oldPublisherGone = true;
        publishAgain();
    }));
    m_connection->message(m_publisherHandle, {{QStringLiteral("request"), QStringLiteral("unpublish")}}, {},
                          whileCurrent([this](const QJsonObject &reply) {
                              if (JanusConnection::errorCode(reply) != 0) { // not publishing: nothing to wait for
                                  log(QStringLiteral("Unpublishing: ") + JanusConnection::errorText(reply));
                                  m_oldPublisherGone = true;
                              }
                              // After a successful "unpublish" the old connection is usually not
                              // gone yet, and this call does nothing. It publishes if the server
                              // refused the request, or if the old connection was already known to
                              // be gone.
                              publishAgain();
                          }));
    // The text room: a new handle under the same name, once the old one has let it go. The others see
    // this participant leave the text room and come back, never the party: the video room keeps her.
    if (const qint64 oldText = std::exchange(m_textHandle, 0); oldText != 0)
        m_connection->detach(oldText);
    dispose(std::exchange(m_text, nullptr));
    m_textJoined = false;
    m_inTextRoom = false;
    m_tailProbesLeft = 0;
    m_tailProbeTimer.stop();
    openTextRoom();
    // Every subscription, made again.
    for (auto it = m_remotes.begin(); it != m_remotes.end(); ++it) {
        // Those neither received nor on their way have nothing to renew. The two calls below
        // change entries but neither add nor remove any, so the loop can go on over m_remotes.
        if (!it->peer && !it->subscribing)
            continue;
        unsubscribe(*it);
        subscribe(it.key());
    }
}

// --- the text room -------------------------------------------------------------------------------

void JanusMeetingClient::textRoomEvent(const QString &message)
{
    const QJsonDocument document = QJsonDocument::fromJson(message.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject event = document.object();
    const QString kind = text(event, "textroom");
    const QString transaction = text(event, "transaction");
    // The reply handler is taken out before it runs, so a second message with the same
    // transaction, or the timeout in sendToRoom(), finds nothing left to call.
    if (!transaction.isEmpty() && m_textReplies.contains(transaction)) {
        m_textReplies.take(transaction)(event);
        return;
    }
    if (kind == QLatin1String("message")) {
        // The sender is the text room's word: the name its owner took there, which maps to one participant.
        const QJsonValue from = event.value(QStringLiteral("from"));
        // A sender's name that is too long is refused rather than cut: the id is a hash of the
        // whole name, so a shortened name would point to a different participant.
        if (!from.isString() || from.toString().isEmpty() || from.toString().size() > PartyDataMessage::kMaxIdLength) {
            log(QStringLiteral("A party message without a usable sender was ignored"));
            return;
        }
        const QString sender = from.toString() == m_textName ? m_localId : participantIdFor(from.toString());
        QDateTime date = QDateTime::fromString(text(event, "date"), Qt::ISODate);
        if (!date.isValid())
            date = QDateTime::currentDateTimeUtc();
        receiveFrom(sender, text(event, "text"), date);
    } else if (kind == QLatin1String("join")) {
        textParticipantJoined(event);
        announceState(); // the newcomer learns how everyone's microphone and camera are
    } else if (kind == QLatin1String("leave") || kind == QLatin1String("kicked")) {
        const QJsonValue name = event.value(QStringLiteral("username"));
        if (name.isString() && name.toString() != m_textName)
            leftRoom(participantIdFor(name.toString()), false);
    }
}

// Handles both an entry of the participants list and a "join" event. The text room may name
// someone before the video room does, in which case the entry is created here. The plain name is
// kept, since it cannot be worked out from the id and probes need it as an address.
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
    }
}

void JanusMeetingClient::sendToRoom(const PartyDataMessage &message, std::function<void(bool)> done)
{
    // The request to enter must have been sent, but not yet confirmed. The failure is reported
    // through dispatchToMain, so the caller's completion does not run inside this call.
    if (!m_text || !m_textJoined) {
        if (done)
            dispatchToMain(this, [done] { done(false); });
        return;
    }
    const QString transaction = QString::number(m_nextTextTransaction++);
    if (done) {
        // The reply and the timeout below share this one entry, and whichever comes first takes it
        // out, so the caller is not answered twice.
        m_textReplies.insert(transaction, [done](const QJsonObject &reply) {
            done(text(reply, "textroom") == QLatin1String("success"));
        });
        // A reply that never comes is answered here, so nothing waits for ever.
        QTimer::singleShot(JanusConnection::kReplyTimeoutMs, this, whileCurrent([this, transaction] {
            // Taking an entry that is already gone gives an empty function, which tests false.
            // Otherwise the handler gets a made-up error reply and reports failure.
            if (auto reply = m_textReplies.take(transaction))
                reply({{QStringLiteral("textroom"), QStringLiteral("error")}});
        }));
    }
    // An acknowledgement is asked for only when someone waits for the result, so states and
    // reactions go out without one.
    const QJsonObject request{{QStringLiteral("textroom"), QStringLiteral("message")},
                              {QStringLiteral("transaction"), transaction},
                              {QStringLiteral("room"), m_room.room},
                              {QStringLiteral("text"), QString::fromUtf8(message.toJson())},
                              {QStringLiteral("ack"), bool(done)}};
    if (!m_text->sendText(compact(request))) {
        m_textReplies.remove(transaction);
        if (done)
            dispatchToMain(this, [done] { done(false); });
        return;
    }
    // The count starts again with each message. If three messages go out in quick succession,
    // kTailProbes probes follow the last one, not that many for each.
    m_tailProbesLeft = kTailProbes;
    if (!m_tailProbeTimer.isActive())
        m_tailProbeTimer.start();
}

void JanusMeetingClient::sendTailProbe()
{
    if (m_tailProbesLeft <= 0 || !m_text || !m_inTextRoom) {
        m_tailProbesLeft = 0;
        m_tailProbeTimer.stop();
        return;
    }
    // Probes are written to the channel directly and not through sendToRoom(), which would set the
    // count back to its start with every probe and keep the timer running without end.
    --m_tailProbesLeft;
    // To everyone, this participant included: its own echo and the room's answers travel the way back.
    QJsonArray everyone{m_textName};
    // Those not in the text room, or whose name there is not known yet, are left out of the
    // address list.
    for (const Remote &remote : std::as_const(m_remotes))
        if (remote.inTextRoom && !remote.textName.isEmpty())
            everyone.append(remote.textName);
    PartyDataMessage probe;
    probe.kind = PartyDataMessage::Kind::probe;
    const QJsonObject request{{QStringLiteral("textroom"), QStringLiteral("message")},
                              {QStringLiteral("transaction"), QString::number(m_nextTextTransaction++)},
                              {QStringLiteral("room"), m_room.room},
                              {QStringLiteral("tos"), everyone},
                              {QStringLiteral("text"), QString::fromUtf8(probe.toJson())},
                              {QStringLiteral("ack"), false}};
    m_text->sendText(compact(request));
}

// Sorts a message from the room by kind. The sender is the id derived from the text room's own
// word, never from the payload. What reaches the delegates depends on the phase: during the join
// chat is only stored, reactions are dropped, and states are applied to participants already
// known.
void JanusMeetingClient::receiveFrom(const QString &from, const QString &payload, const QDateTime &date)
{
    const std::optional<PartyDataMessage> message = PartyDataMessage::fromJson(payload.toUtf8());
    if (!message) {
        log(QStringLiteral("A party message that is not one of ours was ignored"));
        return;
    }
    // The room replays its last messages to a joiner before it confirms the join: those are history.
    // Chat from it is kept for the history the chat asks for; replayed reactions are not shown again.
    const bool history = m_phase == Phase::joining;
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
        // Stored before the test below, so that our own echo and replayed messages enter the
        // history even though nobody is told about them.
        keep(chat);
        if (from == m_localId || history)
            return; // our own, echoed (already reported to the sender's completion), or history
        dispatchToMain(this, [this, chat] {
            if (m_phase != Phase::joined)
                return;
            for (CVChatClientDelegate *receiver : chatDelegates())
                receiver->didRecieveNewChatMessage(chat);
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
            if (auto *d = delegate(); d && m_phase == Phase::joined)
                d->didRecieveReaction(meeting(), user, type);
        });
        return;
    }
    case PartyDataMessage::Kind::probe:
        return;
    case PartyDataMessage::Kind::state: {
        // The local participant's echo is ignored here, because m_local already holds the newer
        // state.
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
            auto *d = delegate();
            if (!d || m_phase != Phase::joined || !m_remotes.contains(user->id()))
                return;
            // Compared when the step runs, so just the changes are reported. Repeats are common:
            // every participant sends the full state again whenever someone enters the text room.
            if (user->isAudioMuted() != audio) {
                user->setAudioMuted(audio);
                d->didRemoteUserMicStatusUpdated(meeting(), user, audio);
            }
            if (user->isVideoMuted() != video) {
                user->setVideoMuted(video);
                d->didRemoteUserVideoStatusUpdated(meeting(), user, video);
            }
        });
        return;
    }
    }
}

// Must be called once per id, which is why the callers check m_seenMessageIds first. An id queued
// twice would be forgotten when its first place in the queue came up. Ids and messages have
// separate limits, and the oldest go first in both.
void JanusMeetingClient::keep(const CVChatMessage &chat)
{
    m_seenMessageIds.insert(chat.id);
    m_seenOrder.enqueue(chat.id);
    while (m_seenOrder.size() > kMaxSeenMessageIds)
        m_seenMessageIds.remove(m_seenOrder.dequeue());
    m_history.append(chat);
    if (m_history.size() > kMaxHistory)
        m_history.remove(0, m_history.size() - kMaxHistory);
}

// Sends both mute flags whole, so a receiver needs no earlier message to understand this one.
// Without a text channel nothing is sent; the return to the text room calls this again.
void JanusMeetingClient::announceState()
{
    PartyDataMessage state;
    state.kind = PartyDataMessage::Kind::state;
    state.audioMuted = m_local && m_local->isAudioMuted();
    state.videoMuted = m_local && m_local->isVideoMuted();
    sendToRoom(state);
}

CVChatMessage JanusMeetingClient::chatMessage(const PartyDataMessage &message, const QString &from,
                                              const QDateTime &date) const
{
    CVChatMessage chat;
    chat.id = message.id;
    // A party has one chat thread and its id is the party's id, which getChatThreadMessages()
    // compares with.
    chat.threadId = m_data.meetingId;
    chat.creatorId = from;
    // History can hold messages from people who have left. They are not in m_remotes, so their
    // name stays empty and only the id tells who wrote.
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

// --- operations ----------------------------------------------------------------------------------

void JanusMeetingClient::leaveMeeting(CVUserLeftReason reason)
{
    if (m_phase == Phase::idle || m_phase == Phase::leaving) {
        log(QStringLiteral("leaveMeeting ignored: not in a party"));
        return;
    }
    // Giving up during a join reports nothing to the delegate, neither a failure nor a leave.
    // teardown() makes the replies under way harmless, and a new join can follow at once.
    if (m_phase == Phase::joining) {
        teardown();
        m_phase = Phase::idle;
        return;
    }
    finishLeave(reason);
}

void JanusMeetingClient::finishLeave(CVUserLeftReason reason)
{
    m_phase = Phase::leaving;
    // Taken before teardown(), which empties the list of participants, so the delegate sees the
    // party as it was at the end. The leaving phase meanwhile silences queued reports that ask for
    // a joined party.
    const CVMeeting last = meeting();
    teardown();
    dispatchToMain(this, [this, last, reason] {
        // Idle before the delegate is told, so it may join again from inside the callback.
        m_phase = Phase::idle;
        if (auto *d = delegate())
            d->didLocalUserLeftMeeting(last, reason);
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
    // Reported before the leave, so the delegate hears that the network went down and then that
    // the party ended for that reason.
    setNetwork(false);
    finishLeave(CVUserLeftReason::connectionLost);
}

// Reports changes only. The queued step does not ask for the joined phase, unlike most others:
// connectionLost() starts leaving right after calling this, and the report would otherwise be
// lost. The snapshot is taken here for the same reason.
void JanusMeetingClient::setNetwork(bool connected)
{
    if (m_networkConnected == connected)
        return;
    m_networkConnected = connected;
    const CVMeeting snapshot = meeting();
    dispatchToMain(this, [this, snapshot, connected] {
        if (auto *d = delegate())
            d->didNetworkConnectedStateUpdated(snapshot, connected);
    });
}

// Lets go of everything that belongs to one party, however far it had come. It neither sets
// m_phase nor calls a delegate; each caller does that as its case needs. The connection is taken
// out of m_connection first, so the rest of the client counts as disconnected while the goodbye is
// still on its way.
void JanusMeetingClient::teardown()
{
    // From here on no reply or event of this party is acted on, whatever is still under way.
    ++m_generation;
    m_joinTimer.stop();
    m_mediaWatch.stop();
    m_restartingMedia = false;
    if (JanusConnection *connection = std::exchange(m_connection, nullptr)) {
        connection->disconnect(this);
        // It ends the session on its own, even if this client goes first (the application keeps it).
        if (QCoreApplication::instance())
            connection->setParent(QCoreApplication::instance());
        QPointer<JanusConnection> ending(connection);
        // May run twice, once for the server's answer and once for the timer, and the connection
        // may be gone by the second time; the guarded pointer covers that. It holds no reference
        // to the client, which may be destroyed before either comes.
        auto end = [ending] {
            if (ending)
                ending->finish();
        };
        // Without an open connection or a place in the video room there is nothing to leave, and
        // the session is ended straight away. The text room's leave is sent here because its peer
        // is disposed of further down.
        if (connection->isOpen() && m_publisherHandle != 0) {
            if (m_textHandle != 0 && m_text && m_textJoined)
                m_text->sendText(compact({{QStringLiteral("textroom"), QStringLiteral("leave")},
                                          {QStringLiteral("transaction"), QStringLiteral("leave")},
                                          {QStringLiteral("room"), m_room.room}}));
            // The session ends once the server has answered the room's leave (or after a moment):
            // ended at once, it would be gone before the server handles the leave.
            connection->message(m_publisherHandle, {{QStringLiteral("request"), QStringLiteral("leave")}}, {},
                                [end](const QJsonObject &) { QTimer::singleShot(0, end); });
            QTimer::singleShot(kLeaveAnswerMs, connection, end);
        } else {
            end();
        }
    }
    // The receiving handles are not detached one by one, as they end with the session. The stream
    // views go before the peers they came from.
    for (Remote &remote : m_remotes) {
        remote.user->setStreamView(nullptr);
        dispose(std::exchange(remote.peer, nullptr));
    }
    m_remotes.clear();
    m_order.clear();
    if (m_local)
        m_local->setStreamView(nullptr);
    dispose(std::exchange(m_publisher, nullptr));
    dispose(std::exchange(m_text, nullptr));
    m_publisherHandle = m_textHandle = 0;
    m_privateId = 0;
    m_textJoined = false;
    m_inTextRoom = false;
    m_tailProbesLeft = 0;
    m_tailProbeTimer.stop();
    m_publishSent = false;
    m_publishing = false;
    m_textReplies.clear();
    m_loudestId.clear();
    // Set directly and not through setNetwork(), so nothing is reported. The next party starts as
    // connected, and its first loss then counts as a change.
    m_networkConnected = true;
    m_mediaConnected = true;
}

void JanusMeetingClient::muteLocalAudio(bool isMute)
{
    if (m_phase != Phase::joined) {
        log(QStringLiteral("muteLocalAudio ignored: not in a party"));
        return;
    }
    // Changed first, because announceState() and the meeting passed to the delegate both read the
    // mute state from m_local.
    m_local->setAudioMuted(isMute);
    m_publisher->setAudioSending(!isMute);
    announceState();
    dispatchToMain(this, [this, isMute] {
        if (auto *d = delegate(); d && m_phase == Phase::joined)
            d->didLocalUserMicStatusUpdated(meeting(), isMute);
    });
}

void JanusMeetingClient::muteLocalVideo(bool isMute)
{
    if (m_phase != Phase::joined) {
        log(QStringLiteral("muteLocalVideo ignored: not in a party"));
        return;
    }
    m_local->setVideoMuted(isMute);
    m_publisher->setVideoSending(!isMute);
    m_local->setStreamView(isMute ? nullptr : m_publisher->localPreview());
    announceState();
    dispatchToMain(this, [this, isMute] {
        if (auto *d = delegate(); d && m_phase == Phase::joined)
            d->didLocalUserVideoStatusUpdated(meeting(), isMute);
    });
}

void JanusMeetingClient::switchCamera()
{
    // One camera is used; switching is answered as the in-process meeting answers it.
    if (m_phase != Phase::joined)
        return;
    dispatchToMain(this, [this] {
        if (auto *d = delegate(); d && m_phase == Phase::joined)
            d->didMeetingDataRefreshed(meeting(), CVMeetingRefreshReason::participantUpdated);
    });
}

void JanusMeetingClient::setRemoteUsersPlaybackVolumeLevel(float newLevel)
{
    // std::clamp compares, and a NaN fails every comparison and would come through unchanged, so
    // it is turned away beforehand.
    if (std::isnan(newLevel)) {
        log(QStringLiteral("Playback volume that is not a number ignored"));
        return;
    }
    // Out-of-range values are brought to the nearest end: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    // The level is stored so that subscribe() can give it to participants received later.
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

void JanusMeetingClient::sendReactionType(const QString &type)
{
    // A reaction that is too long is refused, not cut as a chat text is. The sender gets no report
    // of it either, since receiveFrom() passes over the echo of our own reactions.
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
        // Noted at the time of the call, so the error fits the reason for the refusal even if the
        // phase changes before the step runs.
        const bool joined = m_phase == Phase::joined;
        dispatchToMain(this, [completion, joined] {
            completion(std::nullopt, joined ? CVApiRequestError(QStringLiteral("Unknown chat thread"), kUnknownThreadErrorCode)
                                            : CVApiRequestError(QStringLiteral("Not joined to a meeting"), kNotJoinedErrorCode));
        });
        return;
    }
    // m_history is kept oldest first and handed out turned round: messages stored as a, b, c are
    // returned as c, b, a.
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
    // The id is made here and travels with the message, so the room's echo can be recognised as
    // the same message as the one completed below.
    message.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Tested on the finished message. Each field has been cut to its own limit already, but
    // together they may still be too much for one message.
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
        // The echo and the acknowledgement can come in either order. If the echo was first,
        // receiveFrom() has stored the message already, and storing it again would list it twice.
        if (ok && !m_seenMessageIds.contains(chat.id))
            keep(chat);
        if (!completion)
            return;
        if (ok)
            completion(chat, std::nullopt);
        else
            completion(std::nullopt, CVApiRequestError(QStringLiteral("The message could not be sent"), 503));
    });
}

void JanusMeetingClient::sendChatTextMessage(const QString &message, MessageCompletion completion)
{
    PartyDataMessage chat;
    chat.kind = PartyDataMessage::Kind::text;
    // A longer text is shortened without a word to the caller; the message passed to the
    // completion shows what was sent.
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
    // These fields share one limit and are cut like the text. A cut file address would still be
    // sent, so callers should keep it within kMaxFieldLength.
    chat.fileId = fileID.left(PartyDataMessage::kMaxFieldLength);
    chat.fileName = fileName.left(PartyDataMessage::kMaxFieldLength);
    chat.fileSize = fileSize.left(PartyDataMessage::kMaxFieldLength);
    chat.fileUrl = fileURL.left(PartyDataMessage::kMaxFieldLength);
    sendChat(chat, std::move(completion));
}

} // namespace wp
