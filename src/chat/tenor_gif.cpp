#include "tenor_gif.h"

namespace wp {

namespace {
std::optional<QUrl> parsedUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return std::nullopt;
    return url;
}
} // namespace

std::optional<QUrl> TenorGIF::tinyGifUrl() const
{
    return parsedUrl(tinyGifURLString);
}

std::optional<QUrl> TenorGIF::nanoGifUrl() const
{
    return parsedUrl(nanoGifURLString);
}

std::optional<TenorGIF> TenorGIF::fromJson(const QJsonObject &)
{
    return std::nullopt; // decoding lands with the GIF client
}

} // namespace wp
