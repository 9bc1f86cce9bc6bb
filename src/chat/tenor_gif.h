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
    QString nanoGifURLString; ///< address of the small preview shown in the picker
    QString tinyGifURLString; ///< address of the rendition sent in chat
    QString id; ///< the service's id
    double createdAt = 0; ///< the service's creation time, in seconds since 1970
    qint64 nanoGifSize = 0; ///< size of the preview in bytes
    qint64 tinyGifSize = 0; ///< size of the chat rendition in bytes
    QList<int> tinyGifDimensions{220, 220}; ///< width and height of the chat rendition

    /// The address of the rendition, absent when the text is not a valid address.
    std::optional<QUrl> tinyGifUrl() const { return urlFromText(tinyGifURLString); }
    /// The address of the preview, absent when the text is not a valid address.
    std::optional<QUrl> nanoGifUrl() const { return urlFromText(nanoGifURLString); }

    /// Decodes one element of "results". "id", "created" and both renditions are required; a
    /// rendition's "url", "size" and "dims" fall back to defaults when missing or mistyped.
    /// `error` (optional) receives why decoding failed.
    static std::optional<TenorGIF> fromJson(const QJsonObject &object, QString *error = nullptr);

    /// Every field equal.
    bool operator==(const TenorGIF &) const = default;
};

/// One page of search results. The page token is decoded but never followed.
struct TenorGIFSearchResult {
    QList<TenorGIF> results; ///< the GIFs of the page, in the service's order
    QString nextPageToken; ///< the service's token for the next page

    /// Decodes a response body; nothing when it is not JSON, has no "results" list, or any result fails.
    static std::optional<TenorGIFSearchResult> fromJson(const QByteArray &body, QString *error = nullptr);
};

/// One row of the picker grid; `id` joins its GIFs' ids with "_".
struct TenorGIFRow {
    QList<TenorGIF> gifs; ///< up to three
    QString id; ///< stable while the row holds the same GIFs

    /// The row of `gifs`.
    explicit TenorGIFRow(const QList<TenorGIF> &gifs);
    /// Consecutive rows of three; the last row holds the remainder.
    static QList<TenorGIFRow> rows(const QList<TenorGIF> &gifs);
};

} // namespace wp

Q_DECLARE_METATYPE(wp::TenorGIF)
