// Bursts of loss on a link otherwise clean (a busy radio, a neighbour's download), through a real
// media server apart behind a delaying wire (run_in_namespace.sh with WP_NETWORK_DELAY_MS): a burst is
// no sign of a link too narrow, and the published video keeps, or regains, its full rate between them.

#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/janus/video_rate_control.h"
#include "meeting/video_frame_source.h"
#include "network_condition.h"
#include "network_party_support.h"

#include <QGuiApplication>
#include <QtTest>

#include <memory>

using namespace wp;
using wp::test::NetworkCondition;

namespace {

constexpr int kBursts = 5;
constexpr int kBurstMs = 300;
constexpr int kEveryMs = 3000;
/// How long after the last burst the rate may take to come back before the test fails (a bound, not the goal).
constexpr int kBackWithinMs = 10'000;
/// Near the full rate: generous, so that only a rate worn down by the bursts fails.
constexpr double kNearFull = 0.7 * VideoRateControl::kMaxBitrate;

JanusMeetingClient::Backends directAccess()
{
    JanusMeetingClient::Backends backends;
    backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context,
                             std::function<void(const RoomAccess &)> done) {
        QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
    };
    return backends;
}

// A participant reaching the room by its name and key, noting when each of its friend's pictures came.
struct Member : QObject {
    Member(const QString &name, const QElapsedTimer &clock) : name(name)
    {
        client = std::make_unique<JanusMeetingClient>(directAccess());
        connect(client.get(), &CVClient::didRemoteUserLeftMeeting, this, [this] { ++leaves; });
        connect(client.get(), &CVClient::didLocalUserLeftMeeting, this, [this] { left = true; });
        const auto follow = [this, &clock](const CVMeeting &meeting) {
            for (const CVMeetingUserRef &user : meeting.allParticipants) {
                auto *tile = user && user != meeting.localParticipant
                                 ? qobject_cast<VideoFrameSource *>(user->streamView())
                                 : nullptr;
                if (!tile || tiles.contains(tile))
                    continue;
                tiles.append(tile);
                connect(tile, &VideoFrameSource::frameChanged, this, [this, tile, &clock] {
                    if (!tile->frame().isNull() && tile->frame().cacheKey() != lastKey) {
                        lastKey = tile->frame().cacheKey();
                        pictures.append(clock.elapsed());
                    }
                });
            }
        };
        connect(client.get(), &CVClient::didMeetingDataRefreshed, this, follow);
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, follow);
    }

    /// The longest time without a new picture from `since` on.
    qint64 longestGapSince(qint64 since) const
    {
        qint64 longest = 0, previous = since;
        for (qint64 at : pictures) {
            if (at < since)
                continue;
            longest = std::max(longest, at - previous);
            previous = at;
        }
        return longest;
    }

    QString name;
    std::unique_ptr<JanusMeetingClient> client;
    QList<QPointer<VideoFrameSource>> tiles;
    QList<qint64> pictures;
    qint64 lastKey = 0;
    int leaves = 0;
    bool left = false;
};

} // namespace

class TestNetworkBursts : public QObject
{
    Q_OBJECT

    std::unique_ptr<JanusRooms> m_rooms;
    const QString m_pin = QStringLiteral("582047");

    QString createRoom()
    {
        return test::makePartyRooms(*m_rooms, QStringLiteral("bursts-"), m_pin, test::kNetworkWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!test::mediaAdminKey().isEmpty(), "run through run_in_namespace.sh");
        QVERIFY2(qEnvironmentVariableIntValue("WP_MEDIA_SERVER_APART") == 1,
                 "run with the server apart (WP_NETWORK_DELAY_MS)");
        m_rooms = std::make_unique<JanusRooms>(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")), test::mediaAdminKey(),
                                               QStringLiteral("room secret of the tests"));
    }

    // Two people at the full rate; then every UDP packet dropped for 300 ms every 3 s. At the end of
    // each clean stretch both publishers aim near the full rate again, and after the last burst they
    // do within a bound; the bursts did reach the pictures.
    void theVideoRateComesBackBetweenBursts()
    {
        const QString room = createRoom();
        QVERIFY(!room.isEmpty());
        QElapsedTimer clock;
        clock.start();
        Member ana(QStringLiteral("Ana"), clock), bea(QStringLiteral("Bea"), clock);
        ana.client->joinMeeting({room, m_pin, ana.name}, {}, nullptr);
        bea.client->joinMeeting({room, m_pin, bea.name}, {}, nullptr);
        const auto both = [&](auto holds) { return holds(ana) && holds(bea); };
        QVERIFY(QTest::qWaitFor([&] { return both([](const Member &m) { return m.pictures.size() >= 20; }); },
                                test::kNetworkWaitMs));
        const auto nearFull = [](const Member &m) { return m.client->publishedVideoBitrate() >= kNearFull; };
        const auto full = [](const Member &m) {
            return m.client->publishedVideoBitrate() >= 0.9 * VideoRateControl::kMaxBitrate;
        };
        QVERIFY2(QTest::qWaitFor([&] { return both(full); }, test::kNetworkWaitMs),
                 qPrintable(QStringLiteral("before the bursts: Ana %1, Bea %2 bit/s")
                                .arg(ana.client->publishedVideoBitrate())
                                .arg(bea.client->publishedVideoBitrate())));

        NetworkCondition network;
        const qint64 burstsFrom = clock.elapsed();
        QStringList beforeEachBurst; // "Ana/Bea" in kbit/s, read just before each burst
        bool nearFullBeforeEach = true;
        for (int burst = 0; burst < kBursts; ++burst) {
            if (burst > 0) {
                beforeEachBurst.append(QStringLiteral("%1/%2")
                                           .arg(ana.client->publishedVideoBitrate() / 1000)
                                           .arg(bea.client->publishedVideoBitrate() / 1000));
                nearFullBeforeEach = nearFullBeforeEach && both(nearFull);
            }
            QVERIFY(network.dropUdp(100));
            QTest::qWait(kBurstMs);
            network.clear();
            QTest::qWait(kEveryMs - kBurstMs);
        }
        const qint64 longestGap = std::min(ana.longestGapSince(burstsFrom), bea.longestGapSince(burstsFrom));
        QElapsedTimer back;
        back.start();
        const bool cameBack = QTest::qWaitFor([&] { return both(nearFull); }, kBackWithinMs);
        qInfo("Video bitrate before each burst after the first (Ana/Bea, kbit/s): %s; near the full rate %lld ms "
              "after the last clean stretch; longest time without a picture %lld ms",
              qPrintable(beforeEachBurst.join(QStringLiteral(", "))), static_cast<long long>(back.elapsed()),
              static_cast<long long>(longestGap));
        QVERIFY2(longestGap >= kBurstMs * 2 / 3, "the bursts never reached the pictures");
        QVERIFY2(nearFullBeforeEach, qPrintable(beforeEachBurst.join(QStringLiteral(", "))));
        QVERIFY(cameBack);
        QCOMPARE(ana.leaves, 0);
        QCOMPARE(bea.leaves, 0);

        ana.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        bea.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(QTest::qWaitFor([&] { return ana.left && bea.left; }, test::kNetworkWaitMs));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestNetworkBursts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_bursts.moc"
