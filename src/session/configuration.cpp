#include "session/kt_watch_party_view_model.h"

#include "platform/log.h"
#include "session/user_info.h"

#include <cmath>
#include <limits>

namespace wp
{
namespace
{

// How loosely values are read. A value counts only when it already has the expected kind:
// - Boolean: a real Boolean. Numbers and texts ("true", "1") are not Booleans and take the default.
// - integer: any integral number that fits in an int, also a double without fraction (JSON
//   readers hand numbers over as doubles); texts, Booleans, fractions and out-of-range values
//   take the default.
// - text: a text only.
// Anything else counts as a missing key.

std::optional<bool> readBool(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

std::optional<int> readInt(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return value.toInt();
    case QMetaType::Long:
    case QMetaType::LongLong: {
        const qlonglong wide = value.toLongLong();
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(wide);
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong wide = value.toULongLong();
        if (wide > qulonglong(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(wide);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min() ||
            d > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(d);
    }
    default:
        return std::nullopt;
    }
}

std::optional<QString> readText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return std::nullopt;
}

/// The text overrides: usable only when every inner value is a text.
std::optional<QVariantMap> readTextDictionary(const QVariant &value)
{
    const auto map = textKeyedDictionary(value);
    if (!map)
        return std::nullopt;
    for (auto it = map->cbegin(); it != map->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
    }
    return map;
}

/// An absolute http(s) address with a host; anything else (other schemes included) is no link.
std::optional<QUrl> readWebAddress(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        url.host().isEmpty())
        return std::nullopt;
    return url;
}

/// Reads `key` with `reader`; a present value of the wrong kind is logged, then the default applies.
template <typename Reader>
auto readKey(const QVariantMap &config, const QString &key, Reader reader) -> decltype(reader(QVariant()))
{
    const auto it = config.constFind(key);
    if (it == config.constEnd())
        return std::nullopt;
    auto value = reader(*it);
    if (!value) {
        logLine(
            QStringLiteral("WatchParty"),
            QStringLiteral("Configuration value of %1 has an unexpected type; using the default").arg(key));
    }
    return value;
}

} // namespace

void KTWatchPartyViewModel::didRecieveConfigNotification(const Notification &notification)
{
    logLine(QStringLiteral("WatchParty"), QStringLiteral("Configuration Get Notification"));
    // Leave the loading screen before anything is read, also when the content is unusable.
    if (m_currentScreen == PartyCurrentScreen::configLoading)
        setCurrentScreen(PartyCurrentScreen::nameInput);

    const auto config = textKeyedDictionary(notification.userInfo);
    if (!config) {
        logLine(QStringLiteral("WatchParty"),
                QStringLiteral("Configuration without a usable dictionary; keeping the current values"));
        return;
    }

    // Each key on its own, in this order; nothing is merged with an earlier configuration.
    const QString termsText =
        readKey(*config, QStringLiteral("termsConditionUrl"), readText).value_or(QString());
    const std::optional<QUrl> termsUrl = readWebAddress(termsText);
    if (!termsText.isEmpty() && !termsUrl)
        logLine(QStringLiteral("WatchParty"),
                QStringLiteral("Configuration termsConditionUrl is not a web address; no terms link"));
    setTermsConditionURL(termsUrl);
    setIsGifEnabled(readKey(*config, QStringLiteral("isGIFEnabled"), readBool).value_or(false));
    setGuestUserAccessLimit(readKey(*config, QStringLiteral("guestPartyJoiningLimit"), readInt).value_or(4));
    setMixpanelEventsEnabled(
        readKey(*config, QStringLiteral("mixPanelEventsEnabled"), readBool).value_or(false));
    setShowNoInternetView(readKey(*config, QStringLiteral("showNoInternetView"), readBool).value_or(true));
    setShowSpeakingOnMuteView(
        readKey(*config, QStringLiteral("showSpeakingOnMuteView"), readBool).value_or(true));
    setSdkUIStrings(PartyStrings(
        readKey(*config, QStringLiteral("appstrings"), readTextDictionary).value_or(QVariantMap())));
    setReactionsbaseurl(readKey(*config, QStringLiteral("reactionsbaseurl"), readText).value_or(QString()));
    setReactionsCount(readKey(*config, QStringLiteral("reactionsCount"), readInt).value_or(0));
}

} // namespace wp
