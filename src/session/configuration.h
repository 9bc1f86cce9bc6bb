#pragma once

#include "meeting/party_configuration.h"
#include "platform/notification_center.h"
#include "platform/observable_object.h"
#include "session/party_strings.h"

#include <QString>
#include <QUrl>

#include <optional>

namespace wp {

/// The party's configuration as the module holds it: follows the configuration notification of the
/// meeting client, keeps what the flow and the screens read of it (the texts, the terms page, the guest
/// limit) and announces each usable configuration (configurationChanged()) to the concerns that take
/// their own part of it. Nothing is merged with an earlier configuration.
class PartyConfigurationState : public ObservableObject
{
    Q_OBJECT
    /// The user-visible texts: built in, or from the configuration.
    Q_PROPERTY(wp::PartyStrings sdkUIStrings READ sdkUIStrings NOTIFY sdkUIStringsChanged)
    /// The configuration names a terms page (termsConditionURL() has a value).
    Q_PROPERTY(bool hasTermsConditionLink READ hasTermsConditionLink NOTIFY termsConditionURLChanged)
    /// The menu's section title: the configured settings label in upper case.
    Q_PROPERTY(QString menuSettingsTitle READ menuSettingsTitle NOTIFY sdkUIStringsChanged)

public:
    /// Follows the configuration notification, from any sender, for as long as this object lives.
    explicit PartyConfigurationState(QObject *parent = nullptr);
    ~PartyConfigurationState() override;

    /// The user-visible texts: built in, or from the configuration.
    const PartyStrings &sdkUIStrings() const { return m_sdkUIStrings; }
    /// The terms page from the configuration, if it names one.
    const std::optional<QUrl> &termsConditionURL() const { return m_termsConditionURL; }
    /// termsConditionURL() has a value.
    bool hasTermsConditionLink() const { return m_termsConditionURL.has_value(); }
    /// Parties a guest may join before a start asks the host for a login (configuration, default 4).
    int guestUserAccessLimit() const { return m_guestUserAccessLimit; }
    /// Reserved: the module never sets it (empty).
    const QString &configLoaderImage() const { return m_configLoaderImage; }
    /// The menu's section title: the configured settings label in upper case.
    QString menuSettingsTitle() const;

    /// Store a new value of the plain property of the same name and emit its changed signal (never
    /// objectWillChange()), also for an equal value.
    ///@{
    void setSdkUIStrings(const PartyStrings &value) { assignPlain(m_sdkUIStrings, value, &PartyConfigurationState::sdkUIStringsChanged); }
    void setTermsConditionURL(const std::optional<QUrl> &value) { assignPlain(m_termsConditionURL, value, &PartyConfigurationState::termsConditionURLChanged); }
    void setGuestUserAccessLimit(int value) { assignPlain(m_guestUserAccessLimit, value, &PartyConfigurationState::guestUserAccessLimitChanged); }
    void setConfigLoaderImage(const QString &value) { assignPlain(m_configLoaderImage, value, &PartyConfigurationState::configLoaderImageChanged); }
    ///@}

signals:
    /// Emitted after the property of the same name is assigned, also to an equal value.
    ///@{
    void sdkUIStringsChanged();
    void termsConditionURLChanged();
    void guestUserAccessLimitChanged();
    void configLoaderImageChanged();
    ///@}
    /// A configuration notification arrived, usable or not; emitted before anything of it is read.
    void configurationArrived();
    /// A usable configuration arrived; this object has taken its part, the other concerns take theirs.
    void configurationChanged(const wp::PartyConfiguration &configuration);

private:
    void didRecieveConfigNotification(const Notification &notification);

    PartyStrings m_sdkUIStrings;
    std::optional<QUrl> m_termsConditionURL;
    int m_guestUserAccessLimit{PartyConfiguration::kDefaultGuestPartyJoiningLimit};
    QString m_configLoaderImage;
    NotificationObserver m_observer;
};

} // namespace wp
