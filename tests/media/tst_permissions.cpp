/*
 * Checks how camera and microphone permission is requested and how the party view model handles
 * the answers, its mute toggles and tab bar presses. A scripted platform supplies the status and
 * prompt answer of each device and lists the prompts it showed, while a recording client notes
 * what the view model asks of the meeting. Both are installed before a view model is built, and
 * the client is fetched after that. Answers to prompts arrive through the event loop, so the
 * permission tests look once right after the call and again after waiting.
 */
#include "media/authorization.h"
#include "media/scripted_authorization.h"
#include "media/tab_bar.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

using namespace wp;
using namespace wp::test;

using Platform = PlatformAuthorizationStatus;
// A QTest data column needs a type the meta-type system knows. The macro must sit at global scope
// and takes the full name; the rows below use the alias Platform for the same type.
Q_DECLARE_METATYPE(wp::PlatformAuthorizationStatus)
Q_DECLARE_METATYPE(wp::CaptureMediaType)

namespace {
const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");

// Extracts the permission status from an analytics notification. Another event name gives a marker
// text instead of an empty string, so a failed comparison shows that the wrong event was posted
// rather than that a status was missing.
QString permissionStatusOf(const Notification &n)
{
    const QVariantMap event = n.userInfo.toMap();
    if (event.value(QStringLiteral("eventName")).toString() != QStringLiteral("watchPartyAudioVideoPermission"))
        return QStringLiteral("<other event>");
    // A missing map or key turns into an empty string through the QVariant defaults. That can't
    // pass as a match, because the caller only compares when it expects a non-empty status.
    return event.value(QStringLiteral("properties")).toMap().value(QStringLiteral("permissionSatus")).toString();
}
} // namespace

// Qt Test runs init and cleanup around each data row, not just around each function, so one row's
// scripted answers, prompt list and saved settings don't reach the next.
class TestPermissions : public QObject
{
    Q_OBJECT

    std::shared_ptr<void> m_factory;
    // Shared with the installed script: tests write device statuses here before the call under
    // test and read the list of prompts afterwards.
    std::shared_ptr<ScriptedAuthorization> m_platform;

private slots:
    // Runs once before the first init, so the standard paths already point to Qt's test locations
    // when the saved settings are first cleared.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init()
    {
        clearPersistedSettings();
        m_factory = RecordingClient::install();
        m_platform = ScriptedAuthorization::install();
    }
    void cleanup()
    {
        // Teardown mirrors init in reverse: the scripted platform is uninstalled and released
        // first, the client factory handle last.
        ScriptedAuthorization::uninstall();
        m_platform.reset();
        m_factory.reset();
    }

    // Only notDetermined leads to a prompt; the other statuses map straight to a result. The
    // answer column is true in those rows on purpose: "camera denied earlier" must still give
    // alreadyDenied, which shows that a stored decision wins over whatever the prompt would have
    // said.
    void authorize_data()
    {
        QTest::addColumn<CaptureMediaType>("type");
        QTest::addColumn<Platform>("platform");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<AuthorizationStatus>("expected");
        QTest::addColumn<bool>("prompted");

        const auto video = CaptureMediaType::video;
        const auto audio = CaptureMediaType::audio;
        QTest::newRow("camera authorised earlier") << video << Platform::authorized << true << AuthorizationStatus::alreadyAuthorized << false;
        QTest::newRow("camera denied earlier") << video << Platform::denied << true << AuthorizationStatus::alreadyDenied << false;
        QTest::newRow("camera restricted") << video << Platform::restricted << true << AuthorizationStatus::restricted << false;
        QTest::newRow("camera status unknown to us") << video << Platform::other << true << AuthorizationStatus::unknown << false;
        QTest::newRow("camera prompt allowed") << video << Platform::notDetermined << true << AuthorizationStatus::justAuthorized << true;
        QTest::newRow("camera prompt refused") << video << Platform::notDetermined << false << AuthorizationStatus::justDenied << true;
        QTest::newRow("microphone prompt allowed") << audio << Platform::notDetermined << true << AuthorizationStatus::justAuthorized << true;
        QTest::newRow("microphone denied earlier") << audio << Platform::denied << true << AuthorizationStatus::alreadyDenied << false;
    }

