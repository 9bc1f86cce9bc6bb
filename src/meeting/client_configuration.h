#pragma once

#include "cv_types.h"

#include <QByteArray>
#include <QObject>
#include <QVariantMap>

#include <optional>

namespace wp {

// What every meeting client does alike with its parameters: the configuration it announces and the
// party service it names.

/// The configuration announced when no file is named: every feature on, six bundled reactions.
QVariantMap defaultMeetingConfiguration();

/// Largest meeting configuration file read; a larger one is ignored like a malformed one.
inline constexpr qint64 kMaxMeetingConfigBytes = 1024 * 1024;

/// The configuration in the text of a meeting configuration file: its JSON object; nothing when
/// the text is not one or is larger than kMaxMeetingConfigBytes.
std::optional<QVariantMap> meetingConfigurationFromJson(const QByteArray &bytes);

/// Announces the meeting configuration for `client` through "cv_client_get_config_notification",
/// queued: the file named by the parameter "cv_config_file" (else WP_MEETING_CONFIG_FILE), else the
/// built-in defaults; WP_MEETING_CONFIG_DELAY_MS delays it. Every meeting client announces the same way.
void announceMeetingConfiguration(QObject *client, const QVariantMap &params);

/// `getServerEnvironment()` of every meeting client: the `apiServerHost` parameter, a host with an
/// optional ":port" (default "127.0.0.1"; anything else is logged and replaced by the default).
CVApiServer apiServerFromParameters(const QVariantMap &params);

} // namespace wp
