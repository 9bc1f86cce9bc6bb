// Parties across processes through a real media server (started beside this program, in a private
// network namespace, by run_in_namespace.sh). A second process, this program with "--peer", is the
// friend on the other machine: it joins, answers chat messages and reports what it sees.

#include "meeting/janus/janus_connection.h"
#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/party_data_message.h"
#include "meeting/video_frame_source.h"
#include "network_condition.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScopeGuard>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace wp;
using wp::test::LogRecorder;
using wp::test::NetworkCondition;

namespace {

constexpr int kWaitMs = 20'000;

QString adminKey()
{
    QFile file(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

QUrl serverUrl()
{
    return QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL"));
}

// These programs make their rooms themselves, without a party service: the invitation is the room's
// name and key.
JanusMeetingClient::Backends directAccess()
{
    JanusMeetingClient::Backends backends;
    backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
        QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
    };
    return backends;
}

// Records what a meeting client reports, and says so through signals a test can wait for.
class Participant : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
    Q_OBJECT

public:
    explicit Participant(QString name) : m_name(std::move(name))
    {
        client.addChatDelegate(this, QUuid::createUuid());
        // A lost connection is tried again for 4 s: within the 5 s the tests' server keeps a session.
        client.setParameters({{JanusMeetingClient::kReconnectLimitParameter, 4}});
    }

    void join(const QString &room, const QString &pin, bool camera = true)
    {
        CVJoinMeetingConfig config;
        config.isInitialVideoOn = camera;
        client.joinMeeting({room, pin, m_name}, config, this);
    }

    CVMeetingUserRef remoteNamed(const QString &name) const
    {
        for (const CVMeetingUserRef &user : std::as_const(meeting.allParticipants))
            if (user && user != meeting.localParticipant && user->displayName() == name)
                return user;
        return {};
    }

    JanusMeetingClient client{directAccess()};
    CVMeeting meeting;
    std::optional<CVMeetingJoinError> joinError;
    QStringList chats;
    QStringList reactions;
    QStringList saidBy; ///< "<name> (<id>): <chat text or reaction>"
    QList<bool> network;
    std::optional<CVUserLeftReason> leftReason;

signals:
    void joined();
    void joinFailed();
    void remoteJoined(const QString &name);
    void remoteLeft(const QString &name);
    void micChanged(const QString &name, bool muted);
    void videoChanged(const QString &name, bool muted);
    void chatReceived(const QString &text);
    void reactionReceived(const QString &type);
    void networkChanged(bool connected);
    void left();
    void loudestChanged(const QString &name);
    void attachmentReceived(const QString &fileId, const QString &address);
    void speaking(int level);

private:
    void didLocalUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &) override
    {
        meeting = m;
        emit joined();
    }
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &error) override
    {
        joinError = error;
        emit joinFailed();
    }
    void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason reason) override
    {
        leftReason = reason;
        emit left();
    }
    void didRemoteUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &user) override
    {
        meeting = m;
        emit remoteJoined(user->displayName());
    }
    void didRemoteUserLeftMeeting(const CVMeeting &m, const CVMeetingUserRef &user, CVUserLeftReason) override
    {
        meeting = m;
        emit remoteLeft(user->displayName());
    }
    void didRemoteUserMicStatusUpdated(const CVMeeting &, const CVMeetingUserRef &user, bool muted) override
    {
        emit micChanged(user->displayName(), muted);
    }
    void didRemoteUserVideoStatusUpdated(const CVMeeting &, const CVMeetingUserRef &user, bool muted) override
    {
        emit videoChanged(user->displayName(), muted);
    }
    void didMeetingDataRefreshed(const CVMeeting &m, CVMeetingRefreshReason) override { meeting = m; }
    void didLoudestSpeakerUpdated(const CVMeeting &, const CVMeetingUserRef &user) override
    {
        emit loudestChanged(user ? user->displayName() : QString());
    }
    void didLocalSpeakerVolumeChanges(const CVMeeting &, int volume, bool) override { emit speaking(volume); }
    void didNetworkConnectedStateUpdated(const CVMeeting &, bool connected) override
    {
        network.append(connected);
        emit networkChanged(connected);
    }
    void didRecieveReaction(const CVMeeting &, const CVMeetingUserRef &user, const QString &type) override
    {
        reactions.append(type);
        saidBy.append(QStringLiteral("%1 (%2): %3").arg(user->displayName(), user->id(), type));
        emit reactionReceived(type);
    }
    void didRecieveNewChatMessage(const CVChatMessage &message) override
    {
        chats.append(message.messageText);
        saidBy.append(QStringLiteral("%1 (%2): %3").arg(message.ownerFullName.value_or(QString()), message.creatorId, message.messageText));
        if (message.isAttachmentMessage && message.attachments && !message.attachments->isEmpty())
            emit attachmentReceived(message.attachments->first().fileId, message.attachments->first().documentUrl);
        emit chatReceived(message.messageText);
    }

    QString m_name;
};

// Counts the pictures that arrive for one participant's tile.
int framesWithin(VideoFrameSource *source, int wanted, int timeoutMs)
{
    if (!source)
        return 0;
    int frames = 0;
    QMetaObject::Connection counting = QObject::connect(source, &VideoFrameSource::frameChanged, source, [&] {
        if (!source->frame().isNull())
            ++frames;
    });
    QElapsedTimer clock;
    clock.start();
    while (frames < wanted && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    QObject::disconnect(counting);
    return frames;
}

// What a participant heard, written by their sound output as 16-bit mono samples at 48 kHz: the
// loudness (root mean square) of the last `ms` milliseconds once `moreMs` milliseconds more than
// `fromBytes` have been written; -1 if they never were.
constexpr int kHeardRate = 48'000;
double loudnessHeard(const QString &path, qint64 fromBytes, int moreMs, int ms)
{
    const qint64 wanted = fromBytes + qint64(kHeardRate) * 2 * moreMs / 1000;
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo(path).size() < wanted && clock.elapsed() < kWaitMs)
        QTest::qWait(50);
    QFile file(path);
    const qint64 size = QFileInfo(path).size() / 2 * 2;
    const qint64 span = qint64(kHeardRate) * 2 * ms / 1000;
    if (size < wanted || !file.open(QIODevice::ReadOnly) || !file.seek(size - span))
        return -1;
    const QByteArray bytes = file.read(span);
    double sum = 0;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        const double sample = qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8));
        sum += sample * sample;
    }
    return std::sqrt(sum / double(bytes.size() / 2));
}

