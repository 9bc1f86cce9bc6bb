#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QUrl>

#include <optional>

namespace wp {

/// The address written in `text`, or nothing when the text is empty or not a valid address.
std::optional<QUrl> urlFromText(const QString &text);

/// The address in `text` when it is an http or https address with a host; nothing otherwise. GIF
/// addresses come from services and peers: only these are fetched or passed on.
std::optional<QUrl> webUrlFromText(const QString &text);

/// One GIF of the GIF service, with its two renditions: "nanogif" for the picker, "tinygif" for chat.
struct TenorGIF {
    QString nanoGifURLString;
    QString tinyGifURLString;
    QString id;
    double createdAt = 0;
    qint64 nanoGifSize = 0;
    qint64 tinyGifSize = 0;
    QList<int> tinyGifDimensions{220, 220};

    /// The address of the rendition, absent when the text is not a valid address.
    std::optional<QUrl> tinyGifUrl() const { return urlFromText(tinyGifURLString); }
    std::optional<QUrl> nanoGifUrl() const { return urlFromText(nanoGifURLString); }

    /// Decodes one element of "results". "id", "created" and both renditions are required; a
    /// rendition's "url", "size" and "dims" fall back to defaults when missing or mistyped.
    /// `error` (optional) receives why decoding failed.
    static std::optional<TenorGIF> fromJson(const QJsonObject &object, QString *error = nullptr);

    bool operator==(const TenorGIF &) const = default;
};

/// One page of search results. The page token is decoded but never followed.
struct TenorGIFSearchResult {
    QList<TenorGIF> results;
    QString nextPageToken;

    /// Decodes a response body; nothing when it is not JSON, has no "results" list, or any result fails.
    static std::optional<TenorGIFSearchResult> fromJson(const QByteArray &body, QString *error = nullptr);
};

/// One row of the picker grid; `id` joins its GIFs' ids with "_".
struct TenorGIFRow {
    QList<TenorGIF> gifs;
    QString id;

    explicit TenorGIFRow(const QList<TenorGIF> &gifs);
    /// Consecutive rows of three; the last row holds the remainder.
    static QList<TenorGIFRow> rows(const QList<TenorGIF> &gifs);
};

} // namespace wp

Q_DECLARE_METATYPE(wp::TenorGIF)
