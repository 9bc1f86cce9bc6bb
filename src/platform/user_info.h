#pragma once

#include <QVariant>
#include <QVariantHash>
#include <QVariantMap>

#include <optional>

namespace wp
{

/// A notification's user info as a text-keyed dictionary (a map or a hash of variants);
/// nothing for any other value, a missing one included.
inline std::optional<QVariantMap> textKeyedDictionary(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    if (value.typeId() == QMetaType::QVariantHash) {
        const QVariantHash hash = value.toHash();
        QVariantMap map;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            map.insert(it.key(), it.value());
        return map;
    }
    return std::nullopt;
}

} // namespace wp