    // Runs one device through one status. For "camera prompt refused" the script holds
    // notDetermined and false, so nothing is received when the call returns, justDenied arrives
    // while waiting, and one prompt is on the list.
    void authorize()
    {
        QFETCH(CaptureMediaType, type);
        QFETCH(Platform, platform);
        QFETCH(bool, answer);
        QFETCH(AuthorizationStatus, expected);
        QFETCH(bool, prompted);
        auto &device = type == CaptureMediaType::video ? m_platform->video : m_platform->audio;
        // Status and answer are replaced together, and through a reference, so only the device
        // under test changes and the other keeps the script's default.
        device = {platform, answer};

        std::optional<AuthorizationStatus> received;
        QThread *answeredOn = nullptr;
        auto completion = [&](AuthorizationStatus status) {
            received = status;
            answeredOn = QThread::currentThread();
        };
        if (type == CaptureMediaType::video)
            CaptureDevice::authorizeVideo(completion);
        else
            CaptureDevice::authorizeAudio(completion);

        // Known answers come before the call returns; a prompt's answer never does.
        QCOMPARE(received.has_value(), !prompted);
        // Spins the event loop until the answer is in. In rows without a prompt the condition
        // already holds and this passes at once.
        QTRY_VERIFY(received.has_value());
        QCOMPARE(*received, expected);
        // The completion must run on the application's main thread on both paths, whether called
        // directly or delivered later.
        QCOMPARE(answeredOn, QCoreApplication::instance()->thread());
        QCOMPARE(m_platform->prompts.size(), prompted ? 1 : 0);
    }

    // The completion is optional, and leaving it out must not skip the request. There is no answer
    // to wait for, so the prompt has to be on the list as soon as the call returns.
    void promptIsShownEvenWithoutCompletion()
    {
        m_platform->video.status = Platform::notDetermined;
        CaptureDevice::authorizeVideo();
        QCOMPARE(m_platform->prompts, QList<CaptureMediaType>{CaptureMediaType::video});
    }

    // Access is granted only when both devices end up authorized. The event follows the camera
    // prompt: rows where the camera was asked expect one, rows where it was already decided expect
    // none, even if the microphone was asked. Its text gives the joint outcome, so a camera
    // allowed at its prompt with a restricted microphone reports "Deny". A refused camera doesn't
    // stop the microphone prompt, hence two prompts in that row.
    void checkMicCameraPermission_data()
    {
        QTest::addColumn<Platform>("camera");
        QTest::addColumn<bool>("cameraAnswer");
        QTest::addColumn<Platform>("mic");
        QTest::addColumn<bool>("micAnswer");
        QTest::addColumn<bool>("granted");
        QTest::addColumn<QString>("event"); // empty: no permission event
        QTest::addColumn<int>("prompts");

        QTest::newRow("both granted earlier") << Platform::authorized << true << Platform::authorized << true << true << QString() << 0;
        QTest::newRow("fresh install, both allowed")
            << Platform::notDetermined << true << Platform::notDetermined << true << true << QStringLiteral("whileUsingApp") << 2;
        QTest::newRow("camera known, microphone refused at its prompt")
            << Platform::authorized << true << Platform::notDetermined << false << false << QString() << 1;
        QTest::newRow("camera refused at its prompt, microphone still asked")
            << Platform::notDetermined << false << Platform::notDetermined << true << false << QStringLiteral("Deny") << 2;
        QTest::newRow("camera allowed at its prompt, microphone restricted")
            << Platform::notDetermined << true << Platform::restricted << true << false << QStringLiteral("Deny") << 1;
        QTest::newRow("camera restricted by policy")
            << Platform::restricted << true << Platform::authorized << true << false << QString() << 0;
        QTest::newRow("camera denied earlier") << Platform::denied << true << Platform::authorized << true << false << QString() << 0;
        QTest::newRow("camera status unknown") << Platform::other << true << Platform::authorized << true << false << QString() << 0;
    }

