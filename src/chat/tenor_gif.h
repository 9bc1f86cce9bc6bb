#pragma once

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace wp {

/// One GIF of the GIF service, with its two renditions.
struct TenorGIF {
    QString nanoGifURLString;
    QString tinyGifURLString;
    QString id;
    double createdAt = 0;
    qint64 nanoGifSize = 0;
    qint64 tinyGifSize = 0;
    QList<int> tinyGifDimensions{220, 220};

    /// The address of the rendition, absent when the text is not a valid address.
    std::optional<QUrl> tinyGifUrl() const;
    std::optional<QUrl> nanoGifUrl() const;

    /// Decodes one element of "results"; nothing when a required field is missing or mistyped.
    static std::optional<TenorGIF> fromJson(const QJsonObject &object);

    bool operator==(const TenorGIF &) const = default;
};

} // namespace wp

Q_DECLARE_METATYPE(wp::TenorGIF)
