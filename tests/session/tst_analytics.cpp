#include "recording_client.h"
#include "view_model_fixture.h"
#include "session/analytics.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <functional>

using namespace wp;
using namespace wp::test;

using Operation = std::function<void(KTWatchPartyViewModel &)>;
Q_DECLARE_METATYPE(Operation)

namespace
{

const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");
const QString kInvite = QStringLiteral("\u201CinviteEvent\u201D");
const QString kRoom = QStringLiteral("room-42");

QVariantMap envelopeAround(const QVariantMap &data)
{
    return {
        {"type", "analytics"},
        {"subtype", "sendAnalyticsData"},
        {"clientId", "QXNT_Tamberly"},
        {"meta",
         QVariantMap{{"action", QVariantMap{{"type", "LOCAL_ACTION"},
                                            {"meta", QVariantMap{{"localActionType", "SEND_ANALYTICS"}}}}},
                     {"data", data}}},
    };
}

} // namespace

class TestAnalytics : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void everyEvent_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("innerName");
        QTest::addColumn<QVariantMap>("own");
        const QVariantMap party{{"partyID", kRoom}};
        auto row = [](const char *tag, Operation op, const QString &name, const QVariantMap &own,
                      const QString &inner = {}) {
            QTest::newRow(tag) << op << name << (inner.isEmpty() ? name : inner) << own;
        };
        using VM = KTWatchPartyViewModel;
        using E = PartyAnalyticEvent;
        row("page load", [](VM &vm) { vm.sendPartyPageLoadAnalyticEvent(); }, "watchPartyPageLoad", {});
        row(
            "start button, start",
            [](VM &vm) {
                vm.setCurrentUserName(QStringLiteral("Ada Lovelace"));
                vm.session()->startParty();
            },
            "watchPartyStartParty", party);
        row(
            "start button, join",
            [](VM &vm) {
                vm.setJoiningCase(PartyJoinCase::joinParty);
                vm.setCurrentUserName(QStringLiteral("Ada Lovelace"));
                vm.session()->startParty();
            },
            "watchPartyJoinParty", party);
        row("name error, creating",
            [](VM &vm) { vm.analytics()->report(E::startNameError, {{"propertyName", "startPartyErrorName"}}); },
            "watchPartyVideoStartError", {{"propertyName", "startPartyErrorName"}});
        row("name error, joining",
            [](VM &vm) { vm.analytics()->report(E::joinNameError, {{"propertyName", "joinPartyErrorSpace"}}); },
            "watchPartyJoinError", {{"propertyName", "joinPartyErrorSpace"}});
        row("name editor", [](VM &vm) { vm.openNameEditView(); }, "watchPartyUserNameChange", {});
        row("terms", [](VM &vm) { vm.session()->pressTermsConditionLink(); }, "watchPartyTNC", {});
        row("permission allowed", [](VM &vm) { vm.analytics()->report(E::cameraMicPermission, {{"permissionSatus", "whileUsingApp"}}); },
            "watchPartyAudioVideoPermission", {{"permissionSatus", "whileUsingApp"}});
        row("permission denied", [](VM &vm) { vm.analytics()->report(E::cameraMicPermission, {{"permissionSatus", "Deny"}}); },
            "watchPartyAudioVideoPermission", {{"permissionSatus", "Deny"}});
        row("creation error", [](VM &vm) { vm.analytics()->report(E::createPartyFailed); },
            "watchPartyCreationError", {{"partyID", "NULL"}});
        row(
            "created and joined", [](VM &vm) { vm.analytics()->reportInParty(E::createdAndJoined); },
            "watchPartyVideoStartTNC", party);
        row(
            "joined", [](VM &vm) { vm.analytics()->reportInParty(E::joined); }, "watchPartyJoinTNC", party);
        row(
            "rejoined", [](VM &vm) { vm.analytics()->reportInParty(E::rejoined); }, "watchPartyRejoin", party);
        row(
            "link expired", [](VM &vm) { vm.analytics()->reportInParty(E::linkExpired); }, "watchPartyErrorLinkExpired",
            party);
        row(
            "party full", [](VM &vm) { vm.analytics()->reportInParty(E::partyFull); }, "watchPartyFull", party);
        row("mic on", [](VM &vm) { vm.analytics()->report(E::micClick, {{"micEvent", "TRUE"}}); }, "watchPartyMicClick",
            {{"micEvent", "TRUE"}});
        row("mic off", [](VM &vm) { vm.analytics()->report(E::micClick, {{"micEvent", "FALSE"}}); }, "watchPartyMicClick",
            {{"micEvent", "FALSE"}});
        row("video on", [](VM &vm) { vm.analytics()->report(E::videoClick, {{"videoEvent", "TRUE"}}); }, "watchPartyVideoClick",
            {{"videoEvent", "TRUE"}});
        row("video off", [](VM &vm) { vm.analytics()->report(E::videoClick, {{"videoEvent", "FALSE"}}); }, "watchPartyVideoClick",
            {{"videoEvent", "FALSE"}});
        row("chat opened", [](VM &vm) { vm.analytics()->report(E::chatOpen); }, "watchPartyChatClick",
            {{"chatEvent", "TRUE"}});
        row("message sent", [](VM &vm) { vm.analytics()->report(E::chatMessageSent, {{"messageEvent", "TRUE"}}); },
            "watchPartyChatMessageSent", {{"messageEvent", "TRUE"}});
        row("message failed", [](VM &vm) { vm.analytics()->report(E::chatMessageSent, {{"messageEvent", "FALSE"}}); },
            "watchPartyChatMessageSent", {{"messageEvent", "FALSE"}});
        row("GIF sent", [](VM &vm) { vm.analytics()->report(E::gifSent, {{"gifEvent", "TRUE"}}); }, "watchPartyGifSent",
            {{"gifEvent", "TRUE"}});
        row("GIF failed", [](VM &vm) { vm.analytics()->report(E::gifSent, {{"gifEvent", "FALSE"}}); }, "watchPartyGifSent",
            {{"gifEvent", "FALSE"}});
        row(
            "menu", [](VM &vm) { vm.openPartyMenuView(); }, "watchPartyMenu", party);
        row(
            "invite from the menu",
            [](VM &vm) { vm.sendShareInvitationNotification(OverlayScreen::partyMenu); },
            "watchPartyMenuAddPartcipants", party);
        row("invite from the chat", [](VM &vm) { vm.sendShareInvitationNotification(OverlayScreen::chat); },
            "watchPartyChatInviteShared", {{kInvite, "TRUE"}});
        row("invite from the live screen",
            [](VM &vm) { vm.sendShareInvitationNotification(OverlayScreen::none); },
            "watchPartyVideoInviteShared", {{kInvite, "TRUE"}});
        row("invite from any other screen",
            [](VM &vm) { vm.sendShareInvitationNotification(OverlayScreen::leaveConfirm); },
            "watchPartyVideoInviteShared", {{kInvite, "TRUE"}});
        row(
            "party volume lowered", [](VM &vm) { vm.setPartyVolumeLevel(0.1f); }, "watchPartyPartyVolume",
            {{"partyID", kRoom}, {"volumeEvent", "decreased"}}, "watchPartyRePartyVolume");
        row(
            "media volume unchanged", [](VM &vm) { vm.sendMediaPlayerVolumeNotification(1.0f, true); },
            "watchPartyMediaVolume", {{"partyID", kRoom}, {"volumeEvent", "increased"}},
            "watchPartyReMediaVolume");
        row(
            "leave", [](VM &vm) { vm.leaveMeeting(false); }, "watchPartyLeave/watchPartyCancel", party);
        row("exit", [](VM &vm) { vm.analytics()->report(E::exitParty); }, "watchPartyExit",
            {{"exitParty", "TRUE"}});
    }

    void everyEvent()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, name);
        QFETCH(QString, innerName);
        QFETCH(QVariantMap, own);
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        vm.setMeetingID(kRoom);
        NotificationRecorder recorder({kAnalytics});
        const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        operation(vm);
        const double after = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

        QCOMPARE(recorder.all().size(), 1);
        const Notification posted = recorder.all().first();
        QCOMPARE(posted.sender, nullptr);
        const QVariantMap event = posted.userInfo.toMap();
        QCOMPARE(event.keys(), (QStringList{"eventName", "properties"}));
        QCOMPARE(event.value("eventName").toString(), name);

        QVariantMap properties = event.value("properties").toMap();
        const QVariant epoch = properties.take("epochTime");
        QCOMPARE(epoch.typeId(), QMetaType::Double);
        QVERIFY(epoch.toDouble() >= before && epoch.toDouble() <= after);
        QCOMPARE(properties.take("clientId"), QVariant("QXNT_WatchParty"));
        QCOMPARE(properties.take("eventName"), QVariant(innerName));
        for (const QVariant &value : std::as_const(properties))
            QCOMPARE(value.typeId(), QMetaType::QString); // Booleans travel as texts
        QCOMPARE(properties, own);

        // What the host receives: the envelope, and as bytes the same event.
        const WatchPartyAnalyticEvent envelope(event);
        QCOMPARE(envelope.eventData, envelopeAround(event));
        const QByteArray bytes = envelope.getDataBytes();
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(parsed.object().value("meta").toObject().value("data").toObject(),
                 QJsonObject::fromVariantMap(event));
        QCOMPARE(parsed.object().value("clientId").toString(), QStringLiteral("QXNT_Tamberly"));
    }

    void loadTimeIsSecondsSinceTheJoinRequest()
    {
        QElapsedTimer sinceCreation;
        sinceCreation.start();
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        NotificationRecorder recorder({kAnalytics});
        const CVMeetingUserRef me = makeUser(QStringLiteral("me"));
        emit vm.corvaneClient()->didLocalUserJoinedMeeting(meetingWith({me}), me);
        QList<QVariantMap> loads;
        for (const Notification &posted : recorder.all())
            if (posted.userInfo.toMap().value("eventName") == QStringLiteral("watchPartyVideoPageLoad"))
                loads << posted.userInfo.toMap();
        QCOMPARE(loads.size(), 1);
        const QVariantMap event = loads.first();
        const QVariant loadTime = event.value("properties").toMap().value("videoPageLoadTime");
        QCOMPARE(loadTime.typeId(), QMetaType::Double);
        QVERIFY(loadTime.toDouble() >= 0.0);
        QVERIFY(loadTime.toDouble() <= double(sinceCreation.elapsed()) / 1000.0 + 0.002);
    }

    // Each meeting client reaches analytics once, when it replaces the last: a join's fresh client's
    // confirmed microphone and camera changes are reported once each.
    void confirmedMicAndCameraChangesFollowTheCurrentClientOnce()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        QPointer<RecordingClient> startUp = RecordingClient::latest();
        vm.setMeetingID(kRoom);
        vm.joinMeeting();
        RecordingClient *joined = RecordingClient::latest();
        QVERIFY(joined && joined != startUp.data());
        QTRY_VERIFY(!startUp); // released
        NotificationRecorder recorder({kAnalytics});
        emit joined->didLocalUserMicStatusUpdated(meetingWith({}), true);
        emit joined->didLocalUserVideoStatusUpdated(meetingWith({}), false);
        QCOMPARE(recorder.all().size(), 2);
        const auto properties = [&](int i) { return recorder.all()[i].userInfo.toMap().value("properties").toMap(); };
        QCOMPARE(properties(0).value("eventName"), QVariant("watchPartyMicClick"));
        QCOMPARE(properties(0).value("micEvent"), QVariant("FALSE"));
        QCOMPARE(properties(1).value("eventName"), QVariant("watchPartyVideoClick"));
        QCOMPARE(properties(1).value("videoEvent"), QVariant("TRUE"));
        // The controls follow the same client: its answer is the state the bar shows.
        QVERIFY(vm.isLocalUserMicMuted());
    }

    // Analytics is configuration: a configuration that turns it off stops the events.
    void configurationTurnsTheEventsOnAndOff_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void configurationTurnsTheEventsOnAndOff()
    {
        QFETCH(bool, enabled);
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(!enabled);
        NotificationCenter::defaultCenter().post(QStringLiteral("cv_client_get_config_notification"), nullptr,
                                                 QVariantMap{{PartyConfiguration::kMixPanelEventsEnabledKey, enabled}});
        QCOMPARE(vm.mixpanelEventsEnabled(), enabled);
        NotificationRecorder recorder({kAnalytics});
        vm.openNameEditView();
        QCOMPARE(recorder.all().size(), enabled ? 1 : 0);
    }

    void partyIdIsEmptyBeforeAnyMeeting()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        NotificationRecorder recorder({kAnalytics});
        vm.openPartyMenuView();
        vm.analytics()->report(PartyAnalyticEvent::createPartyFailed);
        QCOMPARE(recorder.all().size(), 2);
        QCOMPARE(recorder.all()[0].userInfo.toMap().value("properties").toMap().value("partyID"),
                 QVariant(QString()));
        QCOMPARE(recorder.all()[1].userInfo.toMap().value("properties").toMap().value("partyID"),
                 QVariant("NULL"));
    }

    void operationsThatEmitNothing_data()
    {
        QTest::addColumn<Operation>("operation");
        using VM = KTWatchPartyViewModel;
        QTest::newRow("page load while joining") << Operation([](VM &vm) {
            vm.setCurrentScreen(PartyCurrentScreen::joining);
            vm.sendPartyPageLoadAnalyticEvent();
        });
        QTest::newRow("page load while live") << Operation([](VM &vm) {
            vm.setCurrentScreen(PartyCurrentScreen::live);
            vm.sendPartyPageLoadAnalyticEvent();
        });
        QTest::newRow("start button, rejoin own") << Operation([](VM &vm) {
            vm.setJoiningCase(PartyJoinCase::rejoinSelfParty);
            vm.setCurrentUserName(QStringLiteral("Ada Lovelace"));
            vm.session()->startParty();
        });
        QTest::newRow("start button, rejoin other") << Operation([](VM &vm) {
            vm.setJoiningCase(PartyJoinCase::rejoinOthersParty);
            vm.setCurrentUserName(QStringLiteral("Ada Lovelace"));
            vm.session()->startParty();
        });
        QTest::newRow("an event given other properties than its own") << Operation([](VM &vm) {
            vm.analytics()->report(PartyAnalyticEvent::micClick, {{"videoEvent", "TRUE"}});
        });
        QTest::newRow("an event given none of its properties")
            << Operation([](VM &vm) { vm.analytics()->report(PartyAnalyticEvent::partyVolume); });
        QTest::newRow("forced leave") << Operation([](VM &vm) { vm.leaveMeeting(true); });
        QTest::newRow("media volume restored after leaving")
            << Operation([](VM &vm) { vm.sendMediaPlayerVolumeNotification(1.0f, false); });
    }

    void operationsThatEmitNothing()
    {
        QFETCH(Operation, operation);
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        NotificationRecorder recorder({kAnalytics});
        operation(vm);
        QCOMPARE(recorder.all().size(), 0);
    }

    void closedGateDropsEventsButKeepsSideEffects()
    {
        KTWatchPartyViewModel vm;
        QVERIFY(!vm.mixpanelEventsEnabled());
        NotificationRecorder recorder({kAnalytics, QStringLiteral("kt_wp_party_share_invite_request")});
        vm.openPartyMenuView();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::partyMenu);
        vm.openNameEditView();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::nameActiveInput);
        vm.sendShareInvitationNotification(OverlayScreen::chat);
        vm.setPartyVolumeLevel(0.5f);
        QCOMPARE(RecordingClient::latest()->playbackVolumes, QList<float>{0.5f});
        vm.analytics()->report(PartyAnalyticEvent::exitParty);
        QCOMPARE(recorder.count(kAnalytics), 0);
        QCOMPARE(recorder.count(QStringLiteral("kt_wp_party_share_invite_request")), 1);

        // The gate is read at every emission.
        vm.setMixpanelEventsEnabled(true);
        vm.analytics()->report(PartyAnalyticEvent::exitParty);
        QCOMPARE(recorder.count(kAnalytics), 1);
    }

    void volumeDirection_data()
    {
        QTest::addColumn<float>("previous");
        QTest::addColumn<float>("next");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lowered") << 0.6f << 0.5f << "decreased";
        QTest::newRow("raised") << 0.4f << 0.5f << "increased";
        QTest::newRow("unchanged") << 0.5f << 0.5f << "increased";
        QTest::newRow("to silence") << 0.01f << 0.0f << "decreased";
    }

    void volumeDirection()
    {
        QFETCH(float, previous);
        QFETCH(float, next);
        QFETCH(QString, expected);
        QCOMPARE(wp::volumeDirection(previous, next), expected);
    }

    void inviteKeyHasTypographicQuotes()
    {
        QCOMPARE(kInviteEventKey, kInvite);
        QCOMPARE(kInviteEventKey.size(), 13);
        QCOMPARE(kInviteEventKey.toUtf8().size(), 17);
    }

    void emptyEnvelope()
    {
        WatchPartyAnalyticEvent event;
        QCOMPARE(event.eventData, envelopeAround({}));
        const QJsonObject parsed = QJsonDocument::fromJson(event.getDataBytes()).object();
        QCOMPARE(parsed.keys(), (QStringList{"clientId", "meta", "subtype", "type"}));
        QCOMPARE(parsed.value("meta").toObject().value("data").toObject(), QJsonObject());
        QCOMPARE(parsed.value("meta").toObject().value("action").toObject().value("type").toString(),
                 QStringLiteral("LOCAL_ACTION"));
    }

    void bytesAreIndentedJson()
    {
        const QByteArray bytes = WatchPartyAnalyticEvent({{"eventName", "x"}}).getDataBytes();
        QVERIFY(bytes.count('\n') > 5);
        QVERIFY(bytes.contains("\n    \""));
    }

    void unwritableValuesGiveNoBytes_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN());
        QTest::newRow("infinity") << QVariant(std::numeric_limits<double>::infinity());
        QTest::newRow("a web address") << QVariant(QUrl("https://example.com"));
        QTest::newRow("a date") << QVariant(QDateTime::currentDateTimeUtc());
        QTest::newRow("bytes") << QVariant(QByteArray("raw"));
        QTest::newRow("nested in a list") << QVariant(QVariantList{1, QVariant(QSize(1, 2))});
        QTest::newRow("nested in a dictionary")
            << QVariant(QVariantMap{{"a", QVariantMap{{"b", QVariant(QPoint())}}}});
    }

    void unwritableValuesGiveNoBytes()
    {
        QFETCH(QVariant, value);
        WatchPartyAnalyticEvent event({{"eventName", "x"}, {"properties", QVariantMap{{"bad", value}}}});
        QCOMPARE(event.getDataBytes(), QByteArray());
    }

    void hostMayRewriteTheEnvelope()
    {
        WatchPartyAnalyticEvent event({{"eventName", "x"}});
        event.eventData.insert("extra", QVariantList{1, "two", true, QVariant()});
        const QJsonObject parsed = QJsonDocument::fromJson(event.getDataBytes()).object();
        QCOMPARE(parsed.value("extra").toArray().size(), 4);
        QVERIFY(parsed.value("extra").toArray().at(3).isNull());
    }
};

QTEST_GUILESS_MAIN(TestAnalytics)
#include "tst_analytics.moc"
