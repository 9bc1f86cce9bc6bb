#include "tenor_client.h"

#include "platform/network_trust.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace wp {

namespace {

QString setting(const QList<QVariantMap> &hostParameters, const QString &parameter, const char *environment)
{
    for (auto it = hostParameters.crbegin(); it != hostParameters.crend(); ++it) {
        const QVariant value = it->value(parameter);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            return value.toString();
    }
    return qEnvironmentVariable(environment);
}

// Enough of an error body for its message; the rest is not read.
constexpr qint64 kMaxErrorBodyBytes = 16 * 1024;
constexpr qsizetype kMaxErrorTextLength = 300;

// One line of printable text, at most kMaxErrorTextLength characters.
QString singleLine(QString text)
{
    for (QChar &c : text) {
        if (!c.isPrint())
            c = QLatin1Char(' ');
    }
    text = text.simplified();
    if (text.size() > kMaxErrorTextLength)
        text = text.left(kMaxErrorTextLength) + QStringLiteral("…");
    return text;
}

} // namespace

QString tenorErrorDetail(int httpStatus, const QByteArray &body, const QString &apiKey)
{
    QString detail = QStringLiteral("HTTP status %1").arg(httpStatus);
    const QJsonObject error = QJsonDocument::fromJson(body).object().value(QLatin1String("error")).toObject();
    QString message = error.value(QLatin1String("message")).toString();
    QString status = error.value(QLatin1String("status")).toString();
    if (!apiKey.isEmpty()) {
        for (const QString &spelling : {apiKey, QString::fromLatin1(QUrl::toPercentEncoding(apiKey))}) {
            message.replace(spelling, QStringLiteral("<key>"));
            status.replace(spelling, QStringLiteral("<key>"));
        }
    }
    message = singleLine(message);
    status = singleLine(status);
    if (!message.isEmpty())
        detail += QStringLiteral(": ") + message;
    if (!status.isEmpty())
        detail += QStringLiteral(" (%1)").arg(status);
    return detail;
}

TenorSettings TenorSettings::resolve(const QList<QVariantMap> &hostParameters)
{
    TenorSettings settings;
    settings.host = setting(hostParameters, kTenorHostParameter, "WP_TENOR_HOST");
    if (settings.host.isEmpty())
        settings.host = QStringLiteral("tenor.googleapis.com");
    settings.apiKey = setting(hostParameters, kTenorApiKeyParameter, "WP_TENOR_API_KEY");
    return settings;
}

std::optional<QUrl> tenorSearchUrl(const TenorSettings &settings, const QString &query)
{
    // The host setting may carry a port; anything beyond host and port makes no search address.
    QUrl url(QStringLiteral("https://") + settings.host, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty() || !url.userInfo().isEmpty()
        || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    url.setPath(QStringLiteral("/v2/search"));
    const std::pair<const char *, QString> items[] = {
        {"q", query},
        {"key", settings.apiKey},
        {"limit", QStringLiteral("30")},
        {"country", QStringLiteral("in")},
        {"contentfilter", QStringLiteral("medium")},
        {"media_filter", QStringLiteral("tinygif,nanogif")},
    };
    QByteArray encoded;
    for (const auto &[name, value] : items) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += name;
        encoded += '=';
        encoded += QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

QNetworkReply *fetchTenorGIFs(QNetworkAccessManager &manager, const TenorSettings &settings, const QString &query,
                              QObject *context, std::function<void(const TenorFetchResult &)> done)
{
    if (!settings.allowsSearch()) {
        // Without a key the service would only refuse: nobody is asked, neither the public host nor another.
        QTimer::singleShot(0, context, [done = std::move(done)] {
            done({std::nullopt, TenorRequestError::noApiKey,
                  QStringLiteral("GIF search is off: no API key is set (host parameter kt_wp_tenor_api_key or "
                                 "WP_TENOR_API_KEY), so no request was sent")});
        });
        return nullptr;
    }
    const std::optional<QUrl> url = tenorSearchUrl(settings, query);
    if (!url) {
        // Fails at once, but still later, like every other outcome.
        QTimer::singleShot(0, context, [done = std::move(done)] {
            done({std::nullopt, TenorRequestError::badURL, QStringLiteral("the GIF host setting makes no address")});
        });
        return nullptr;
    }
    QNetworkRequest request(*url);
    NetworkTrust::apply(request);
    QNetworkReply *reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, apiKey = settings.apiKey, done = std::move(done)] {
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid()) {
            done({std::nullopt, TenorRequestError::network, reply->errorString()});
            return;
        }
        if (status.toInt() < 200 || status.toInt() > 299) {
            done({std::nullopt, TenorRequestError::badServerResponse, tenorErrorDetail(status.toInt(), reply->read(kMaxErrorBodyBytes), apiKey)});
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            done({std::nullopt, TenorRequestError::network, reply->errorString()});
            return;
        }
        QString why;
        const auto page = TenorGIFSearchResult::fromJson(reply->readAll(), &why);
        if (!page) {
            done({std::nullopt, TenorRequestError::decoding, why});
            return;
        }
        done({page->results, TenorRequestError::network, {}});
    });
    return reply;
}

} // namespace wp