    // Scripts both devices, starts the check and compares the outcome, the prompts and the
    // analytics. The recorder is created before the check starts, because with no prompts the
    // whole sequence can finish inside the call.
    void checkMicCameraPermission()
    {
        QFETCH(Platform, camera);
        QFETCH(bool, cameraAnswer);
        QFETCH(Platform, mic);
        QFETCH(bool, micAnswer);
        QFETCH(bool, granted);
        QFETCH(QString, event);
        QFETCH(int, prompts);
        m_platform->video = {camera, cameraAnswer};
        m_platform->audio = {mic, micAnswer};

        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        NotificationRecorder analytics({kAnalytics});
        std::optional<bool> result;
        vm.checkMicCameraPermission([&](bool ok) { result = ok; });
        // The information overlay is up as soon as the call returns, and stays up even where the
        // answer has already been delivered.
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::micCameraPermissionInfo);
        QCOMPARE(result.has_value(), prompts == 0); // everything known: answered within the call
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, granted);

        // The camera is always asked first.
        QCOMPARE(m_platform->prompts.size(), prompts);
        // Order only has meaning with two prompts; with one or none the count says enough.
        if (prompts == 2)
            QCOMPARE(m_platform->prompts, (QList<CaptureMediaType>{CaptureMediaType::video, CaptureMediaType::audio}));
        if (event.isEmpty()) {
            QCOMPARE(analytics.count(kAnalytics), 0);
        } else {
            QCOMPARE(analytics.count(kAnalytics), 1);
            QCOMPARE(permissionStatusOf(analytics.all().first()), event);
        }
    }

    // The view model is destroyed before the event loop has run, so the camera's answer comes
    // after it is gone. The caller must still get its result, which means the pending request
    // can't depend on the view model being alive. The analytics event is dropped, although events
    // were enabled and a camera prompt produces one in the table above.
    void viewModelGoneWhileThePromptIsOpen()
    {
        m_platform->video = {Platform::notDetermined, true};
        NotificationRecorder analytics({kAnalytics});
        std::optional<bool> result;
        {
            KTWatchPartyViewModel vm;
            vm.setMixpanelEventsEnabled(true);
            vm.checkMicCameraPermission([&](bool ok) { result = ok; });
        }
        QTRY_VERIFY(result.has_value());
        QVERIFY(*result);
        QCOMPARE(analytics.count(kAnalytics), 0);
    }

    void togglesOnlyAskTheMeetingClient_data()
    {
        QTest::addColumn<bool>("muted");
        QTest::newRow("on: both presses ask to mute") << false;
        QTest::newRow("off: both presses ask to unmute") << true;
    }

    // A press sends a request and leaves the view model's own state alone. With muted false, two
    // microphone presses send true and true, not true and false, because each request is computed
    // from the unchanged flag. The count of objectWillChange stays at zero for the same reason.
    void togglesOnlyAskTheMeetingClient()
    {
        QFETCH(bool, muted);
        KTWatchPartyViewModel vm;
        vm.setIsLocalUserMicMuted(muted);
        vm.setIsLocalUserVideoMuted(muted);
        auto *client = RecordingClient::latest();
        QSignalSpy willChange(&vm, &KTWatchPartyViewModel::objectWillChange);

        // Two quick presses before the client reports back send the same request twice.
        vm.muteUnmuteLocalMic();
        vm.muteUnmuteLocalMic();
        vm.muteUnmuteLocalVideo();
        vm.switchCamera();
        QCOMPARE(client->audioMutes, (QList<bool>{!muted, !muted}));
        QCOMPARE(client->videoMutes, QList<bool>{!muted});
        QVERIFY(client->calls.contains(QStringLiteral("switchCamera")));
        QCOMPARE(willChange.count(), 0);
        QCOMPARE(vm.isLocalUserMicMuted(), muted);
    }

    // The id column is a plain int rather than the enum, so that values outside it, such as 9 and
    // -1, can be passed. They must behave like the unknown item: no overlay, no client call,
    // reactions closed.
    void didPressTabBarItem_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<OverlayScreen>("overlay");
        QTest::addColumn<QStringList>("clientCalls");
        QTest::addColumn<bool>("reactionsOpen");

        QTest::newRow("exit") << int(TabBarItemType::exitParty) << OverlayScreen::leaveConfirm << QStringList() << false;
        QTest::newRow("camera") << int(TabBarItemType::toggleVideo) << OverlayScreen::none << QStringList{QStringLiteral("muteLocalVideo")} << false;
        QTest::newRow("microphone") << int(TabBarItemType::toggleMic) << OverlayScreen::none << QStringList{QStringLiteral("muteLocalAudio")} << false;
        QTest::newRow("chat does nothing") << int(TabBarItemType::chat) << OverlayScreen::none << QStringList() << false;
        QTest::newRow("menu") << int(TabBarItemType::menu) << OverlayScreen::partyMenu << QStringList() << false;
        QTest::newRow("reaction") << int(TabBarItemType::reaction) << OverlayScreen::none << QStringList() << true;
        QTest::newRow("unknown does nothing") << int(TabBarItemType::unknown) << OverlayScreen::none << QStringList() << false;
        QTest::newRow("id 9 does nothing") << 9 << OverlayScreen::none << QStringList() << false;
        QTest::newRow("id -1 does nothing") << -1 << OverlayScreen::none << QStringList() << false;
    }

    void didPressTabBarItem()
    {
        QFETCH(int, id);
        QFETCH(OverlayScreen, overlay);
        QFETCH(QStringList, clientCalls);
        QFETCH(bool, reactionsOpen);
        KTWatchPartyViewModel vm;
        auto *client = RecordingClient::latest();
        // Drops anything recorded while the view model was being built; the comparison below needs
        // the exact list of calls, not just that one is contained.
        client->calls.clear();
        vm.didPressTabBarItem(id);
        QCOMPARE(vm.currentOverlayScreen(), overlay);
        QCOMPARE(client->calls, clientCalls);
        QCOMPARE(vm.isReactionsClicked(), reactionsOpen);
    }

    // What each bar button is called follows what pressing it would do.
    void barButtonsNameTheirAction_data()
    {
        QTest::addColumn<bool>("videoMuted");
        QTest::addColumn<bool>("micMuted");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<bool>>("highlighted");
        QTest::newRow("all on") << false << false
                                << QStringList{"Leave party", "Turn camera off", "Mute microphone", "Reactions", "Menu"}
                                << QList<bool>{false, false, false, false, false};
        QTest::newRow("camera off") << true << false
                                    << QStringList{"Leave party", "Turn camera on", "Mute microphone", "Reactions", "Menu"}
                                    << QList<bool>{false, true, false, false, false};
        QTest::newRow("microphone off") << false << true
                                        << QStringList{"Leave party", "Turn camera off", "Unmute microphone", "Reactions", "Menu"}
                                        << QList<bool>{false, false, true, false, false};
    }

    // Highlighting marks a device that is off, by position: index 1 is the camera and index 2 the
    // microphone. With the camera off the list is false, true, false, false, false and the name
    // becomes "Turn camera on".
    void barButtonsNameTheirAction()
    {
        QFETCH(bool, videoMuted);
        QFETCH(bool, micMuted);
        QStringList names;
        QList<bool> highlighted;
        for (const TabBarItem &item : createTabBarItems(videoMuted, micMuted)) {
            names << item.accessibleName;
            highlighted << item.isHighlighted;
        }
        // QTEST fetches the expected value from the named column itself, which is why names and
        // highlighted have no QFETCH above.
        QTEST(names, "names");
        QTEST(highlighted, "highlighted");
    }
};

// A core application is enough here, since no window is shown, but it still provides the event
// loop that delivers prompt answers.
QTEST_GUILESS_MAIN(TestPermissions)
#include "tst_permissions.moc"
