#include "recording_client.h"
#include "view_model_fixture.h"
#include "chat/chat_message_model.h"
#include "session/configuration.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace
{

const QString kConfig = QStringLiteral("cv_client_get_config_notification");

void postConfig(const QVariant &userInfo, QObject *sender = nullptr)
{
    NotificationCenter::defaultCenter().post(kConfig, sender, userInfo);
}

/// Every configured value, keyed by its configuration key; the terms address as a URL or null.
QVariantMap configured(const KTWatchPartyViewModel &vm)
{
    return {
        {"termsConditionUrl", vm.termsConditionURL() ? QVariant(*vm.termsConditionURL()) : QVariant()},
        {"isGIFEnabled", vm.isGifEnabled()},
        {"guestPartyJoiningLimit", vm.guestUserAccessLimit()},
        {"mixPanelEventsEnabled", vm.mixpanelEventsEnabled()},
        {"showNoInternetView", vm.showNoInternetView()},
        {"showSpeakingOnMuteView", vm.showSpeakingOnMuteView()},
        {"appstrings", QVariant::fromValue(vm.sdkUIStrings())},
        {"reactionsbaseurl", vm.reactionsbaseurl()},
        {"reactionsCount", vm.reactionsCount()},
        {"smartVolumeEnabled", vm.media()->smartVolumeSettings().enabled},
        {"smartVolumeDuckingPercent", qRound(vm.media()->smartVolumeSettings().duckedGain * 100)},
    };
}

const QVariantMap kDefaults{
    {"termsConditionUrl", QVariant()},
    {"isGIFEnabled", false},
    {"guestPartyJoiningLimit", 4},
    {"mixPanelEventsEnabled", false},
    {"showNoInternetView", true},
    {"showSpeakingOnMuteView", true},
    {"appstrings", QVariant::fromValue(PartyStrings())},
    {"reactionsbaseurl", QString()},
    {"reactionsCount", 0},
    {"smartVolumeEnabled", true},
    {"smartVolumeDuckingPercent", 30},
};

/// A configuration that sets every key away from its default.
const QVariantMap kFull{
    {"termsConditionUrl", QStringLiteral("https://example.com/terms")},
    {"isGIFEnabled", true},
    {"guestPartyJoiningLimit", 9},
    {"mixPanelEventsEnabled", true},
    {"showNoInternetView", false},
    {"showSpeakingOnMuteView", false},
    {"appstrings", QVariantMap{{"menu", QStringLiteral("Menü")}}},
    {"reactionsbaseurl", QStringLiteral("https://cdn.example.com/reactions/")},
    {"reactionsCount", 6},
    {"smartVolumeEnabled", false},
    {"smartVolumeDuckingPercent", 55},
};

QVariantMap with(QVariantMap base, const QVariantMap &changes)
{
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

} // namespace

class TestConfiguration : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void singleKeys_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<QVariantMap>("expectedChanges");
        const QUrl terms(QStringLiteral("https://example.com/terms?x=1"));

        QTest::newRow("empty dictionary: all defaults") << QVariantMap{} << QVariantMap{};
        QTest::newRow("unknown and differently cased keys are ignored")
            << QVariantMap{{"isGifEnabled", true}, {"foo", 1}} << QVariantMap{};
        QTest::newRow("terms address") << QVariantMap{{"termsConditionUrl", terms.toString()}}
                                       << QVariantMap{{"termsConditionUrl", terms}};
        QTest::newRow("terms: empty text") << QVariantMap{{"termsConditionUrl", QString()}} << QVariantMap{};
        QTest::newRow("terms: not an address")
            << QVariantMap{{"termsConditionUrl", "not an address"}} << QVariantMap{};
        QTest::newRow("terms: script scheme")
            << QVariantMap{{"termsConditionUrl", "javascript:alert(1)"}} << QVariantMap{};
        QTest::newRow("terms: local file")
            << QVariantMap{{"termsConditionUrl", "file:///etc/passwd"}} << QVariantMap{};
        QTest::newRow("terms: a number") << QVariantMap{{"termsConditionUrl", 42}} << QVariantMap{};
        QTest::newRow("GIFs on") << QVariantMap{{"isGIFEnabled", true}}
                                 << QVariantMap{{"isGIFEnabled", true}};
        QTest::newRow("GIFs: the text true is not true")
            << QVariantMap{{"isGIFEnabled", "true"}} << QVariantMap{};
        QTest::newRow("GIFs: the number 1 is not a Boolean")
            << QVariantMap{{"isGIFEnabled", 1}} << QVariantMap{};
        QTest::newRow("guest limit 0 is kept")
            << QVariantMap{{"guestPartyJoiningLimit", 0}} << QVariantMap{{"guestPartyJoiningLimit", 0}};
        QTest::newRow("guest limit as a whole double")
            << QVariantMap{{"guestPartyJoiningLimit", 7.0}} << QVariantMap{{"guestPartyJoiningLimit", 7}};
        QTest::newRow("guest limit as a 64-bit integer")
            << QVariantMap{{"guestPartyJoiningLimit", qlonglong(2)}}
            << QVariantMap{{"guestPartyJoiningLimit", 2}};
        QTest::newRow("guest limit: fraction")
            << QVariantMap{{"guestPartyJoiningLimit", 7.5}} << QVariantMap{};
        QTest::newRow("guest limit: text") << QVariantMap{{"guestPartyJoiningLimit", "7"}} << QVariantMap{};
        QTest::newRow("guest limit: Boolean")
            << QVariantMap{{"guestPartyJoiningLimit", true}} << QVariantMap{};
        QTest::newRow("guest limit: beyond an int")
            << QVariantMap{{"guestPartyJoiningLimit", qlonglong(1) << 40}} << QVariantMap{};
        QTest::newRow("guest limit: not a number")
            << QVariantMap{{"guestPartyJoiningLimit", std::numeric_limits<double>::quiet_NaN()}}
            << QVariantMap{};
        QTest::newRow("analytics on")
            << QVariantMap{{"mixPanelEventsEnabled", true}} << QVariantMap{{"mixPanelEventsEnabled", true}};
        QTest::newRow("analytics: text") << QVariantMap{{"mixPanelEventsEnabled", "TRUE"}} << QVariantMap{};
        QTest::newRow("no-network view off")
            << QVariantMap{{"showNoInternetView", false}} << QVariantMap{{"showNoInternetView", false}};
        QTest::newRow("no-network view: the text false")
            << QVariantMap{{"showNoInternetView", "false"}} << QVariantMap{};
        QTest::newRow("speaking-on-mute view off") << QVariantMap{{"showSpeakingOnMuteView", false}}
                                                   << QVariantMap{{"showSpeakingOnMuteView", false}};
        QTest::newRow("speaking-on-mute view: 0")
            << QVariantMap{{"showSpeakingOnMuteView", 0}} << QVariantMap{};
        QTest::newRow("reaction base address")
            << QVariantMap{{"reactionsbaseurl", "https://cdn.example.com/r/"}}
            << QVariantMap{{"reactionsbaseurl", QStringLiteral("https://cdn.example.com/r/")}};
        QTest::newRow("reaction base address: number")
            << QVariantMap{{"reactionsbaseurl", 3}} << QVariantMap{};
        QTest::newRow("reaction count")
            << QVariantMap{{"reactionsCount", 6}} << QVariantMap{{"reactionsCount", 6}};
        QTest::newRow("reaction count: text") << QVariantMap{{"reactionsCount", "6"}} << QVariantMap{};
        QTest::newRow("smart volume off")
            << QVariantMap{{"smartVolumeEnabled", false}} << QVariantMap{{"smartVolumeEnabled", false}};
        QTest::newRow("smart volume: the text false")
            << QVariantMap{{"smartVolumeEnabled", "false"}} << QVariantMap{};
        QTest::newRow("ducking to 0 % is kept")
            << QVariantMap{{"smartVolumeDuckingPercent", 0}} << QVariantMap{{"smartVolumeDuckingPercent", 0}};
        QTest::newRow("ducking to 100 %")
            << QVariantMap{{"smartVolumeDuckingPercent", 100}} << QVariantMap{{"smartVolumeDuckingPercent", 100}};
        QTest::newRow("ducking as a whole double")
            << QVariantMap{{"smartVolumeDuckingPercent", 45.0}} << QVariantMap{{"smartVolumeDuckingPercent", 45}};
        QTest::newRow("ducking: above 100") << QVariantMap{{"smartVolumeDuckingPercent", 101}} << QVariantMap{};
        QTest::newRow("ducking: negative") << QVariantMap{{"smartVolumeDuckingPercent", -1}} << QVariantMap{};
        QTest::newRow("ducking: a fraction of a gain")
            << QVariantMap{{"smartVolumeDuckingPercent", 0.3}} << QVariantMap{};
        QTest::newRow("ducking: text") << QVariantMap{{"smartVolumeDuckingPercent", "30"}} << QVariantMap{};
        QTest::newRow("a single text: menu emptied")
            << QVariantMap{{"appstrings", QVariantMap{{"menu", QString()}}}}
            << QVariantMap{{"appstrings", QVariant::fromValue(PartyStrings({{"menu", QString()}}))}};
        QTest::newRow("texts: one inner value not a text, all defaults")
            << QVariantMap{{"appstrings", QVariantMap{{"menu", "Menü"}, {"chat", 5}}}} << QVariantMap{};
        QTest::newRow("texts: a number instead of a dictionary")
            << QVariantMap{{"appstrings", 5}} << QVariantMap{};
        QTest::newRow("texts: a list instead of a dictionary")
            << QVariantMap{{"appstrings", QVariantList{"menu"}}} << QVariantMap{};
        QTest::newRow("a bad key does not disturb its neighbours")
            << QVariantMap{{"isGIFEnabled", "yes"}, {"guestPartyJoiningLimit", 2}, {"reactionsCount", 3.25}}
            << QVariantMap{{"guestPartyJoiningLimit", 2}};
    }

    void singleKeys()
    {
        QFETCH(QVariantMap, config);
        QFETCH(QVariantMap, expectedChanges);
        KTWatchPartyViewModel vm;
        // Start from a different configuration so that every default is really written.
        postConfig(kFull);
        postConfig(config);
        QCOMPARE(configured(vm), with(kDefaults, expectedChanges));
    }

    // A wrong value is named by its key, never quoted.
    void wrongValuesAreLogged_data()
    {
        QTest::addColumn<QVariantMap>("config");
        QTest::addColumn<QString>("line");
        const QString prefix = QStringLiteral("LOGS ::: WatchParty ::: Configuration value of ");
        QTest::newRow("ducking out of range")
            << QVariantMap{{"smartVolumeDuckingPercent", 250}}
            << prefix + "smartVolumeDuckingPercent is out of range; using the default";
        QTest::newRow("ducking of the wrong kind")
            << QVariantMap{{"smartVolumeDuckingPercent", "250"}}
            << prefix + "smartVolumeDuckingPercent has an unexpected type; using the default";
        QTest::newRow("smart volume of the wrong kind")
            << QVariantMap{{"smartVolumeEnabled", 1}}
            << prefix + "smartVolumeEnabled has an unexpected type; using the default";
    }

    void wrongValuesAreLogged()
    {
        QFETCH(QVariantMap, config);
        QFETCH(QString, line);
        KTWatchPartyViewModel vm;
        LogRecorder log;
        postConfig(config);
        QCOMPARE(log.lines(),
                 QStringList({QStringLiteral("LOGS ::: WatchParty ::: Configuration Get Notification"), line}));
    }

    void textsAreNeverMerged()
    {
        KTWatchPartyViewModel vm;
        postConfig(QVariantMap{{"appstrings", QVariantMap{{"menu", "Menü"}, {"chat", "Plaudern"}}}});
        QCOMPARE(vm.sdkUIStrings().chatLabel, QStringLiteral("Plaudern"));
        postConfig(QVariantMap{{"appstrings", QVariantMap{{"menu", "Menu 2"}}}});
        QCOMPARE(vm.sdkUIStrings().menuLabel, QStringLiteral("Menu 2"));
        QCOMPARE(vm.sdkUIStrings().chatLabel, QStringLiteral("Chat"));
        postConfig(QVariantMap{{"isGIFEnabled", true}});
        QCOMPARE(vm.sdkUIStrings(), PartyStrings());
    }

    void youIsEmptyUnlessConfigured()
    {
        KTWatchPartyViewModel vm;
        postConfig(QVariantMap{{"appstrings", QVariantMap{{"you_join_party_message", "joined"}}}});
        QCOMPARE(vm.sdkUIStrings().youLabel, QString());
        QCOMPARE(vm.sdkUIStrings().youJoinPartyLabel, QStringLiteral("joined"));
    }

    void unusableUserInfoKeepsEarlierValues_data()
    {
        QTest::addColumn<QVariant>("userInfo");
        QTest::newRow("none") << QVariant();
        QTest::newRow("a text") << QVariant(QStringLiteral("isGIFEnabled"));
        QTest::newRow("a list") << QVariant(QVariantList{QVariantMap{}});
        QTest::newRow("a number") << QVariant(12);
    }

    void unusableUserInfoKeepsEarlierValues()
    {
        QFETCH(QVariant, userInfo);
        KTWatchPartyViewModel vm;
        postConfig(kFull);
        const QVariantMap before = configured(vm);
        vm.setCurrentScreen(PartyCurrentScreen::configLoading);
        LogRecorder log;
        postConfig(userInfo);
        QCOMPARE(vm.currentScreen(), PartyCurrentScreen::nameInput);
        QCOMPARE(configured(vm), before);
        QCOMPARE(log.lines().first(),
                 QStringLiteral("LOGS ::: WatchParty ::: Configuration Get Notification"));
        QCOMPARE(log.lines().size(), 2); // plus one line saying the content was unusable
    }

    void aHashIsADictionaryToo()
    {
        KTWatchPartyViewModel vm;
        postConfig(QVariantHash{{"isGIFEnabled", true}, {"appstrings", QVariantHash{{"menu", "M"}}}});
        QVERIFY(vm.isGifEnabled());
        QCOMPARE(vm.sdkUIStrings().menuLabel, QStringLiteral("M"));
    }

    // What the configuration object keeps of each notification, and what it announces.
    void stateTakesItsPart_data()
    {
        QTest::addColumn<QVariant>("userInfo");
        QTest::addColumn<int>("announced");
        QTest::addColumn<QString>("menuLabel");
        QTest::addColumn<QString>("settingsTitle");
        QTest::addColumn<bool>("hasTerms");
        QTest::addColumn<int>("guestLimit");
        const PartyStrings builtIn;
        QTest::newRow("full") << QVariant(with(kFull, {{"appstrings", QVariantMap{{"menu", "Menü"}, {"settings", "Réglages"}}}}))
                              << 1 << "Menü" << "RÉGLAGES" << true << 9;
        QTest::newRow("empty dictionary: the defaults, announced")
            << QVariant(QVariantMap{}) << 1 << builtIn.menuLabel << builtIn.settingsLabel.toUpper() << false << 4;
        QTest::newRow("a text: nothing kept, nothing announced")
            << QVariant(QStringLiteral("isGIFEnabled")) << 0 << "kept" << "KEPT" << true << 2;
        QTest::newRow("none: nothing kept, nothing announced") << QVariant() << 0 << "kept" << "KEPT" << true << 2;
    }

    void stateTakesItsPart()
    {
        QFETCH(QVariant, userInfo);
        QFETCH(int, announced);
        QFETCH(QString, menuLabel);
        QFETCH(QString, settingsTitle);
        QFETCH(bool, hasTerms);
        QFETCH(int, guestLimit);
        PartyConfigurationState state;
        state.setSdkUIStrings(PartyStrings({{"menu", "kept"}, {"settings", "kept"}}));
        state.setTermsConditionURL(QUrl(QStringLiteral("https://example.com/kept")));
        state.setGuestUserAccessLimit(2);
        QSignalSpy arrived(&state, &PartyConfigurationState::configurationArrived);
        QList<PartyConfiguration> changed;
        connect(&state, &PartyConfigurationState::configurationChanged, this,
                [&](const PartyConfiguration &config) { changed << config; });
        postConfig(userInfo);
        QCOMPARE(arrived.count(), 1);
        QCOMPARE(changed.size(), announced);
        QCOMPARE(state.sdkUIStrings().menuLabel, menuLabel);
        QCOMPARE(state.menuSettingsTitle(), settingsTitle);
        QCOMPARE(state.hasTermsConditionLink(), hasTerms);
        QCOMPARE(state.guestUserAccessLimit(), guestLimit);
        if (announced)
            QVERIFY(changed.first() == PartyConfiguration::fromUserInfo(userInfo.toMap()));
    }

    // The other concerns take their part only once this object holds its own.
    void ownPartIsHeldBeforeTheAnnouncement()
    {
        PartyConfigurationState state;
        QStringList seen;
        connect(&state, &PartyConfigurationState::configurationChanged, this, [&] {
            seen << state.sdkUIStrings().menuLabel << QString::number(state.guestUserAccessLimit())
                 << state.termsConditionURL().value_or(QUrl()).toString();
        });
        postConfig(kFull);
        QCOMPARE(seen, (QStringList{"Menü", "9", "https://example.com/terms"}));
    }

    // The chat's joined and left lines speak the configured texts, also in lines already shown.
    void chatLinesTakeTheConfiguredTexts()
    {
        KTWatchPartyViewModel vm;
        WatchPartyChatMessage left;
        left.id = QStringLiteral("m1");
        left.isSystemMessage = true;
        left.userDisplayName = QStringLiteral("Bo");
        left.addedOrRemovedUserID = QStringLiteral("guest-bo");
        left.isUserLeftPartyMessage = true;
        vm.setChatMessages({left});
        ChatMessageModel *messages = vm.chat()->messages();
        QSignalSpy rowsChanged(messages, &QAbstractItemModel::dataChanged);
        postConfig(QVariantMap{{"appstrings", QVariantMap{{"user_has_left_party", "ist gegangen"}}}});
        QCOMPARE(messages->data(messages->index(0), ChatMessageModel::SystemSecondaryTextRole).toString(),
                 QStringLiteral("ist gegangen"));
        QCOMPARE(rowsChanged.count(), 1);
    }

    void screenChange_data()
    {
        QTest::addColumn<PartyCurrentScreen>("before");
        QTest::addColumn<PartyCurrentScreen>("after");
        QTest::newRow("loading moves on")
            << PartyCurrentScreen::configLoading << PartyCurrentScreen::nameInput;
        QTest::newRow("home stays") << PartyCurrentScreen::nameInput << PartyCurrentScreen::nameInput;
        QTest::newRow("joining stays") << PartyCurrentScreen::joining << PartyCurrentScreen::joining;
        QTest::newRow("live stays") << PartyCurrentScreen::live << PartyCurrentScreen::live;
    }

    void screenChange()
    {
        QFETCH(PartyCurrentScreen, before);
        QFETCH(PartyCurrentScreen, after);
        KTWatchPartyViewModel vm;
        vm.setCurrentScreen(before);
        QSignalSpy screenChanges(vm.session(), &PartySession::currentScreenChanged);
        QObject sender;
        postConfig(kFull, &sender); // any sender is obeyed
        QCOMPARE(vm.currentScreen(), after);
        QCOMPARE(screenChanges.count(), before == after ? 0 : 1);
        QVERIFY(vm.isGifEnabled());
    }

    void screenMovesBeforeAnythingIsRead()
    {
        KTWatchPartyViewModel vm;
        bool gifsWhenScreenChanged = true;
        connect(vm.session(), &PartySession::currentScreenChanged, this,
                [&] { gifsWhenScreenChanged = vm.isGifEnabled(); });
        postConfig(kFull);
        QVERIFY(!gifsWhenScreenChanged);
        QVERIFY(vm.isGifEnabled());
    }

    void touchesNothingElse()
    {
        KTWatchPartyViewModel vm;
        vm.setJoiningCase(PartyJoinCase::rejoinOthersParty);
        vm.setCurrentOverlayScreen(OverlayScreen::chat);
        vm.setMeetingID(QStringLiteral("room"));
        NotificationRecorder posted({QStringLiteral("kt_wp_party_analytics_event"),
                                     QStringLiteral("kt_wp_party_user_login_request")});
        auto *client = RecordingClient::latest();
        const QStringList callsBefore = client->calls;
        postConfig(kFull);
        QCOMPARE(vm.joiningCase(), PartyJoinCase::rejoinOthersParty);
        QCOMPARE(vm.currentOverlayScreen(), OverlayScreen::chat);
        QCOMPARE(vm.meetingID(), QStringLiteral("room"));
        QCOMPARE(client->calls, callsBefore);
        QCOMPARE(posted.all().size(), 0);
        QVERIFY(!vm.showActiveSpeaker());
    }
};

QTEST_GUILESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
