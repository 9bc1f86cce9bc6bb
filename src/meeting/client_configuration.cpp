/*
 * Produces the two things a meeting client derives from its parameter map: the configuration it
 * announces and the server address it reports. Each starts from a built-in default that is given
 * up only for input that passes its check, so a bad host or an unusable file ends in a log line
 * and the default. The announcement runs as a queued callable that picks a file, parses it and
 * posts the resulting map. No state is kept between calls.
 */
#include "client_configuration.h"

#include "party_configuration.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/notification_center.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace wp {
namespace {

const QString kArea = QStringLiteral("MeetingClient");
const QString kConfigNotification = QStringLiteral("cv_client_get_config_notification");
const QString kConfigFileParameter = QStringLiteral("cv_config_file");
const char kConfigFileEnvironment[] = "WP_MEETING_CONFIG_FILE";
const char kConfigDelayEnvironment[] = "WP_MEETING_CONFIG_DELAY_MS";
const QString kDefaultServerHost = QStringLiteral("127.0.0.1");

void log(const QString &message)
{
    logLine(kArea, message);
}

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

/// A host with an optional port, and nothing else that could change the address built from it.
bool isPlainHost(const QString &text)
{
    const QUrl url(QStringLiteral("https://") + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && url.path().isEmpty()
        && !url.hasQuery() && !url.hasFragment();
}

} // namespace

QVariantMap defaultMeetingConfiguration()
{
    // What the platform serves by default: every feature on, six reactions.
    PartyConfiguration configuration;
    configuration.termsConditionURL = QUrl(QStringLiteral("https://example.com/watch-party/terms"));
    configuration.isGifEnabled = true;
    configuration.mixpanelEventsEnabled = true;
    configuration.reactionsBaseUrl = QStringLiteral("qrc:/watchparty/reactions/");
    configuration.reactionsCount = 6;
    return configuration.toUserInfo();
}

CVApiServer apiServerFromParameters(const QVariantMap &params)
{
    // A missing key takes the default silently; only a value that is present but unusable is
    // logged.
    const QVariant value = params.value(rawValue(CVClientConstants::apiServerHost));
    if (!value.isValid())
        return CVApiServer(kDefaultServerHost);
    // A value of another type becomes an empty string, which isPlainHost() refuses for want of a
    // host.
    const QString host = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!isPlainHost(host)) {
        log(QStringLiteral("Server host parameter is not a host with an optional port; using %1")
                .arg(kDefaultServerHost));
        return CVApiServer(kDefaultServerHost);
    }
    return CVApiServer(host);
}

std::optional<QVariantMap> meetingConfigurationFromJson(const QByteArray &bytes)
{
    // Exactly 1048576 bytes still pass. The announcement reads up to 1048577, so an oversized file
    // is recognised here without being loaded whole.
    if (bytes.size() > kMaxMeetingConfigBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object().toVariantMap();
}

void announceMeetingConfiguration(QObject *client, const QVariantMap &params)
{
    // Like a fetch over the network, the announcement may take a while (WP_MEETING_CONFIG_DELAY_MS).
    QPointer<QObject> sender(client);
    // Runs after the caller has returned, hence the copied parameters and the guarded pointer to
    // the client.
    auto announce = [sender, params] {
        if (!sender)
            return;
        QVariantMap configuration = defaultMeetingConfiguration();
        QString path = params.value(kConfigFileParameter).toString();
        if (path.isEmpty())
            path = qEnvironmentVariable(kConfigFileEnvironment);
        if (!path.isEmpty()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                log(QStringLiteral("Configuration file %1 cannot be read (%2); using the defaults")
                        .arg(quoted(path), file.errorString()));
            } else if (const auto parsed = meetingConfigurationFromJson(file.read(kMaxMeetingConfigBytes + 1))) {
                // The file replaces the defaults whole: keys it omits are not filled in, and "{}"
                // announces an empty map.
                configuration = *parsed;
            } else {
                log(QStringLiteral("Configuration file %1 is not a JSON object of at most %2 bytes; using the defaults")
                        .arg(quoted(path))
                        .arg(kMaxMeetingConfigBytes));
            }
        }
        NotificationCenter::defaultCenter().post(kConfigNotification, sender, configuration);
    };
    bool ok = false;
    // Unset or non-numeric text leaves `ok` false and, like zero or a negative number, adds no
    // delay; 25000 is cut to 10000 ms.
    const int delayMs = qEnvironmentVariableIntValue(kConfigDelayEnvironment, &ok);
    if (ok && delayMs > 0)
        runAfter(std::chrono::milliseconds(std::min(delayMs, 10'000)), client, announce);
    else
        dispatchToMain(client, announce);
}
} // namespace wp
