#include "session/configuration.h"

#include "platform/log.h"
#include "platform/user_info.h"
#include "session/screen_texts.h"

namespace wp {

namespace {
const QString kConfigNotification = QStringLiteral("cv_client_get_config_notification");
} // namespace

PartyConfigurationState::PartyConfigurationState(QObject *parent) : ObservableObject(parent)
{
    m_observer = NotificationCenter::defaultCenter().addObserver(
        kConfigNotification, this, [this](const Notification &n) { didRecieveConfigNotification(n); });
}

PartyConfigurationState::~PartyConfigurationState()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

QString PartyConfigurationState::menuSettingsTitle() const
{
    return wp::menuSettingsTitle(m_sdkUIStrings);
}

void PartyConfigurationState::didRecieveConfigNotification(const Notification &notification)
{
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Configuration Get Notification"));
    // The flow leaves its loading screen before anything is read, also when the content is unusable.
    emit configurationArrived();

    const auto userInfo = textKeyedDictionary(notification.userInfo);
    if (!userInfo) {
        logLine(QStringLiteral("WatchParty"),
                QStringLiteral("Configuration without a usable dictionary; keeping the current values"));
        return;
    }

    // Each key on its own; nothing is merged with an earlier configuration.
    const PartyConfiguration config = PartyConfiguration::fromUserInfo(*userInfo);
    setTermsConditionURL(config.termsConditionURL);
    setGuestUserAccessLimit(config.guestPartyJoiningLimit);
    setSdkUIStrings(PartyStrings(config.appStrings));
    emit configurationChanged(config);
}

} // namespace wp
