#include "recording_client.h"
#include "view_model_fixture.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {
const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");
const QString kMediaVolume = QStringLiteral("kt_wp_party_change_media_player_volume");
} // namespace

class TestVolume : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // Each slider move: the slider stores the new level, then reports it with the level it replaced.
    void sliderMoves_data()
    {
        QTest::addColumn<bool>("media");
        QTest::addColumn<float>("from");
        QTest::addColumn<float>("to");
        QTest::addColumn<QString>("direction");
        QTest::newRow("party up") << false << 0.25f << 0.6f << "increased";
        QTest::newRow("party down") << false << 0.6f << 0.25f << "decreased";
        QTest::newRow("party released where it started") << false << 0.4f << 0.4f << "increased";
        QTest::newRow("media down") << true << 1.0f << 0.3f << "decreased";
        QTest::newRow("media up") << true << 0.3f << 0.31f << "increased";
        QTest::newRow("media released where it started") << true << 1.0f << 1.0f << "increased";
    }

    void sliderMoves()
    {
        QFETCH(bool, media);
        QFETCH(float, from);
        QFETCH(float, to);
        QFETCH(QString, direction);

        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        vm.setMeetingID(QStringLiteral("room-7"));
        auto *client = RecordingClient::latest();
        NotificationRecorder recorder({kAnalytics, kMediaVolume});

        if (media) {
            vm.setCurrentMediaPlayerVolume(to);
            vm.sendMediaPlayerVolumeNotification(to, true, from);
        } else {
            vm.setCurrentPartyVolume(to);
            vm.setPartyVolumeLevel(to, from);
        }

        // The level reaches exactly one place: the meeting client (party) or the host (media).
        QCOMPARE(client->playbackVolumes, media ? QList<float>{} : QList<float>{to});
        QCOMPARE(recorder.count(kMediaVolume), media ? 1 : 0);
        const auto events = recorder.named(kAnalytics);
        QCOMPARE(events.size(), 1);
        const QVariantMap event = events.first().userInfo.toMap();
        const QVariantMap properties = event.value("properties").toMap();
        QCOMPARE(event.value("eventName").toString(),
                 media ? QStringLiteral("watchPartyMediaVolume") : QStringLiteral("watchPartyPartyVolume"));
        QCOMPARE(properties.value("eventName").toString(),
                 media ? QStringLiteral("watchPartyReMediaVolume") : QStringLiteral("watchPartyRePartyVolume"));
        QCOMPARE(properties.value("partyID").toString(), QStringLiteral("room-7"));
        QCOMPARE(properties.value("volumeEvent").toString(), direction);
    }

    void withoutTheReplacedLevelTheCurrentLevelCounts_data()
    {
        QTest::addColumn<bool>("media");
        QTest::addColumn<float>("to");
        QTest::addColumn<QString>("direction");
        QTest::newRow("party below 0.25") << false << 0.1f << "decreased";
        QTest::newRow("party above 0.25") << false << 0.9f << "increased";
        QTest::newRow("media below 1.0") << true << 0.5f << "decreased";
        QTest::newRow("media at 1.0") << true << 1.0f << "increased";
    }

    void withoutTheReplacedLevelTheCurrentLevelCounts()
    {
        QFETCH(bool, media);
        QFETCH(float, to);
        QFETCH(QString, direction);
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        NotificationRecorder recorder({kAnalytics});
        if (media)
            vm.sendMediaPlayerVolumeNotification(to, true);
        else
            vm.setPartyVolumeLevel(to);
        QCOMPARE(recorder.all().size(), 1);
        QCOMPARE(recorder.all().first().userInfo.toMap().value("properties").toMap().value("volumeEvent").toString(),
                 direction);
        // The operations never store a level themselves.
        QCOMPARE(vm.currentPartyVolume(), 0.25f);
        QCOMPARE(vm.currentMediaPlayerVolume(), 1.0f);
    }

    void mediaLevelTravelsAsA32BitFloat()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        NotificationRecorder recorder({kAnalytics, kMediaVolume});
        vm.sendMediaPlayerVolumeNotification(0.3f, false);

        QCOMPARE(recorder.count(kAnalytics), 0); // the restore after leaving is not counted
        const auto posted = recorder.named(kMediaVolume);
        QCOMPARE(posted.size(), 1);
        QVERIFY(!posted.first().sender);
        const QVariantMap info = posted.first().userInfo.toMap();
        QCOMPARE(info.keys(), QStringList{"newLevel"});
        QCOMPARE(info.value("newLevel").typeId(), int(QMetaType::Float));
        QCOMPARE(info.value("newLevel").toFloat(), 0.3f);
    }

    void leavingRestoresBothLevelsWithoutAnEvent()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        auto *client = RecordingClient::latest();
        vm.setCurrentMediaPlayerVolume(0.3f);
        vm.sendMediaPlayerVolumeNotification(0.3f, true, 1.0f);
        vm.setCurrentPartyVolume(0.8f);
        vm.setPartyVolumeLevel(0.8f, 0.25f);

        NotificationRecorder recorder({kAnalytics, kMediaVolume});
        emit vm.corvaneClient()->didLocalUserLeftMeeting(meetingWith({makeUser("me")}), CVUserLeftReason::leaveMeeting);

        QCOMPARE(vm.currentPartyVolume(), 0.25f);
        QCOMPARE(vm.currentMediaPlayerVolume(), 1.0f);
        QCOMPARE(client->playbackVolumes, QList<float>{0.8f}); // the leaving client is not told
        const auto posted = recorder.named(kMediaVolume);
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().userInfo.toMap().value("newLevel"), QVariant(1.0f));
        for (const auto &event : recorder.named(kAnalytics))
            QVERIFY(!event.userInfo.toMap().value("eventName").toString().contains("Volume"));
    }

    void closedGateStillAppliesTheLevel()
    {
        KTWatchPartyViewModel vm;
        auto *client = RecordingClient::latest();
        NotificationRecorder recorder({kAnalytics, kMediaVolume});
        vm.setPartyVolumeLevel(0.8f, 0.25f);
        vm.sendMediaPlayerVolumeNotification(0.2f, true, 1.0f);
        QCOMPARE(client->playbackVolumes, QList<float>{0.8f});
        QCOMPARE(recorder.count(kMediaVolume), 1);
        QCOMPARE(recorder.count(kAnalytics), 0);
    }
};

QTEST_MAIN(TestVolume)
#include "tst_volume.moc"