// The friend's side: "--peer <room> <pin> <name>". Prints one line per thing it notices.
int runPeer(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 5)
        return 2;
    auto say = [](const QString &line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    Participant me(QString::fromUtf8(argv[4]));
    QObject::connect(&me, &Participant::joined, [&] { say(QStringLiteral("joined")); });
    QObject::connect(&me, &Participant::joinFailed, [&] { say(QStringLiteral("join-failed")); });
    QObject::connect(&me, &Participant::remoteJoined, [&](const QString &name) {
        say(QStringLiteral("sees ") + name);
        // Reports once the friend's picture flows.
        QTimer::singleShot(0, &me, [&me, name, say] {
            const CVMeetingUserRef user = me.remoteNamed(name);
            if (!user)
                return;
            QElapsedTimer clock;
            clock.start();
            while (!user->streamView() && clock.elapsed() < kWaitMs)
                QTest::qWait(50);
            if (framesWithin(qobject_cast<VideoFrameSource *>(user->streamView()), 10, kWaitMs) >= 10)
                say(QStringLiteral("frames ") + name);
        });
    });
    QObject::connect(&me, &Participant::chatReceived, [&](const QString &text) {
        say(QStringLiteral("chat ") + text);
        if (text == QLatin1String("ping"))
            me.client.sendChatTextMessage(QStringLiteral("pong"), {});
        else if (text == QLatin1String("react"))
            me.client.sendReactionType(QStringLiteral("Reaction2"));
        else if (text == QLatin1String("mute"))
            me.client.muteLocalAudio(true);
        else if (text == QLatin1String("camera-off"))
            me.client.muteLocalVideo(true);

    });
    QObject::connect(&me, &Participant::attachmentReceived, [&](const QString &fileId, const QString &address) {
        say(QStringLiteral("gif %1 %2").arg(fileId, address));
    });
    QObject::connect(&me, &Participant::speaking, [&](int level) {
        static bool told = false;
        if (!told && level > 20) {
            told = true;
            say(QStringLiteral("speaking"));
        }
    });
    QObject::connect(&me, &Participant::reactionReceived, [&](const QString &type) { say(QStringLiteral("reaction ") + type); });
    QObject::connect(&me, &Participant::videoChanged, [&](const QString &name, bool muted) {
        say(QStringLiteral("video %1 %2").arg(name, muted ? QStringLiteral("off") : QStringLiteral("on")));
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            me.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        }
    });
    QTimer::singleShot(120'000, &app, &QCoreApplication::quit);
    me.join(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]));
    return app.exec();
}

// A member of our own making that speaks the server's protocol directly, as a hostile participant
// with the party's credentials would.
class RawMember
{
public:
    JanusConnection connection;
    std::unique_ptr<WebRtcPeer> channel;
    QStringList received;

    bool open()
    {
        QSignalSpy opened(&connection, &JanusConnection::opened);
        connection.open(serverUrl());
        return opened.wait(kWaitMs);
    }

    qint64 attach(const QString &plugin)
    {
        std::optional<qint64> handle;
        connection.attach(plugin, [&](qint64 h, const QString &) { handle = h; });
        (void)QTest::qWaitFor([&] { return handle.has_value(); }, kWaitMs);
        return handle.value_or(0);
    }

    QJsonObject request(qint64 handle, const QJsonObject &body)
    {
        std::optional<QJsonObject> reply;
        connection.message(handle, body, {}, [&](const QJsonObject &r) { reply = r; });
        (void)QTest::qWaitFor([&] { return reply.has_value(); }, kWaitMs);
        return reply.value_or(QJsonObject());
    }

    // Joins the text room under any name it likes; true once the room said so.
    bool joinTextRoom(const QString &room, const QString &pin, const QString &username, const QString &display)
    {
        const qint64 handle = attach(QStringLiteral("janus.plugin.textroom"));
        if (handle == 0)
            return false;
        WebRtcPeer::Options options;
        options.iceAddress = qEnvironmentVariable("WP_ICE_ADDRESS");
        channel = std::make_unique<WebRtcPeer>(WebRtcPeer::Kind::data, options);
        QObject::connect(channel.get(), &WebRtcPeer::localDescription, channel.get(), [this, handle](const QString &type, const QString &sdp) {
            connection.message(handle, {{QStringLiteral("request"), QStringLiteral("ack")}},
                               {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}});
        });
        QObject::connect(channel.get(), &WebRtcPeer::localCandidate, channel.get(), [this, handle](int index, const QString &candidate) {
            connection.trickle(handle, index, candidate);
        });
        QObject::connect(channel.get(), &WebRtcPeer::textReceived, channel.get(), [this](const QString &text) { received.append(text); });
        QObject::connect(&connection, &JanusConnection::handleEvent, channel.get(), [this, handle](qint64 sender, const QJsonObject &message) {
            const QJsonObject candidate = message.value(QStringLiteral("candidate")).toObject();
            if (sender == handle && message.value(QStringLiteral("janus")).toString() == QLatin1String("trickle")
                && candidate.contains(QStringLiteral("candidate")))
                channel->addRemoteCandidate(candidate.value(QStringLiteral("sdpMLineIndex")).toInt(),
                                            candidate.value(QStringLiteral("candidate")).toString());
        });
        QSignalSpy opened(channel.get(), &WebRtcPeer::dataChannelOpened);
        channel->start();
        const QJsonObject offer = request(handle, {{QStringLiteral("request"), QStringLiteral("setup")}}).value(QStringLiteral("jsep")).toObject();
        channel->setRemoteDescription(offer.value(QStringLiteral("type")).toString(), offer.value(QStringLiteral("sdp")).toString());
        if (!opened.wait(kWaitMs))
            return false;
        say({{QStringLiteral("textroom"), QStringLiteral("join")}, {QStringLiteral("transaction"), QStringLiteral("j")},
             {QStringLiteral("room"), room}, {QStringLiteral("pin"), pin}, {QStringLiteral("username"), username},
             {QStringLiteral("display"), display}});
        return QTest::qWaitFor([&] { return received.join(QString()).contains(QLatin1String("\"success\"")); }, kWaitMs);
    }

    void say(const QJsonObject &request) { channel->sendText(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))); }

    void post(const QString &room, const PartyDataMessage &message)
    {
        say({{QStringLiteral("textroom"), QStringLiteral("message")}, {QStringLiteral("transaction"), QUuid::createUuid().toString()},
             {QStringLiteral("room"), room}, {QStringLiteral("text"), QString::fromUtf8(message.toJson())}});
    }
};

} // namespace

