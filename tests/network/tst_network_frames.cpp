// An encrypted party through a real media server beside this program (in a private network namespace,
// run_in_namespace.sh): pictures and sound travel sealed, and only those with the party's secret see
// and hear them.

#include "meeting/e2ee/party_secret.h"
#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/video_frame_source.h"
#include "network_party_support.h"
#include "platform/log.h"

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

using namespace wp;

namespace {

constexpr int kWaitMs = 30'000;
// How long a participant without the keys is watched for a picture that should never come.
constexpr int kNothingShownMs = 6'000;


// A participant reaching the room by its name and key (the identifier's service part), counting each
// friend's pictures.
struct Member : QObject {
    explicit Member(const QString &name) : name(name)
    {
        JanusMeetingClient::Backends backends;
        backends.roomAccess = [this](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
            askedFor.append(data.meetingId);
            QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
        };
        client = std::make_unique<JanusMeetingClient>(backends);
        connect(client.get(), &CVClient::didLocalUserJoinedMeeting, this, [this](const CVMeeting &meeting) {
            joined = true;
            joinedId = meeting.meetingId;
        });
        connect(client.get(), &CVClient::didLocalUserFailedToJoinMeeting, this, [this](const CVMeetingJoinError &e) { joinError = e; });
        connect(client.get(), &CVClient::didLocalUserLeftMeeting, this, [this] { left = true; });
        connect(client.get(), &CVClient::didMeetingDataRefreshed, this, [this](const CVMeeting &meeting) { follow(meeting); });
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, [this](const CVMeeting &meeting) { follow(meeting); });
    }

    void follow(const CVMeeting &meeting)
    {
        for (const CVMeetingUserRef &user : meeting.allParticipants) {
            if (!user || user == meeting.localParticipant)
                continue;
            ids.insert(user->displayName(), user->id());
            auto *tile = qobject_cast<VideoFrameSource *>(user->streamView());
            if (!tile || tiles.value(user->displayName()) == tile)
                continue;
            tiles.insert(user->displayName(), tile);
            connect(tile, &VideoFrameSource::frameChanged, this, [this, name = user->displayName(), tile] {
                if (!tile->frame().isNull())
                    ++pictures[name];
            });
        }
    }

    WebRtcPeer::FrameCounts from(const QString &friendName) const { return client->receivedFrames(ids.value(friendName)); }

    QString name;
    std::unique_ptr<JanusMeetingClient> client;
    bool joined = false;
    QString joinedId; ///< the identifier the join reported
    bool left = false;
    std::optional<CVMeetingJoinError> joinError;
    QStringList askedFor; ///< what the party service was asked for
    QHash<QString, QString> ids;
    QHash<QString, QPointer<VideoFrameSource>> tiles;
    QHash<QString, int> pictures;
};

} // namespace

class TestNetworkFrames : public QObject
{
    Q_OBJECT

    std::unique_ptr<JanusRooms> m_rooms;
    const QString m_pin = QStringLiteral("550812");
    const QString m_secret = PartySecret::generate().toText();
    QString m_room;
    std::unique_ptr<Member> m_ana;
    std::unique_ptr<Member> m_bea;
    QStringList m_lines;
    int m_listener = 0;

    std::unique_ptr<Member> join(const QString &name, const QString &identifier)
    {
        auto member = std::make_unique<Member>(name);
        member->client->joinMeeting({identifier, m_pin, name}, {}, nullptr);
        return member;
    }

