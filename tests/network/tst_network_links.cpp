// Parties on the links people have, through a real media server beside this program (in a private
// network namespace, run_in_namespace.sh): every tile comes up and stays up.

#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/video_frame_source.h"
#include "network_party_support.h"
#include "network_condition.h"

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

#include <memory>

using namespace wp;
using wp::test::NetworkCondition;

namespace {

constexpr int kWaitMs = 45'000;


// A participant reaching the room on the media server by its name and key, counting each friend's pictures.
struct Member : QObject {
    explicit Member(const QString &name) : name(name)
    {
        JanusMeetingClient::Backends backends;
        backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
            QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
        };
        client = std::make_unique<JanusMeetingClient>(backends);
        connect(client.get(), &CVClient::didLocalUserJoinedMeeting, this, [this] { joined = true; });
        connect(client.get(), &CVClient::didRemoteUserLeftMeeting, this, [this] { ++leaves; });
        connect(client.get(), &CVClient::didLocalUserLeftMeeting, this, [this] { left = true; });
        connect(client.get(), &CVClient::didMeetingDataRefreshed, this, [this](const CVMeeting &meeting) { follow(meeting); });
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, [this](const CVMeeting &meeting) { follow(meeting); });
    }

    // Each friend's tile counts the pictures it shows; a new subscription brings a new tile.
    void follow(const CVMeeting &meeting)
    {
        for (const CVMeetingUserRef &user : meeting.allParticipants) {
            if (!user || user == meeting.localParticipant)
                continue;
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

    QString name;
    std::unique_ptr<JanusMeetingClient> client;
    bool joined = false;
    bool left = false;
    int leaves = 0;
    QHash<QString, QPointer<VideoFrameSource>> tiles;
    QHash<QString, int> pictures;
};

} // namespace

class TestNetworkLinks : public QObject
{
    Q_OBJECT

    std::unique_ptr<JanusRooms> m_rooms;
    const QString m_pin = QStringLiteral("731902");

    QString createRoom()
    {
        return test::makePartyRooms(*m_rooms, QStringLiteral("links-"), m_pin, kWaitMs);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!test::mediaAdminKey().isEmpty(), "run through run_in_namespace.sh");
        m_rooms = std::make_unique<JanusRooms>(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")), test::mediaAdminKey(),
                                               QStringLiteral("room secret of the tests"));
    }

    // Four people join over a link that loses 5 % of its packets from the start: a subscription set up
    // under loss can fail, and every one of them must come up all the same.
    void everyTileComesUpUnderLossFromTheStart()
    {
        const QString room = createRoom();
        QVERIFY(!room.isEmpty());
        NetworkCondition loss;
        QVERIFY(loss.dropUdp(5));
        const QStringList names{QStringLiteral("Ana"), QStringLiteral("Bea"), QStringLiteral("Cleo"), QStringLiteral("Dev")};
        std::vector<std::unique_ptr<Member>> members;
        for (const QString &name : names) {
            members.push_back(std::make_unique<Member>(name));
            members.back()->client->joinMeeting({room, m_pin, name}, {}, nullptr);
        }
        const auto everyTileShows = [&] {
            for (const auto &member : members)
                for (const QString &name : names)
                    if (name != member->name && member->pictures.value(name) < 20)
                        return false;
            return true;
        };
        const bool shown = QTest::qWaitFor(everyTileShows, kWaitMs);
        for (const auto &member : members)
            qInfo() << member->name << "joined" << member->joined << "pictures" << member->pictures;
        QVERIFY(shown);
        for (const auto &member : members)
            QCOMPARE(member->leaves, 0);
        loss.clear();
        for (const auto &member : members)
            member->client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(QTest::qWaitFor([&] { return std::all_of(members.begin(), members.end(), [](const auto &m) { return m->left; }); },
                                kWaitMs));
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestNetworkLinks test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_links.moc"
