#include "session/party_session.h"

#include "meeting/party_configuration.h"
#include "platform/log.h"
#include "platform/user_info.h"

namespace wp {

void PartySession::didRecieveConfigNotification(const Notification &notification)
{
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Configuration Get Notification"));
    // Leave the loading screen before anything is read, also when the content is unusable.
    if (m_currentScreen == PartyCurrentScreen::configLoading)
        setCurrentScreen(PartyCurrentScreen::nameInput);

    const auto userInfo = textKeyedDictionary(notification.userInfo);
    if (!userInfo) {
        logLine(QStringLiteral("WatchParty"),
                QStringLiteral("Configuration without a usable dictionary; keeping the current values"));
        return;
    }

    // Each key on its own, in this order; nothing is merged with an earlier configuration.
    const PartyConfiguration config = PartyConfiguration::fromUserInfo(*userInfo);
    setTermsConditionURL(config.termsConditionURL);
    m_chat->setIsGifEnabled(config.isGifEnabled);
    setGuestUserAccessLimit(config.guestPartyJoiningLimit);
    emit configurationChanged(config);
    m_roster->setShowNoInternetView(config.showNoInternetView);
    m_roster->setShowSpeakingOnMuteView(config.showSpeakingOnMuteView);
    setSdkUIStrings(PartyStrings(config.appStrings));
    m_media->setReactionsbaseurl(config.reactionsBaseUrl);
    m_media->setReactionsCount(config.reactionsCount);
    m_playback->setEveryoneLeads(config.everyoneLeadsPlayback);
    m_media->setSmartVolumeSettings(smartVolumeSettings(config.smartVolumeEnabled, config.smartVolumeDuckingPercent));
}

} // namespace wp