class TestNetworkParty : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<JanusRooms> m_rooms;
    QString m_room = QStringLiteral("party-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString m_pin = QStringLiteral("482913");
    QString m_expiredRoom = QStringLiteral("expired-party-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<Participant> m_ana;
    QProcess m_friend;
    QStringList m_friendSaid;

    bool createRoom(const QString &room, const QString &pin, int capacity)
    {
        std::optional<bool> created;
        m_rooms->create(room, pin, capacity, [&](bool ok, const QString &) { created = ok; });
        QElapsedTimer clock;
        clock.start();
        while (!created && clock.elapsed() < kWaitMs)
            QTest::qWait(20);
        return created.value_or(false);
    }

    bool friendSays(const QString &line)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_friendSaid.contains(line) && clock.elapsed() < kWaitMs) {
            m_friend.waitForReadyRead(100);
            while (m_friend.canReadLine())
                m_friendSaid.append(QString::fromUtf8(m_friend.readLine()).trimmed());
            QCoreApplication::processEvents();
        }
        if (!m_friendSaid.contains(line))
            qWarning() << "the friend said only" << m_friendSaid;
        return m_friendSaid.contains(line);
    }

    // Bea's pictures still reach Ana, and Ana's ping still gets Bea's pong.
    bool picturesAndChatFlow()
    {
        auto *beaTile = qobject_cast<VideoFrameSource *>(m_ana->remoteNamed(QStringLiteral("Bea"))->streamView());
        if (framesWithin(beaTile, 10, kWaitMs) < 10)
            return false;
        QSignalSpy chat(m_ana.get(), &Participant::chatReceived);
        m_ana->client.sendChatTextMessage(QStringLiteral("ping"), {});
        return QTest::qWaitFor([&] { return chat.contains(QVariantList{QStringLiteral("pong")}); }, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(serverUrl().isValid() && !adminKey().isEmpty(), "run through run_in_namespace.sh");
        QString why;
        QVERIFY2(WebRtcPeer::initialise(&why), qPrintable(why));
        m_rooms = std::make_unique<JanusRooms>(serverUrl(), adminKey(), QStringLiteral("room secret of the tests"));
        QVERIFY(createRoom(m_room, m_pin, 8));
        QVERIFY(createRoom(m_expiredRoom, m_pin, 8));
        std::optional<bool> expired;
        m_rooms->expire(m_expiredRoom, [&](bool ok, const QString &) { expired = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(expired.has_value(), kWaitMs);
        QVERIFY(*expired);
    }

    void twoPeopleInTwoProcessesSeeEachOther()
    {
        m_ana = std::make_unique<Participant>(QStringLiteral("Ana"));
        QSignalSpy joined(m_ana.get(), &Participant::joined);
        m_ana->join(m_room, m_pin);
        QVERIFY(joined.wait(kWaitMs));
        QCOMPARE(m_ana->meeting.allParticipants.size(), 1);

        QSignalSpy friendJoined(m_ana.get(), &Participant::remoteJoined);
        m_friend.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The friend talks: a steady tone stands in for their microphone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("WP_MICROPHONE"), QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.6"));
        m_friend.setProcessEnvironment(environment);
        m_friend.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer"), m_room, m_pin, QStringLiteral("Bea")});
        QVERIFY(m_friend.waitForStarted());
        QVERIFY(friendSays(QStringLiteral("joined")));
        QVERIFY(friendSays(QStringLiteral("sees Ana")));
        QTRY_VERIFY_WITH_TIMEOUT(!friendJoined.isEmpty(), kWaitMs);
        QCOMPARE(friendJoined.first().first().toString(), QStringLiteral("Bea"));

        // Pictures flow both ways.
        QTRY_VERIFY_WITH_TIMEOUT(m_ana->remoteNamed(QStringLiteral("Bea")) && m_ana->remoteNamed(QStringLiteral("Bea"))->streamView(), kWaitMs);
        auto *beaTile = qobject_cast<VideoFrameSource *>(m_ana->remoteNamed(QStringLiteral("Bea"))->streamView());
        QVERIFY(framesWithin(beaTile, 10, kWaitMs) >= 10);
        QCOMPARE(beaTile->frameSize(), QSize(320, 240));
        QVERIFY(friendSays(QStringLiteral("frames Ana")));
    }

    void theOneWhoTalksIsTheLoudest()
    {
        // The friend's own level shows they speak; the server's talking events make them the loudest here.
        QVERIFY(friendSays(QStringLiteral("speaking")));
        QTRY_VERIFY_WITH_TIMEOUT(m_ana->remoteNamed(QStringLiteral("Bea")) && m_ana->remoteNamed(QStringLiteral("Bea"))->isLoudest(),
                                 kWaitMs);
    }

    void thePlaybackVolumeScalesWhatIsHeard()
    {
        // Jon talks (a steady tone at half scale); Ivy's sound goes to a file instead of a speaker.
        const QString room = QStringLiteral("volume-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(createRoom(room, m_pin, 8));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString heard = folder.filePath(QStringLiteral("heard.raw"));
        qputenv("WP_MICROPHONE", "audiotestsrc is-live=true wave=sine freq=440 volume=0.5");
        Participant jon(QStringLiteral("Jon"));
        // What is heard is measured, not Jon's microphone: nothing cleans the steady tone away (noise
        // suppression would take it for noise).
        jon.client.setParameters({{JanusMeetingClient::kEchoCancellationParameter, false},
                                  {JanusMeetingClient::kNoiseSuppressionParameter, false},
                                  {JanusMeetingClient::kGainControlParameter, false}});
        QSignalSpy jonJoined(&jon, &Participant::joined);
        jon.join(room, m_pin, false);
        const bool jonIn = jonJoined.wait(kWaitMs);
        qunsetenv("WP_MICROPHONE");
        QVERIFY(jonIn);
        Participant ivy(QStringLiteral("Ivy"));
        ivy.client.setParameters({{JanusMeetingClient::kAudioOutputParameter,
                                   QStringLiteral("audioconvert ! audioresample ! audio/x-raw,format=S16LE,channels=1,rate=%1 "
                                                  "! filesink buffer-mode=unbuffered location=\"%2\"")
                                       .arg(kHeardRate)
                                       .arg(heard)}});
        QSignalSpy ivyJoined(&ivy, &Participant::joined);
        ivy.join(room, m_pin, false);
        QVERIFY(ivyJoined.wait(kWaitMs));

        // Full volume first; the party's output plays from the join on, so the tone is waited for, and
        // measured once it has been coming for a while.
        QVERIFY(QTest::qWaitFor([&] { return loudnessHeard(heard, QFileInfo(heard).size(), 300, 200) > 5000; }, kWaitMs));
        const double full = loudnessHeard(heard, QFileInfo(heard).size(), 1000, 200);
        QVERIFY2(full > 5000, qPrintable(QString::number(full)));
        const struct {
            float level;
            double low, high; // of the full loudness
        } steps[] = {{0.0f, 0.0, 0.0}, {0.5f, 0.4, 0.6}, {1.0f, 0.85, 1.15}};
        for (const auto &step : steps) {
            ivy.client.setRemoteUsersPlaybackVolumeLevel(step.level);
            const double loudness = loudnessHeard(heard, QFileInfo(heard).size(), 600, 200);
            QVERIFY2(loudness >= step.low * full && loudness <= step.high * full,
                     qPrintable(QStringLiteral("at %1: %2 of %3").arg(step.level).arg(loudness).arg(full)));
        }
        ivy.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        jon.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QTRY_VERIFY_WITH_TIMEOUT(ivy.leftReason && jon.leftReason, kWaitMs);
    }

    void chatAndReactionsTravelBothWays()
    {
        QSignalSpy chat(m_ana.get(), &Participant::chatReceived);
        std::optional<CVChatMessage> sent;
        m_ana->client.sendChatTextMessage(QStringLiteral("ping"), [&](std::optional<CVChatMessage> message, auto) { sent = message; });
        QTRY_VERIFY_WITH_TIMEOUT(sent.has_value(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!chat.isEmpty(), kWaitMs);
        QCOMPARE(chat.first().first().toString(), QStringLiteral("pong"));

        // A GIF travels with its fields.
        std::optional<CVChatMessage> gif;
        m_ana->client.sendAttachmentMessage(QStringLiteral("look"), QStringLiteral("abc_96x96"), QStringLiteral("abc.gif"),
                                            QStringLiteral("96x96"), QStringLiteral("https://media.example/abc.gif"),
                                            [&](std::optional<CVChatMessage> message, auto) { gif = message; });
        QTRY_VERIFY_WITH_TIMEOUT(gif.has_value(), kWaitMs);
        QVERIFY(gif->isAttachmentMessage);
        QVERIFY(friendSays(QStringLiteral("gif abc_96x96 https://media.example/abc.gif")));

        QSignalSpy reaction(m_ana.get(), &Participant::reactionReceived);
        m_ana->client.sendChatTextMessage(QStringLiteral("react"), {});
        QVERIFY(reaction.wait(kWaitMs));
        QCOMPARE(reaction.first().first().toString(), QStringLiteral("Reaction2"));
        m_ana->client.sendReactionType(QStringLiteral("Reaction1"));
        QVERIFY(friendSays(QStringLiteral("reaction Reaction1")));
        // Nobody hears their own messages back as new ones.
        QCOMPARE(m_ana->chats, QStringList{QStringLiteral("pong")});
    }

    void muteAndCameraShowOnTheOtherSide()
    {
        QSignalSpy mic(m_ana.get(), &Participant::micChanged);
        m_ana->client.sendChatTextMessage(QStringLiteral("mute"), {});
        QVERIFY(mic.wait(kWaitMs));
        QCOMPARE(mic.first(), (QVariantList{QStringLiteral("Bea"), true}));
        m_ana->client.muteLocalVideo(true);
        QVERIFY(friendSays(QStringLiteral("video Ana off")));
        m_ana->client.muteLocalVideo(false);
        QVERIFY(friendSays(QStringLiteral("video Ana on")));
    }

    void aLateJoinerReceivesTheHistory()
    {
        Participant cleo(QStringLiteral("Cleo"));
        QSignalSpy joined(&cleo, &Participant::joined);
        QSignalSpy anaSeesCleo(m_ana.get(), &Participant::remoteJoined);
        cleo.join(m_room, m_pin, false);
        QVERIFY(joined.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!anaSeesCleo.isEmpty(), kWaitMs);
        QCOMPARE(anaSeesCleo.first().first().toString(), QStringLiteral("Cleo"));
        QTRY_COMPARE_WITH_TIMEOUT(cleo.meeting.allParticipants.size(), 3, kWaitMs);
        // The earlier chat is history, each message once; nothing of it arrives as new, no reaction replays.
        std::optional<CVThreadChatMessages> history;
        cleo.client.getChatThreadMessages(m_room, [&](std::optional<CVThreadChatMessages> h, auto) { history = h; });
        QTRY_VERIFY_WITH_TIMEOUT(history.has_value(), kWaitMs);
        QStringList texts;
        for (const CVChatMessage &message : *history->messages)
            texts.prepend(message.messageText);
        QCOMPARE(texts, (QStringList{QStringLiteral("ping"), QStringLiteral("pong"), QStringLiteral("look"), QStringLiteral("react"),
                                     QStringLiteral("mute")}));
        QCOMPARE(history->messages->at(1).ownerFullName.value_or(QString()), QStringLiteral("Ana")); // "react", newest but one
        const CVChatMessage &look = history->messages->at(2);
        QVERIFY(look.isAttachmentMessage && look.attachments && look.attachments->size() == 1);
        QCOMPARE(look.attachments->first().fileName, QStringLiteral("abc.gif"));
        QCOMPARE(look.attachments->first().fileSize, QStringLiteral("96x96"));
        QVERIFY(cleo.chats.isEmpty());
        QVERIFY(cleo.reactions.isEmpty());
        // Bea's microphone went off before Cleo came: Cleo sees it so from the start.
        QVERIFY(cleo.remoteNamed(QStringLiteral("Bea")));
        QVERIFY(cleo.remoteNamed(QStringLiteral("Bea"))->isAudioMuted());
        QSignalSpy left(&cleo, &Participant::left);
        QSignalSpy anaSeesCleoLeave(m_ana.get(), &Participant::remoteLeft);
        cleo.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(left.wait(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!anaSeesCleoLeave.isEmpty(), kWaitMs);
        QCOMPARE(anaSeesCleoLeave.first().first().toString(), QStringLiteral("Cleo"));
    }

    void onACleanLinkTheReportsCountNothingLost()
    {
        // Dora watches Ana and Bea for two seconds of pictures (reports go out every second); each of
        // her subscriptions tells, when it ends, what its last report said was lost of each stream.
        LogRecorder logs;
        Participant dora(QStringLiteral("Dora"));
        QSignalSpy joined(&dora, &Participant::joined);
        dora.join(m_room, m_pin, false);
        QVERIFY(joined.wait(kWaitMs));
        for (const QString &name : {QStringLiteral("Ana"), QStringLiteral("Bea")}) {
            QTRY_VERIFY_WITH_TIMEOUT(dora.remoteNamed(name) && dora.remoteNamed(name)->streamView(), kWaitMs);
            QVERIFY(framesWithin(qobject_cast<VideoFrameSource *>(dora.remoteNamed(name)->streamView()), 30, kWaitMs) >= 30);
        }
        QSignalSpy left(&dora, &Participant::left);
        dora.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(left.wait(kWaitMs));
        const QString prefix = QStringLiteral("LOGS ::: WebRTC ::: Reports sent: ");
        QTRY_COMPARE_WITH_TIMEOUT(logs.countStartingWith(prefix), 2, kWaitMs);
        for (const QString &line : logs.lines().filter(prefix)) {
            const QStringList counts = line.mid(prefix.size()).split(QStringLiteral(", ")); // and any stream sent again
            QVERIFY2(counts.contains(QStringLiteral("video 0 lost")) && counts.contains(QStringLiteral("sound 0 lost")), qPrintable(line));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!m_ana->remoteNamed(QStringLiteral("Dora")), kWaitMs);
    }

    void aMemberCannotSpeakAsAnotherNorWatchUnseen()
    {
        const CVMeetingUserRef bea = m_ana->remoteNamed(QStringLiteral("Bea"));
        QVERIFY(bea);
        RawMember mallory;
        QVERIFY(mallory.open());

        // Receiving the party without joining it: the room asks for a member's proof and refuses.
        const qint64 video = mallory.attach(QStringLiteral("janus.plugin.videoroom"));
        const QJsonObject watch = mallory.request(video, {{QStringLiteral("request"), QStringLiteral("join")},
                                                          {QStringLiteral("ptype"), QStringLiteral("subscriber")},
                                                          {QStringLiteral("room"), m_room},
                                                          {QStringLiteral("pin"), m_pin},
                                                          {QStringLiteral("streams"), QJsonArray{QJsonObject{{QStringLiteral("feed"), bea->id()}}}}});
        QVERIFY2(JanusConnection::errorCode(watch) != 0, qPrintable(QJsonDocument(watch).toJson()));
        QVERIFY(!watch.contains(QStringLiteral("jsep")));

        // In the text room under Bea's identifier: she is seen, as herself.
        QSignalSpy seen(m_ana.get(), &Participant::remoteJoined);
        QVERIFY(mallory.joinTextRoom(m_room, m_pin, bea->id(), QStringLiteral("Mallory")));
        // The room replays its history before it answers the join: the party's messages, none of the
        // probes that followed each of them.
        QStringList replayed;
        for (const QString &event : std::as_const(mallory.received)) {
            const QJsonObject object = QJsonDocument::fromJson(event.toUtf8()).object();
            if (object.value(QStringLiteral("textroom")).toString() != QLatin1String("message"))
                break;
            const auto message = PartyDataMessage::fromJson(object.value(QStringLiteral("text")).toString().toUtf8());
            replayed.append(message && message->kind == PartyDataMessage::Kind::probe ? QStringLiteral("probe") : QStringLiteral("message"));
        }
        QVERIFY2(replayed.size() >= 5 && !replayed.contains(QStringLiteral("probe")), qPrintable(replayed.join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), kWaitMs);
        QCOMPARE(seen.first().first().toString(), QStringLiteral("Mallory"));
        const CVMeetingUserRef malloryUser = m_ana->remoteNamed(QStringLiteral("Mallory"));
        QVERIFY(malloryUser && malloryUser->id() != bea->id());

        // What she posts is hers, never Bea's: chat, a reaction, a microphone state.
        PartyDataMessage chat;
        chat.kind = PartyDataMessage::Kind::text;
        chat.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        chat.text = QStringLiteral("forged");
        PartyDataMessage reaction;
        reaction.kind = PartyDataMessage::Kind::reaction;
        reaction.reaction = QStringLiteral("Reaction6");
        PartyDataMessage state;
        state.kind = PartyDataMessage::Kind::state;
        state.audioMuted = true;
        QSignalSpy mic(m_ana.get(), &Participant::micChanged);
        mallory.post(m_room, chat);
        mallory.post(m_room, reaction);
        mallory.post(m_room, state);
        QTRY_VERIFY_WITH_TIMEOUT(m_ana->saidBy.contains(QStringLiteral("Mallory (%1): Reaction6").arg(malloryUser->id())), kWaitMs);
        QVERIFY(m_ana->saidBy.contains(QStringLiteral("Mallory (%1): forged").arg(malloryUser->id())));
        QTRY_VERIFY_WITH_TIMEOUT(!mic.isEmpty(), kWaitMs);
        for (const QList<QVariant> &change : mic)
            QCOMPARE(change.first().toString(), QStringLiteral("Mallory"));
        for (const QString &line : std::as_const(m_ana->saidBy))
            if (line.endsWith(QLatin1String(": forged")) || line.endsWith(QLatin1String(": Reaction6")))
                QVERIFY2(line.startsWith(QLatin1String("Mallory")), qPrintable(line));

        // Leaving, she leaves every roster.
        QSignalSpy gone(m_ana.get(), &Participant::remoteLeft);
        mallory.say({{QStringLiteral("textroom"), QStringLiteral("leave")}, {QStringLiteral("transaction"), QStringLiteral("l")},
                     {QStringLiteral("room"), m_room}});
        QTRY_VERIFY_WITH_TIMEOUT(!gone.isEmpty(), kWaitMs);
        QCOMPARE(gone.first().first().toString(), QStringLiteral("Mallory"));
        QVERIFY(!m_ana->remoteNamed(QStringLiteral("Mallory")));
    }

    void roomsTakeNoOrientationExtension()
    {
        // A sender (a phone held upright, say) offers the video-orientation header extension; the room
        // answers without it, so the sender rotates its pictures itself and they arrive upright here.
        const QString room = QStringLiteral("upright-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(createRoom(room, m_pin, 8));
        RawMember phone;
        QVERIFY(phone.open());
        const qint64 handle = phone.attach(QStringLiteral("janus.plugin.videoroom"));
        const QJsonObject joined = phone.request(handle, {{QStringLiteral("request"), QStringLiteral("join")},
                                                          {QStringLiteral("ptype"), QStringLiteral("publisher")},
                                                          {QStringLiteral("room"), room},
                                                          {QStringLiteral("pin"), m_pin}});
        QCOMPARE(JanusConnection::pluginData(joined).value(QStringLiteral("videoroom")).toString(), QStringLiteral("joined"));
        WebRtcPeer::Options options;
        options.iceAddress = qEnvironmentVariable("WP_ICE_ADDRESS");
        WebRtcPeer publisher(WebRtcPeer::Kind::publisher, options);
        QSignalSpy offered(&publisher, &WebRtcPeer::localDescription);
        publisher.start();
        QVERIFY(offered.wait(kWaitMs));
        QString sdp = offered.first().at(1).toString();
        const qsizetype video = sdp.indexOf(QLatin1String("m=video"));
        QVERIFY(video > 0);
        const qsizetype lineEnd = sdp.indexOf(QLatin1String("\r\n"), video) + 2;
        sdp.insert(lineEnd, QStringLiteral("a=extmap:9 urn:3gpp:video-orientation\r\n"));
        std::optional<QJsonObject> reply;
        phone.connection.message(handle, {{QStringLiteral("request"), QStringLiteral("publish")}},
                                 {{QStringLiteral("type"), QStringLiteral("offer")}, {QStringLiteral("sdp"), sdp}},
                                 [&](const QJsonObject &r) { reply = r; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), kWaitMs);
        const QString answer = reply->value(QStringLiteral("jsep")).toObject().value(QStringLiteral("sdp")).toString();
        QVERIFY2(answer.contains(QLatin1String("ssrc-audio-level")), qPrintable(answer)); // extensions are answered
        QVERIFY2(!answer.contains(QLatin1String("video-orientation")), qPrintable(answer));
    }

    void joinErrors_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<int>("kind");
        QTest::newRow("wrong PIN") << m_room << QStringLiteral("000000") << int(CVMeetingJoinError::Kind::invalidMeetingDetails);
        QTest::newRow("unknown room") << QStringLiteral("no-such-party") << m_pin
                                      << int(CVMeetingJoinError::Kind::invalidMeetingDetails);
        QTest::newRow("expired party") << m_expiredRoom << m_pin << int(CVMeetingJoinError::Kind::meetingExpired);
    }

    void joinErrors()
    {
        QFETCH(QString, room);
        QFETCH(QString, pin);
        QFETCH(int, kind);
        Participant dan(QStringLiteral("Dan"));
        QSignalSpy failed(&dan, &Participant::joinFailed);
        dan.join(room, pin);
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(int(dan.joinError->kind()), kind);
    }

    void anExpiredPartysMarkerGoesAfterItsRetention()
    {
        JanusRooms rooms(serverUrl(), adminKey(), QStringLiteral("room secret of the tests"));
        rooms.setExpiredMarkerRetention(std::chrono::milliseconds(300));
        const QString room = QStringLiteral("short-lived-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::optional<bool> created, expired;
        rooms.create(room, m_pin, 8, [&](bool ok, const QString &) { created = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(created.value_or(false), kWaitMs);
        LogRecorder log;
        rooms.expire(room, [&](bool ok, const QString &) { expired = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(expired.value_or(false), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("LOGS ::: PartyRooms ::: Expiry marker of party %1 removed").arg(room)),
                                 kWaitMs);
        // Without its marker the party is as unknown as one that never was.
        Participant gil(QStringLiteral("Gil"));
        QSignalSpy failed(&gil, &Participant::joinFailed);
        gil.join(room, m_pin);
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(gil.joinError->kind(), CVMeetingJoinError::Kind::invalidMeetingDetails);
    }

    void onlyTheAdminKeyMakesRooms()
    {
        JanusRooms intruder(serverUrl(), QStringLiteral("not the admin key"), QStringLiteral("any secret"));
        std::optional<bool> created;
        intruder.create(QStringLiteral("uninvited-party"), m_pin, 8, [&](bool ok, const QString &) { created = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(created.has_value(), kWaitMs);
        QVERIFY(!*created);
    }

    void aFullRoomRefusesTheNextPerson()
    {
        const QString room = QStringLiteral("small-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(createRoom(room, m_pin, 1));
        Participant first(QStringLiteral("Eve"));
        QSignalSpy joined(&first, &Participant::joined);
        first.join(room, m_pin);
        QVERIFY(joined.wait(kWaitMs));
        Participant second(QStringLiteral("Fay"));
        QSignalSpy failed(&second, &Participant::joinFailed);
        second.join(room, m_pin);
        QVERIFY(failed.wait(kWaitMs));
        QCOMPARE(second.joinError->kind(), CVMeetingJoinError::Kind::maxParticipantsLimit);
        QVERIFY(!first.leftReason); // the first stays
    }

    void aResetSignallingConnectionEndsNoParty()
    {
        // Every signalling connection to the server is reset (as when a phone changes network); the
        // media goes on over its own paths.
        QSignalSpy network(m_ana.get(), &Participant::networkChanged);
        QSignalSpy left(m_ana.get(), &Participant::left);
        QSignalSpy someoneLeft(m_ana.get(), &Participant::remoteLeft);
        QCOMPARE(QProcess::execute(QStringLiteral("ss"), {QStringLiteral("-K"), QStringLiteral("dst"), serverUrl().host(),
                                                          QStringLiteral("dport"), QStringLiteral("="),
                                                          QString::number(serverUrl().port())}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(network.size() >= 2, kWaitMs); // down, then up again
        QCOMPARE(network.first().first().toBool(), false);
        QCOMPARE(network.last().first().toBool(), true);
        QVERIFY(left.isEmpty());
        // Pictures keep coming and the chat still goes both ways; nobody has left.
        QVERIFY(picturesAndChatFlow());
        QVERIFY(someoneLeft.isEmpty());
        QVERIFY(left.isEmpty());
    }

    void picturesAndChatKeepComingThroughLoss()
    {
        // Cleo watches Bea through the loss too; her subscription tells what was repaired when it ends.
        Participant cleo(QStringLiteral("Cleo"));
        // Whatever happens here, Cleo is gone from Ana's party before the next test looks.
        const auto cleoGone = qScopeGuard([&] {
            if (cleo.client.isJoined())
                cleo.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
            if (!QTest::qWaitFor([&] { return !m_ana->remoteNamed(QStringLiteral("Cleo")); }, kWaitMs))
                qWarning("Cleo is still in Ana's party");
        });
        QSignalSpy cleoJoined(&cleo, &Participant::joined);
        cleo.join(m_room, m_pin);
        QVERIFY(cleoJoined.wait(kWaitMs));
        const auto cleoSeesBea = [&] {
            const CVMeetingUserRef bea = cleo.remoteNamed(QStringLiteral("Bea"));
            return bea ? qobject_cast<VideoFrameSource *>(bea->streamView()) : nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(cleoSeesBea() && m_ana->remoteNamed(QStringLiteral("Cleo")), kWaitMs);
        // Three seconds of pictures first: the server measures each subscription's round trip from its
        // first reports, and sends nothing again before.
        QVERIFY(framesWithin(cleoSeesBea(), 45, kWaitMs) >= 45);

        // One UDP packet in twenty lost, every way: the media and the text channel.
        QSignalSpy left(m_ana.get(), &Participant::left);
        QSignalSpy someoneLeft(m_ana.get(), &Participant::remoteLeft);
        NetworkCondition network;
        QVERIFY(network.dropUdp(5));
        auto *beaTile = qobject_cast<VideoFrameSource *>(m_ana->remoteNamed(QStringLiteral("Bea"))->streamView());
        QVERIFY(framesWithin(beaTile, 30, kWaitMs) >= 30);
        QSignalSpy chat(m_ana.get(), &Participant::chatReceived);
        for (int i = 1; i <= 5; ++i) {
            m_ana->client.sendChatTextMessage(QStringLiteral("ping"), {});
            QTRY_COMPARE_WITH_TIMEOUT(chat.count(QVariantList{QStringLiteral("pong")}), i, kWaitMs);
        }
        QVERIFY(framesWithin(beaTile, 60, kWaitMs) >= 60);
        QVERIFY(someoneLeft.isEmpty());
        QVERIFY(left.isEmpty());

        // Over a link with a real round trip the server sends lost video again. (On one machine the
        // round trip reads 0 ms, and the server then keeps nothing to send again.)
        network.clear();
        LogRecorder logs;
        QSignalSpy cleoLeft(&cleo, &Participant::left);
        cleo.client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(cleoLeft.wait(kWaitMs));
        const QString prefix = QStringLiteral("LOGS ::: WebRTC ::: Video received: ");
        QTRY_VERIFY_WITH_TIMEOUT(logs.countStartingWith(prefix) > 0, kWaitMs);
        if (qEnvironmentVariableIntValue("WP_MEDIA_SERVER_APART") == 1) {
            // Cleo's subscriptions (to Bea and to Ana) end; between them some lost video came again.
            if (!QTest::qWaitFor([&] { return logs.countStartingWith(prefix) >= 2; }, 5000))
                qInfo("Only one of Cleo's subscriptions received video");
            const QStringList lines = logs.lines().filter(prefix);
            int repaired = 0;
            for (const QString &line : lines)
                repaired += line.section(QLatin1Char(' '), -3, -3).toInt(); // "… N sent again"
            QVERIFY2(repaired > 0, qPrintable(lines.join(QLatin1Char('\n'))));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!someoneLeft.isEmpty(), kWaitMs); // Ana has seen Cleo go
        QCOMPARE(someoneLeft.first().first().toString(), QStringLiteral("Cleo"));
    }

    void aShortBlackoutShowsNoNetworkThenComesBackAlone()
    {
        // The link goes dark (no reset, no answer) for less than the reconnection limit.
        QSignalSpy network(m_ana.get(), &Participant::networkChanged);
        QSignalSpy left(m_ana.get(), &Participant::left);
        QSignalSpy someoneLeft(m_ana.get(), &Participant::remoteLeft);
        QSignalSpy someoneJoined(m_ana.get(), &Participant::remoteJoined);
        const bool micMuted = m_ana->client.isJoined() && m_ana->meeting.localParticipant && m_ana->meeting.localParticipant->isAudioMuted();
        NetworkCondition dark;
        QVERIFY(dark.blackout());
        QTRY_VERIFY_WITH_TIMEOUT(!network.isEmpty(), kWaitMs); // the no-network banner
        QCOMPARE(network.first().first().toBool(), false);
        QTest::qWait(1000);
        dark.clear();
        QTRY_VERIFY_WITH_TIMEOUT(network.size() >= 2 && network.last().first().toBool(), kWaitMs);
        QVERIFY(picturesAndChatFlow());
        QVERIFY(left.isEmpty());
        QVERIFY(someoneLeft.isEmpty());
        QVERIFY(someoneJoined.isEmpty());
        if (m_ana->meeting.localParticipant)
            QCOMPARE(m_ana->meeting.localParticipant->isAudioMuted(), micMuted);
    }

    void cutMediaPathsAreConnectedAgain()
    {
        // As after a change of network: every path the media took is gone; signalling goes on.
        QSignalSpy left(m_ana.get(), &Participant::left);
        QSignalSpy someoneLeft(m_ana.get(), &Participant::remoteLeft);
        QSignalSpy someoneJoined(m_ana.get(), &Participant::remoteJoined);
        LogRecorder logs;
        NetworkCondition network;
        QVERIFY(network.cutPresentPaths());
        QTRY_VERIFY_WITH_TIMEOUT(logs.countStartingWith(QStringLiteral("LOGS ::: NetworkMeeting ::: No word from the server")) > 0, kWaitMs);
        // Pictures come again over new connections (the tile shows a new source), and the chat works.
        QVERIFY(QTest::qWaitFor([&] {
            const CVMeetingUserRef bea = m_ana->remoteNamed(QStringLiteral("Bea"));
            return bea && framesWithin(qobject_cast<VideoFrameSource *>(bea->streamView()), 10, 2000) >= 10;
        }, 30'000));
        QSignalSpy chat(m_ana.get(), &Participant::chatReceived);
        QVERIFY(QTest::qWaitFor([&] {
            m_ana->client.sendChatTextMessage(QStringLiteral("ping"), {});
            return QTest::qWaitFor([&] { return chat.contains(QVariantList{QStringLiteral("pong")}); }, 3000);
        }, kWaitMs));
        QVERIFY(left.isEmpty());
        QVERIFY(someoneLeft.isEmpty());
        QVERIFY(someoneJoined.isEmpty());

        // Once more with Bea's camera off as well as her microphone: she still comes back.
        QSignalSpy video(m_ana.get(), &Participant::videoChanged);
        m_ana->client.sendChatTextMessage(QStringLiteral("camera-off"), {});
        QTRY_VERIFY_WITH_TIMEOUT(!video.isEmpty(), kWaitMs);
        const QString beaId = m_ana->remoteNamed(QStringLiteral("Bea"))->id();
        const QString beaPublishes = QStringLiteral("LOGS ::: NetworkMeeting ::: Participant %1 publishes").arg(beaId);
        const qsizetype before = logs.countStartingWith(beaPublishes);
        QVERIFY(network.cutPresentPaths()); // the paths of now, the first cut's gone with it
        QTRY_VERIFY_WITH_TIMEOUT(logs.countStartingWith(beaPublishes) > before, 30'000);
        QVERIFY(someoneLeft.isEmpty());
        QVERIFY(someoneJoined.isEmpty());
    }

    void aBlackoutPastTheLimitEndsThePartyWithConnectionLost()
    {
        QSignalSpy left(m_ana.get(), &Participant::left);
        {
            NetworkCondition dark;
            QVERIFY(dark.blackout());
            QVERIFY(left.wait(kWaitMs)); // noticed, then tried again for the 4 s these tests allow
            QVERIFY(m_ana->leftReason);
            QCOMPARE(*m_ana->leftReason, CVUserLeftReason::connectionLost);
        }
        // With the link back, the party can be joined again.
        m_ana = std::make_unique<Participant>(QStringLiteral("Ana"));
        QSignalSpy joined(m_ana.get(), &Participant::joined);
        m_ana->join(m_room, m_pin);
        QVERIFY(joined.wait(kWaitMs));
    }

    void aLostServerEndsInNoNetworkThenLeft()
    {
        QSignalSpy network(m_ana.get(), &Participant::networkChanged);
        QSignalSpy left(m_ana.get(), &Participant::left);
        const qint64 server = qEnvironmentVariableIntValue("WP_MEDIA_SERVER_PID");
        QVERIFY(server > 0);
        QCOMPARE(::kill(pid_t(server), SIGKILL), 0);
        QVERIFY(left.wait(kWaitMs));
        QVERIFY(!network.isEmpty());
        QCOMPARE(network.first().first().toBool(), false);
        QCOMPARE(*m_ana->leftReason, CVUserLeftReason::connectionLost);
    }

    void cleanupTestCase()
    {
        if (m_friend.state() != QProcess::NotRunning) {
            m_friend.closeWriteChannel();
            if (!m_friend.waitForFinished(5000))
                m_friend.kill();
        }
        if (QTest::currentTestFailed() || qEnvironmentVariableIsSet("WP_SHOW_FRIEND"))
            qInfo().noquote() << "The friend said:" << m_friendSaid.join(QLatin1Char('\n')) << m_friend.readAll();
        m_ana.reset();
    }
};

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--peer") == 0)
        return runPeer(argc, argv);
    QGuiApplication app(argc, argv);
    TestNetworkParty test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_party.moc"
