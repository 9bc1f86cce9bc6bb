#include "party_session.h"

#include "media/smart_volume.h"
#include "media/tab_bar.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "session/analytics.h"
#include "session/screen_texts.h"
#include "session/persisted_keys.h"

namespace wp {

PartySession::PartySession(PartyRoster *roster, PartyChat *chat, MediaControls *media, PartyPlayback *playback,
                           PartyHostBridge *host, const PartyConfigurationState *configuration, QObject *parent)
    : ObservableObject(parent), m_roster(roster), m_chat(chat), m_media(media), m_playback(playback), m_host(host),
      m_configuration(configuration)
{
    // Keep the concerns in step with the party.
    connect(this, &PartySession::currentOverlayScreenChanged, m_chat,
            [this] { m_chat->setChatShown(m_currentOverlayScreen == OverlayScreen::chat); });
    // The programme ducks only under a friend's voice, and only during a party.
    const auto updateRemoteSpeaking = [this] {
        const CVMeetingUserRef &local = m_roster->localUser();
        m_media->setRemoteSpeaking(m_currentScreen == PartyCurrentScreen::live
                                   && isFriendSpeaking(m_roster->loudestUserUid(), local ? local->id() : QString()));
    };
    connect(m_roster, &PartyRoster::loudestUserUidChanged, m_media, updateRemoteSpeaking);
    connect(m_roster, &PartyRoster::localUserChanged, m_media, updateRemoteSpeaking);
    connect(this, &PartySession::currentScreenChanged, m_media, updateRemoteSpeaking);
    // Texts chosen for the state follow what they are chosen from.
    for (auto signal : {&PartySession::joiningCaseChanged, &PartySession::partyOwnerNameChanged})
        connect(this, signal, this, &PartySession::homeTextsChanged);
    connect(this, &PartySession::partyJoinErrorChanged, this, &PartySession::errorMessageChanged);
    for (auto signal : {&PartySession::homeTextsChanged, &PartySession::errorMessageChanged,
                        &PartySession::participantInfoMessageChanged})
        connect(m_configuration, &PartyConfigurationState::sdkUIStringsChanged, this, signal);
    connect(m_roster, &PartyRoster::allUsersChanged, this, &PartySession::participantInfoMessageChanged);
    // The playback leads for the party's owner: whoever started the party, or rejoins it.
    const auto updateOwner = [this] { m_playback->setOwner(PartyOwner{shouldShowPartyStartedHeader()}); };
    updateOwner();
    connect(this, &PartySession::joiningCaseChanged, m_playback, updateOwner);
    // The video grid is laid out for the root view's size.
    m_roster->setScreenSize(m_screenSize);
    connect(this, &PartySession::screenSizeChanged, m_roster, [this] { m_roster->setScreenSize(m_screenSize); });
}

void PartySession::start()
{
    // In this order; the initial values are the members' initialisers.
    // The persisted name; an assignment happens either way.
    setCurrentUserName(PersistedSettings::text(kCurrentUserNameKey).value_or(QString()));
    // The persisted guest count.
    setGuestAccessCounts(PersistedSettings::integer(kGuestAccessCountKey).value_or(0));
    // A meeting client that fetches the configuration on load.
    replaceClient();
    m_corvaneClient->setParameters({
        {rawValue(CVClientConstants::osType), QStringLiteral("watchparty-ios")},
        {rawValue(CVClientConstants::getConfigOnLoad), true},
    });
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Initializing View Model"));
}

void PartySession::replaceClient()
{
    m_corvaneClient.reset();
    m_corvaneClient = CVClientPtr(CVClient::create().release());
    CVClient *client = m_corvaneClient.get();
    // Each concern follows the events it owns; the flow events come last, once the concerns are in step.
    emit meetingClientChanged(client);
    connect(client, &CVClient::didLocalUserJoinedMeeting, this, &PartySession::didLocalUserJoinedMeeting);
    connect(client, &CVClient::didLocalUserFailedToJoinMeeting, this, &PartySession::didLocalUserFailedToJoinMeeting);
    connect(client, &CVClient::didLocalUserLeftMeeting, this, [this] { didLocalUserLeftMeeting(); });
}

PartySession::~PartySession() = default;

void PartySession::leaveConfigLoading()
{
    if (m_currentScreen == PartyCurrentScreen::configLoading)
        setCurrentScreen(PartyCurrentScreen::nameInput);
}

// --- state model -------------------------------------------------------------------------------

void PartySession::resetData()
{
    m_chat->setCurrentUserGuestIDS({});
    m_chat->setChatMessages({});
    setJoiningCase(PartyJoinCase::startParty);
    setCurrentOverlayScreen(OverlayScreen::none);
    setPartyJoinError(PartyJoinError::noError);
    setIsErrorInCurrentUserName(false);
    m_media->setIsLocalUserMicMuted(false);
    m_media->setIsLocalUserVideoMuted(false);
    m_roster->setAllUsers({});
    setMeetingID({});
    setMeetingPIN({});
    setPartyOwnerName({});
    m_partyOwnerSecret.clear();
}

void PartySession::resetDataAndStartNewParty()
{
    resetData();
    validateDataAndStartMeetingProcess();
}

bool PartySession::isUserAlreadyInParty() const
{
    return m_currentScreen == PartyCurrentScreen::live || m_currentScreen == PartyCurrentScreen::joining;
}

bool PartySession::shouldShowPartyStartedHeader() const
{
    return m_joiningCase == PartyJoinCase::startParty || m_joiningCase == PartyJoinCase::rejoinSelfParty;
}

void PartySession::openNameEditView()
{
    setCurrentOverlayScreen(OverlayScreen::nameActiveInput);
    report(PartyAnalyticEvent::userNameChange);
}

void PartySession::openChat()
{
    m_chat->getChatMessages();
    setCurrentOverlayScreen(OverlayScreen::chat);
    report(PartyAnalyticEvent::chatOpen);
}

void PartySession::closeChat()
{
    setCurrentOverlayScreen(OverlayScreen::none);
}

void PartySession::chooseChatSegment()
{
    m_chat->setUnreadMessageCount(0);
    openChat();
}

void PartySession::chooseVideoSegment()
{
    closeChat();
    m_chat->setUnreadMessageCount(0);
}

void PartySession::openPartyMenuView()
{
    setCurrentOverlayScreen(OverlayScreen::partyMenu);
    reportInParty(PartyAnalyticEvent::partyMenu);
}

void PartySession::closePartyMenuView()
{
    setCurrentOverlayScreen(OverlayScreen::none);
}

void PartySession::openLeavePartyConfirmView()
{
    setCurrentOverlayScreen(OverlayScreen::leaveConfirm);
}

void PartySession::closeLeavePartyConfirmView(bool leavingParty)
{
    setCurrentOverlayScreen(leavingParty ? OverlayScreen::leavingParty : OverlayScreen::none);
}

void PartySession::didPressTabBarItem(int id)
{
    switch (tabBarItemType(id).value_or(TabBarItemType::unknown)) {
    case TabBarItemType::exitParty:
        openLeavePartyConfirmView();
        break;
    case TabBarItemType::menu:
        openPartyMenuView();
        break;
    default:
        m_media->didPressTabBarItem(id);
        break;
    }
}

// --- what the screens do -----------------------------------------------------------------------

void PartySession::startParty()
{
    if (!validateUserDisplayName())
        return;
    if (const auto event = startButtonEvent(m_joiningCase))
        reportInParty(*event);
    validateDataAndStartMeetingProcess();
}

void PartySession::confirmUserName(const QString &name)
{
    setCurrentUserName(name);
    validateUserDisplayName();
    setCurrentOverlayScreen(OverlayScreen::none);
}

void PartySession::pressTermsConditionLink()
{
    report(PartyAnalyticEvent::termsCondition);
}

void PartySession::closeMicCameraError()
{
    setCurrentOverlayScreen(OverlayScreen::none);
}

void PartySession::closeJoinError()
{
    setCurrentScreen(PartyCurrentScreen::nameInput);
    setJoiningCase(PartyJoinCase::startParty);
    setPartyJoinError(PartyJoinError::noError);
}

void PartySession::confirmLeaveParty()
{
    leaveMeeting(false);
    closeLeavePartyConfirmView(true);
}

// --- texts ---------------------------------------------------------------------------------------

QString PartySession::getPrimaryMessage() const
{
    return homePrimaryMessage(m_configuration->sdkUIStrings(), m_joiningCase, m_partyOwnerName);
}

QString PartySession::getSecondaryMessage() const
{
    return homeSecondaryMessage(m_configuration->sdkUIStrings(), m_joiningCase, m_partyOwnerName);
}

QString PartySession::getNameHelperLabelText() const
{
    return homeNameHelperLabelText(m_configuration->sdkUIStrings(), m_joiningCase);
}

QString PartySession::getStartButtonText() const
{
    return homeStartButtonText(m_configuration->sdkUIStrings(), m_joiningCase);
}

bool PartySession::isRejoin() const
{
    return m_joiningCase == PartyJoinCase::rejoinSelfParty || m_joiningCase == PartyJoinCase::rejoinOthersParty;
}

QStringList PartySession::getErrorMessage() const
{
    return joinErrorMessage(m_configuration->sdkUIStrings(), m_partyJoinError);
}

QString PartySession::getParticipantInfoMessage() const
{
    return participantInfoMessage(m_configuration->sdkUIStrings(), int(m_roster->allUsers().size()));
}

QString PartySession::participantCountText() const
{
    return wp::participantCountText(int(m_roster->allUsers().size()));
}

bool PartySession::isPartyFull() const
{
    return m_roster->allUsers().size() == PartyConfiguration::kPartyCapacity;
}

} // namespace wp
