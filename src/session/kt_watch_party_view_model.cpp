#include "kt_watch_party_view_model.h"

#include "media/smart_volume.h"
#include "platform/font_database.h"
#include "session/screen_texts.h"

namespace wp {

KTWatchPartyViewModel::KTWatchPartyViewModel(QObject *parent)
    : QObject(parent),
      m_roster(new PartyRoster(this)),
      m_chat(new PartyChat(this)),
      m_media(new MediaControls(this)),
      m_playback(new PartyPlayback(this)),
      m_hostBridge(new PartyHostBridge(m_media, m_playback, this)),
      m_configuration(new PartyConfigurationState(this)),
      m_keyboard(new PartyKeyboard(this)),
      m_session(new PartySession(m_roster, m_chat, m_media, m_playback, m_hostBridge, m_configuration, this)),
      m_analytics(new PartyAnalytics(m_session, m_chat, m_media, m_playback, m_hostBridge, this))
{
    // The screens' first texts need the system's font list: it is read meanwhile, on another thread.
    prepareFontDatabase();
    for (ObservableObject *concern : std::initializer_list<ObservableObject *>{
             m_roster, m_chat, m_media, m_playback, m_configuration, m_keyboard, m_session})
        connect(concern, &ObservableObject::objectWillChange, this, &KTWatchPartyViewModel::objectWillChange);
    // Each new meeting client reaches every concern once, in this order, before the session's own handlers.
    connect(m_session, &PartySession::meetingClientChanged, m_media, &MediaControls::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_roster, &PartyRoster::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_chat, &PartyChat::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_playback, &PartyPlayback::listenTo);
    connect(m_session, &PartySession::meetingClientChanged, m_analytics, &PartyAnalytics::listenTo);
    // The loading screen waits for the configuration; each concern takes its own part of it.
    connect(m_configuration, &PartyConfigurationState::configurationArrived, m_session,
            &PartySession::leaveConfigLoading);
    connect(m_configuration, &PartyConfigurationState::configurationChanged, this,
            [this](const PartyConfiguration &config) {
                m_chat->setIsGifEnabled(config.isGifEnabled);
                m_roster->setShowNoInternetView(config.showNoInternetView);
                m_roster->setShowSpeakingOnMuteView(config.showSpeakingOnMuteView);
                m_analytics->setMixpanelEventsEnabled(config.mixpanelEventsEnabled);
                m_media->setReactionsbaseurl(config.reactionsBaseUrl);
                m_media->setReactionsCount(config.reactionsCount);
                m_media->setSmartVolumeSettings(
                    smartVolumeSettings(config.smartVolumeEnabled, config.smartVolumeDuckingPercent));
                m_playback->setEveryoneLeads(config.everyoneLeadsPlayback);
            });
    // The chat's joined and left lines speak the configured texts.
    const auto updateChatTexts = [this] { m_chat->setTexts(chatTexts(m_configuration->sdkUIStrings())); };
    updateChatTexts();
    connect(m_configuration, &PartyConfigurationState::sdkUIStringsChanged, m_chat, updateChatTexts);
    // The keyboard's frame is measured from the root view's bottom.
    const auto updateKeyboardScreen = [this] { m_keyboard->setScreenHeight(m_session->screenSize().height()); };
    updateKeyboardScreen();
    connect(m_session, &PartySession::screenSizeChanged, m_keyboard, updateKeyboardScreen);
    // Start-up assigns properties: the announcement above must already pass them on.
    m_session->start();
}

// Nothing is deleted here because QObject deletes its children in its own destructor. By then the
// members and delegate bases of this class are already gone, so the parts must not call back into
// the view model while they are being destroyed.
KTWatchPartyViewModel::~KTWatchPartyViewModel() = default;

} // namespace wp
