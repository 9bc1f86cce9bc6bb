#include "party_configuration.h"

#include "platform/log.h"
#include "platform/user_info.h"

#include <cmath>
#include <limits>

namespace wp {

namespace {

const QString kLogArea = QStringLiteral("WatchParty");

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

/// Reads `key` with `reader`; a present value of the wrong kind is logged, then the default applies.
template <typename Reader>
auto readKey(const QVariantMap &config, const QString &key, Reader reader) -> decltype(reader(QVariant()))
{
    const auto it = config.constFind(key);
    if (it == config.constEnd())
        return std::nullopt;
    auto value = reader(*it);
    if (!value)
        logLine(kLogArea, QStringLiteral("Configuration value of %1 has an unexpected type; using the default").arg(key));
    return value;
}

/// A percentage; a number outside 0…100 is logged and counts as none.
std::optional<int> readPercent(const QVariantMap &config, const QString &key)
{
    const auto value = readKey(config, key, readInteger);
    if (value && (*value < 0 || *value > 100)) {
        logLine(kLogArea, QStringLiteral("Configuration value of %1 is out of range; using the default").arg(key));
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<bool> readBoolean(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    return std::nullopt;
}

std::optional<int> readInteger(const QVariant &value)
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
        if (!std::isfinite(d) || std::trunc(d) != d || d < std::numeric_limits<int>::min()
            || d > std::numeric_limits<int>::max())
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

std::optional<QUrl> readWebAddress(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

PartyConfiguration PartyConfiguration::fromUserInfo(const QVariantMap &config)
{
    PartyConfiguration c;
    const QString termsText = readKey(config, kTermsConditionUrlKey, readText).value_or(QString());
    c.termsConditionURL = readWebAddress(termsText);
    if (!termsText.isEmpty() && !c.termsConditionURL)
        logLine(kLogArea, QStringLiteral("Configuration termsConditionUrl is not a web address; no terms link"));
    c.isGifEnabled = readKey(config, kIsGifEnabledKey, readBoolean).value_or(c.isGifEnabled);
    c.guestPartyJoiningLimit = readKey(config, kGuestPartyJoiningLimitKey, readInteger).value_or(c.guestPartyJoiningLimit);
    c.mixpanelEventsEnabled = readKey(config, kMixPanelEventsEnabledKey, readBoolean).value_or(c.mixpanelEventsEnabled);
    c.showNoInternetView = readKey(config, kShowNoInternetViewKey, readBoolean).value_or(c.showNoInternetView);
    c.showSpeakingOnMuteView = readKey(config, kShowSpeakingOnMuteViewKey, readBoolean).value_or(c.showSpeakingOnMuteView);
    c.everyoneLeadsPlayback = readKey(config, kEveryoneLeadsPlaybackKey, readBoolean).value_or(c.everyoneLeadsPlayback);
    c.appStrings = readKey(config, kAppStringsKey, readTextDictionary).value_or(QVariantMap());
    c.reactionsBaseUrl = readKey(config, kReactionsBaseUrlKey, readText).value_or(QString());
    c.reactionsCount = readKey(config, kReactionsCountKey, readInteger).value_or(c.reactionsCount);
    c.smartVolumeEnabled = readKey(config, kSmartVolumeEnabledKey, readBoolean).value_or(c.smartVolumeEnabled);
    c.smartVolumeDuckingPercent =
        readPercent(config, kSmartVolumeDuckingPercentKey).value_or(c.smartVolumeDuckingPercent);
    return c;
}

QVariantMap PartyConfiguration::toUserInfo() const
{
    return {
        {kTermsConditionUrlKey, termsConditionURL ? termsConditionURL->toString() : QString()},
        {kIsGifEnabledKey, isGifEnabled},
        {kGuestPartyJoiningLimitKey, guestPartyJoiningLimit},
        {kMixPanelEventsEnabledKey, mixpanelEventsEnabled},
        {kShowNoInternetViewKey, showNoInternetView},
        {kShowSpeakingOnMuteViewKey, showSpeakingOnMuteView},
        {kEveryoneLeadsPlaybackKey, everyoneLeadsPlayback},
        {kAppStringsKey, appStrings},
        {kReactionsBaseUrlKey, reactionsBaseUrl},
        {kReactionsCountKey, reactionsCount},
        {kSmartVolumeEnabledKey, smartVolumeEnabled},
        {kSmartVolumeDuckingPercentKey, smartVolumeDuckingPercent},
    };
}

} // namespace wp
