#include "tenor_gif.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <limits>

namespace wp {

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// A JSON number that holds a whole value; nothing otherwise.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    const qint64 n = value.toInteger(none);
    if (n == none)
        return std::nullopt;
    return n;
}

QString textOr(const QJsonValue &value, const QString &fallback = {})
{
    return value.isString() ? value.toString() : fallback;
}

std::optional<QList<int>> dimensions(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<int> out;
    for (const QJsonValue &element : value.toArray()) {
        const auto n = wholeNumber(element);
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            return std::nullopt;
        out.append(int(*n));
    }
    return out;
}

} // namespace

std::optional<QUrl> urlFromText(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QUrl> webUrlFromText(const QString &text)
{
    const std::optional<QUrl> url = urlFromText(text);
    if (!url || url->host().isEmpty())
        return std::nullopt;
    const QString scheme = url->scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

std::optional<TenorGIF> TenorGIF::fromJson(const QJsonObject &object, QString *error)
{
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue created = object.value(QLatin1String("created"));
    if (!id.isString()) {
        setError(error, QStringLiteral("a result has no text \"id\""));
        return std::nullopt;
    }
    if (!created.isDouble()) {
        setError(error, QStringLiteral("result %1 has no numeric \"created\"").arg(id.toString()));
        return std::nullopt;
    }
    const QJsonValue formats = object.value(QLatin1String("media_formats"));
    const QJsonValue tiny = formats.toObject().value(QLatin1String("tinygif"));
    const QJsonValue nano = formats.toObject().value(QLatin1String("nanogif"));
    if (!formats.isObject() || !tiny.isObject() || !nano.isObject()) {
        setError(error, QStringLiteral("result %1 lacks the tinygif or nanogif rendition").arg(id.toString()));
        return std::nullopt;
    }

    TenorGIF gif;
    gif.id = id.toString();
    gif.createdAt = created.toDouble();
    const QJsonObject tinyObject = tiny.toObject();
    const QJsonObject nanoObject = nano.toObject();
    gif.tinyGifURLString = textOr(tinyObject.value(QLatin1String("url")));
    gif.nanoGifURLString = textOr(nanoObject.value(QLatin1String("url")));
    gif.tinyGifSize = wholeNumber(tinyObject.value(QLatin1String("size"))).value_or(0);
    gif.nanoGifSize = wholeNumber(nanoObject.value(QLatin1String("size"))).value_or(0);
    gif.tinyGifDimensions = dimensions(tinyObject.value(QLatin1String("dims"))).value_or(QList<int>{220, 220});
    return gif;
}

std::optional<TenorGIFSearchResult> TenorGIFSearchResult::fromJson(const QByteArray &body, QString *error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        setError(error, QStringLiteral("the response is not JSON: ") + parseError.errorString());
        return std::nullopt;
    }
    const QJsonValue results = document.object().value(QLatin1String("results"));
    if (!document.isObject() || !results.isArray()) {
        setError(error, QStringLiteral("the response has no \"results\" list"));
        return std::nullopt;
    }
    TenorGIFSearchResult page;
    for (const QJsonValue &element : results.toArray()) {
        if (!element.isObject()) {
            setError(error, QStringLiteral("a result is not an object"));
            return std::nullopt;
        }
        auto gif = TenorGIF::fromJson(element.toObject(), error);
        if (!gif)
            return std::nullopt;
        page.results.append(*gif);
    }
    page.nextPageToken = textOr(document.object().value(QLatin1String("next")));
    return page;
}

TenorGIFRow::TenorGIFRow(const QList<TenorGIF> &gifs) : gifs(gifs)
{
    QStringList ids;
    ids.reserve(gifs.size());
    for (const TenorGIF &gif : gifs)
        ids.append(gif.id);
    id = ids.join(QLatin1Char('_'));
}

QList<TenorGIFRow> TenorGIFRow::rows(const QList<TenorGIF> &gifs)
{
    QList<TenorGIFRow> out;
    for (qsizetype i = 0; i < gifs.size(); i += 3)
        out.append(TenorGIFRow(gifs.mid(i, 3)));
    return out;
}

} // namespace wp