    void leave(std::unique_ptr<Member> &member)
    {
        if (!member)
            return;
        member->client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(QTest::qWaitFor([&] { return member->left; }, kWaitMs));
        member.reset();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!test::mediaAdminKey().isEmpty(), "run through run_in_namespace.sh");
        // Both talk: a steady tone stands in for each microphone.
        qputenv("WP_MICROPHONE", "audiotestsrc is-live=true wave=sine freq=440 volume=0.6");
        m_listener = addLogListener([this](const QString &line) {
            static QMutex mutex;
            QMutexLocker lock(&mutex);
            m_lines.append(line);
        });
        m_rooms = std::make_unique<JanusRooms>(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")), test::mediaAdminKey(),
                                               QStringLiteral("room secret of the tests"));
        m_room = test::makePartyRooms(*m_rooms, QStringLiteral("sealed-"), m_pin, kWaitMs);
        QVERIFY(!m_room.isEmpty());
    }

    // The same secret in both identifiers: each sees and hears the other, every frame decrypted.
    void withTheSameSecretBothSeeAndHearEachOther()
    {
        const QString identifier = m_room + QLatin1Char('#') + m_secret;
        m_ana = join(QStringLiteral("Ana"), identifier);
        m_bea = join(QStringLiteral("Bea"), identifier);
        const bool shown = QTest::qWaitFor(
            [&] { return m_ana->pictures.value(QStringLiteral("Bea")) >= 20 && m_bea->pictures.value(QStringLiteral("Ana")) >= 20; }, kWaitMs);
        qInfo() << "Ana saw" << m_ana->pictures << "Bea saw" << m_bea->pictures;
        QVERIFY(shown);
        QCOMPARE(m_ana->askedFor, QStringList{m_room});
        QCOMPARE(m_ana->joinedId, m_room);
        QVERIFY(QTest::qWaitFor([&] { return m_ana->from(QStringLiteral("Bea")).openedAudio >= 50; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return m_bea->from(QStringLiteral("Ana")).openedAudio >= 50; }, kWaitMs));
        for (const auto &[member, other] : {std::pair{m_ana.get(), QStringLiteral("Bea")}, std::pair{m_bea.get(), QStringLiteral("Ana")}}) {
            const WebRtcPeer::FrameCounts received = member->from(other);
            qInfo() << member->name << "opened" << received.openedVideo << "pictures and" << received.openedAudio << "sound frames,"
                    << received.refused << "refused; sealed" << member->client->sentFrames().sealed;
            QVERIFY(received.openedVideo >= 20);
            QCOMPARE(received.refused, 0);
            QVERIFY(member->client->sentFrames().sealed >= received.openedVideo);
        }
    }

    // Another secret: the room is the same, yet nothing of theirs shows, and the frames that came are
    // counted as not decrypted on both sides.
    void withAnotherSecretNothingShowsAndFailuresAreCounted()
    {
        QVERIFY(m_ana && m_bea);
        auto cleo = join(QStringLiteral("Cleo"), m_room + QLatin1Char('#') + PartySecret::generate().toText());
        QVERIFY(QTest::qWaitFor([&] { return cleo->joined; }, kWaitMs));
        QVERIFY(QTest::qWaitFor([&] { return cleo->from(QStringLiteral("Ana")).refused >= 20 && m_ana->from(QStringLiteral("Cleo")).refused >= 20; },
                                kWaitMs));
        QTest::qWait(kNothingShownMs);
        const WebRtcPeer::FrameCounts fromAna = cleo->from(QStringLiteral("Ana"));
        qInfo() << "Cleo refused" << fromAna.refused << "of Ana's frames and saw" << cleo->pictures;
        QCOMPARE(fromAna.openedVideo + fromAna.openedAudio, 0);
        QCOMPARE(cleo->pictures.value(QStringLiteral("Ana")), 0);
        QCOMPARE(cleo->pictures.value(QStringLiteral("Bea")), 0);
        QCOMPARE(m_ana->pictures.value(QStringLiteral("Cleo")), 0);
        QVERIFY(QTest::qWaitFor([&] { return m_lines.filter(QStringLiteral("Keys do not match")).size() >= 1; }, kWaitMs));
        QVERIFY(!m_lines.filter(QStringLiteral("could not be decrypted")).isEmpty());
        leave(cleo);
    }

    void aMalformedSecretFailsTheJoin()
    {
        auto eve = join(QStringLiteral("Eve"), m_room + QStringLiteral("#not-a-secret"));
        QVERIFY(QTest::qWaitFor([&] { return eve->joinError.has_value(); }, kWaitMs));
        QCOMPARE(eve->joinError->kind(), CVMeetingJoinError::Kind::invalidMeetingDetails);
        QVERIFY(eve->askedFor.isEmpty());
        QVERIFY(!m_lines.filter(QStringLiteral("secret in its identifier is malformed")).isEmpty());
    }

    void cleanupTestCase()
    {
        leave(m_ana);
        leave(m_bea);
        removeLogListener(m_listener);
        // The secret never reached a log line.
        QVERIFY(m_lines.filter(m_secret).isEmpty());
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestNetworkFrames test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_frames.moc"
