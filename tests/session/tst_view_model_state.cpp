#include "platform/keyboard.h"
#include "platform/settings.h"
#include "recording_client.h"
#include "view_model_fixture.h"
#include "session/kt_watch_party_view_model.h"
#include "session/persisted_keys.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

class TestViewModelState : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void initialState()
    {
        KTWatchPartyViewModel vm;
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::configLoading);
        QCOMPARE(vm.joiningCase(), PartyJoinCase::startParty);
        QCOMPARE(vm.partyJoinError(), PartyJoinError::noError);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
        QCOMPARE(vm.currentUserName(), QString());
        QVERIFY(!vm.isErrorInCurrentUserName());
        QVERIFY(!vm.isLocalUserMicMuted());
        QVERIFY(!vm.isLocalUserVideoMuted());
        QVERIFY(vm.localUser());
        QCOMPARE(vm.localUser()->id(), QString());
        QVERIFY(vm.allUsers().isEmpty());
        QVERIFY(vm.chatMessages().isEmpty());
        QVERIFY(!vm.isWaitingForJWTToken());
        QCOMPARE(vm.currentMediaPlayerVolume(), 1.0f);
        QCOMPARE(vm.currentPartyVolume(), 0.25f);
        QVERIFY(vm.tenorGIFs().isEmpty());
        QVERIFY(vm.currentSearchedGifs().isEmpty());
        QVERIFY(!vm.isSearchingGIFs());
        QVERIFY(!vm.currentlySelectedGIF());
        QCOMPARE(vm.unreadMessageCount(), 0);
        QCOMPARE(vm.keyboardHeight(), 0.0);
        QVERIFY(!vm.isUserSpeakingOnMute());
        QVERIFY(vm.isConnectedToNetwork());
        QCOMPARE(vm.loudestUserUid(), QString());
        QVERIFY(!vm.isReactionsClicked());
        QVERIFY(!vm.isReactionSend());
        QVERIFY(!vm.reactionReceivedUser());
        // Plain properties.
        QVERIFY(!vm.forceExitPartyCompletion());
        QCOMPARE(vm.reactionsbaseurl(), QString());
        QCOMPARE(vm.reactionsCount(), 0);
        QCOMPARE(vm.selectedReactionType(), -1);
        QCOMPARE(vm.receivedReactionType(), QString());
        QVERIFY(!vm.hasUserJoinedMeeting());
        QVERIFY(!vm.isGifEnabled());
        QVERIFY(!vm.isUserTavuGuest());
        QCOMPARE(vm.guestUserAccessLimit(), 4);
        QCOMPARE(vm.guestAccessCounts(), 0);
        QCOMPARE(vm.meetingID(), QString());
        QCOMPARE(vm.meetingPIN(), QString());
        QCOMPARE(vm.partyOwnerName(), QString());
        QVERIFY(!vm.termsConditionURL());
        QVERIFY(!vm.mixpanelEventsEnabled());
        QCOMPARE(vm.nameInputErrorMessage(), QString());
        QVERIFY(!vm.isForcePartyExit());
        QCOMPARE(vm.configLoaderImage(), QString());
        QCOMPARE(vm.sdkUIStrings(), PartyStrings());
        QVERIFY(vm.currentUserGuestIDS().isEmpty());
        QVERIFY(vm.showNoInternetView());
        QVERIFY(vm.showSpeakingOnMuteView());
        QVERIFY(!vm.showActiveSpeaker());
        QVERIFY(vm.tenorGifsBackup().isEmpty());
    }

    void startUpReadsPersistedValuesAndConfiguresTheClient()
    {
        PersistedSettings::setValue(kCurrentUserNameKey, QStringLiteral("Ada Lovelace"));
        PersistedSettings::setValue(kGuestAccessCountKey, 3);
        LogRecorder log;
        KTWatchPartyViewModel vm;
        QCOMPARE(vm.currentUserName(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(vm.guestAccessCounts(), 3);
        QCOMPARE(RecordingClient::instances().size(), 1);
        auto *client = RecordingClient::latest();
        QCOMPARE(client->calls, QStringList{QStringLiteral("setParameters")});
        QCOMPARE(client->parameters.first(),
                 (QVariantMap{{rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")},
                              {rawValue(CVClientConstants::getConfigOnLoad), true}}));
        QCOMPARE(NotificationCenter::defaultCenter().observerCount(QStringLiteral("cv_client_get_config_notification")), 1);
        QCOMPARE(NotificationCenter::defaultCenter().observerCount(kKeyboardWillChangeFrameNotification), 1);
        QCOMPARE(log.lines(), QStringList{QStringLiteral("LOGS ::: WatchParty ::: Initializing View Model")});
    }

    void persistedEntriesOfTheWrongTypeCountAsAbsent()
    {
        PersistedSettings::setValue(kCurrentUserNameKey, 17);
        PersistedSettings::setValue(kGuestAccessCountKey, QStringLiteral("three"));
        KTWatchPartyViewModel vm;
        QCOMPARE(vm.currentUserName(), QString());
        QCOMPARE(vm.guestAccessCounts(), 0);
    }

    void registrationsEndWithTheViewModel()
    {
        {
            KTWatchPartyViewModel vm;
        }
        QCOMPARE(NotificationCenter::defaultCenter().observerCount(QStringLiteral("cv_client_get_config_notification")), 0);
        // Posting afterwards must not reach anything.
        NotificationCenter::defaultCenter().post(QStringLiteral("cv_client_get_config_notification"));
        NotificationCenter::defaultCenter().post(kKeyboardWillChangeFrameNotification);
    }

    void resetTouchesOnlyItsProperties()
    {
        KTWatchPartyViewModel vm;
        vm.setCurrentScreen(PartyCurrentScreen::live);
        vm.setJoiningCase(PartyJoinCase::rejoinOthersParty);
        vm.setCurrentOverlayScreen(OverlayScreen::chat);
        vm.setPartyJoinError(PartyJoinError::partyExpired);
        vm.setIsErrorInCurrentUserName(true);
        vm.setIsLocalUserMicMuted(true);
        vm.setIsLocalUserVideoMuted(true);
        vm.setAllUsers({makeUser(QStringLiteral("a"))});
        vm.setCurrentUserGuestIDS({QStringLiteral("g1")});
        vm.setChatMessages({WatchPartyChatMessage()});
        vm.setMeetingID(QStringLiteral("m"));
        vm.setMeetingPIN(QStringLiteral("p"));
        vm.setPartyOwnerName(QStringLiteral("o"));
        vm.setCurrentUserName(QStringLiteral("Name"));
        vm.setCurrentPartyVolume(0.7f);
        vm.setGuestAccessCounts(2);

        vm.resetData();
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::live);
        QCOMPARE(vm.joiningCase(), PartyJoinCase::startParty);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
        QCOMPARE(vm.partyJoinError(), PartyJoinError::noError);
        QVERIFY(!vm.isErrorInCurrentUserName());
        QVERIFY(!vm.isLocalUserMicMuted());
        QVERIFY(!vm.isLocalUserVideoMuted());
        QVERIFY(vm.allUsers().isEmpty());
        QVERIFY(vm.currentUserGuestIDS().isEmpty());
        QVERIFY(vm.chatMessages().isEmpty());
        QCOMPARE(vm.meetingID(), QString());
        QCOMPARE(vm.meetingPIN(), QString());
        QCOMPARE(vm.partyOwnerName(), QString());
        QCOMPARE(vm.currentUserName(), QStringLiteral("Name"));
        QCOMPARE(vm.currentPartyVolume(), 0.7f);
        QCOMPARE(vm.guestAccessCounts(), 2);
    }

    void queries_data()
    {
        QTest::addColumn<PartyCurrentScreen>("screen");
        QTest::addColumn<bool>("inParty");
        QTest::newRow("configLoading") << PartyCurrentScreen::configLoading << false;
        QTest::newRow("nameInput") << PartyCurrentScreen::nameInput << false;
        QTest::newRow("joining") << PartyCurrentScreen::joining << true;
        QTest::newRow("live") << PartyCurrentScreen::live << true;
        QTest::newRow("error") << PartyCurrentScreen::error << false;
    }

    void queries()
    {
        QFETCH(PartyCurrentScreen, screen);
        QFETCH(bool, inParty);
        KTWatchPartyViewModel vm;
        vm.setCurrentScreen(screen);
        QCOMPARE(vm.isUserAlreadyInParty(), inParty);
        vm.setMeetingID(QStringLiteral("abc"));
        QCOMPARE(vm.getCurrentPartyID(), QStringLiteral("abc"));
    }

    void partyStartedHeader()
    {
        KTWatchPartyViewModel vm;
        const QList<std::pair<PartyJoinCase, bool>> cases{{PartyJoinCase::startParty, true},
                                                          {PartyJoinCase::joinParty, false},
                                                          {PartyJoinCase::rejoinSelfParty, true},
                                                          {PartyJoinCase::rejoinOthersParty, false}};
        for (const auto &[joinCase, expected] : cases) {
            vm.setJoiningCase(joinCase);
            QCOMPARE(vm.shouldShowPartyStartedHeader(), expected);
        }
    }

    void overlayOperations()
    {
        KTWatchPartyViewModel vm;
        vm.openNameEditView();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::nameActiveInput);
        vm.openPartyMenuView();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::partyMenu);
        vm.closePartyMenuView();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
        vm.openChat();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::chat);
        vm.closeChat();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
        vm.openLeavePartyConfirmView();
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::leaveConfirm);
        vm.closeLeavePartyConfirmView(false);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::none);
        vm.openLeavePartyConfirmView();
        vm.closeLeavePartyConfirmView(true);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::leavingParty);
    }

    // The live screen's video/chat switch: both segments clear the unread count.
    void videoChatSwitch_data()
    {
        QTest::addColumn<bool>("chat");
        QTest::addColumn<OverlayScreen>("overlay");
        QTest::newRow("chat") << true << OverlayScreen::chat;
        QTest::newRow("video") << false << OverlayScreen::none;
    }

    void videoChatSwitch()
    {
        QFETCH(bool, chat);
        QFETCH(OverlayScreen, overlay);
        auto vm = m_fixture.makeViewModel();
        vm->setCurrentOverlayScreen(chat ? OverlayScreen::none : OverlayScreen::chat);
        vm->setUnreadMessageCount(4);
        chat ? vm->session()->chooseChatSegment() : vm->session()->chooseVideoSegment();
        QCOMPARE(vm->currentOverlayScreen(), overlay);
        QCOMPARE(vm->session()->isChatViewShown(), chat);
        QCOMPARE(vm->unreadMessageCount(), 0);
    }

    void observableSemantics()
    {
        KTWatchPartyViewModel vm;
        QStringList order;
        connect(&vm, &KTWatchPartyViewModel::objectWillChange, this,
                [&] { order << QStringLiteral("will:") + QString::number(int(vm.currentScreen())); });
        connect(vm.session(), &PartySession::currentScreenChanged, this,
                [&] { order << QStringLiteral("did:") + QString::number(int(vm.currentScreen())); });
        vm.setCurrentScreen(PartyCurrentScreen::nameInput);
        vm.setCurrentScreen(PartyCurrentScreen::nameInput); // equal value still notifies
        QCOMPARE(order, (QStringList{QStringLiteral("will:0"), QStringLiteral("did:1"), QStringLiteral("will:1"),
                                     QStringLiteral("did:1")}));

        // Plain properties never announce objectWillChange.
        QSignalSpy will(&vm, &KTWatchPartyViewModel::objectWillChange);
        vm.setMeetingID(QStringLiteral("x"));
        vm.setReactionsCount(3);
        QCOMPARE(will.count(), 0);
    }

    void enumerationRawValues()
    {
        QCOMPARE(rawValue(PartyCurrentScreen::nameInput), QStringLiteral("nameInput"));
        QCOMPARE(fromRawValue<OverlayScreen>(QStringLiteral("leavingParty")), OverlayScreen::leavingParty);
        QCOMPARE(fromRawValue<PartyJoinError>(QStringLiteral("nope")), std::nullopt);
        QCOMPARE(fromRawValue<PartyJoinCase>(QString()), std::nullopt);
        QCOMPARE(rawValue(KTWatchPartyNotificationName::analyticsEvent), QStringLiteral("kt_wp_party_analytics_event"));
    }
};

QTEST_GUILESS_MAIN(TestViewModelState)
#include "tst_view_model_state.moc"
