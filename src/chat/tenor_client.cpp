#include "tenor_client.h"

#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/network_trust.h"
#include "session/kt_watch_party_view_model.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QTimer>

#include <algorithm>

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

QString errorName(TenorRequestError error)
{
    switch (error) {
    case TenorRequestError::badURL:
        return QStringLiteral("bad URL");
    case TenorRequestError::badServerResponse:
        return QStringLiteral("bad server response");
    case TenorRequestError::network:
        return QStringLiteral("network error");
    case TenorRequestError::decoding:
        return QStringLiteral("undecodable response");
    }
    return {};
}

// Dismisses the on-screen keyboard: the focused field gives up its focus.
void hideKeyboard()
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    if (QObject *focused = QGuiApplication::focusObject(); focused && focused->property("focus").isValid())
        focused->setProperty("focus", false);
    QGuiApplication::inputMethod()->hide();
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

// View-model operations -------------------------------------------------------------------------

QNetworkAccessManager *KTWatchPartyViewModel::gifSearchNetwork()
{
    // A manager remembers a refused TLS connection, so a change of trust needs a fresh manager. Clearing the
    // old one's connection cache instead would silently drop the searches it is still carrying: the old
    // manager finishes them and then goes.
    QByteArray digest;
    for (const QSslCertificate &certificate : NetworkTrust::trustedCertificates())
        digest += certificate.digest(QCryptographicHash::Sha256);
    if (m_network && digest == m_gifSearchTrustDigest)
        return m_network;
    m_gifSearchTrustDigest = digest;
    if (QNetworkAccessManager *retired = m_network) {
        const auto pending = retired->findChildren<QNetworkReply *>();
        const auto retireWhenIdle = [retired] {
            const auto replies = retired->findChildren<QNetworkReply *>();
            if (std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); }))
                retired->deleteLater();
        };
        for (QNetworkReply *reply : pending)
            connect(reply, &QNetworkReply::finished, retired, retireWhenIdle, Qt::QueuedConnection);
        retireWhenIdle();
    }
    m_network = new QNetworkAccessManager(this);
    return m_network;
}

void KTWatchPartyViewModel::fetchTenorGIFs(const QString &query, std::function<void(const QList<TenorGIF> &)> onValue)
{
    const TenorSettings settings = TenorSettings::resolve(m_customParameters);
    QNetworkReply *reply = wp::fetchTenorGIFs(
        *gifSearchNetwork(), settings, query, this, [onValue = std::move(onValue)](const TenorFetchResult &result) {
            if (result.gifs) {
                onValue(*result.gifs);
                return;
            }
            logLine(QStringLiteral("Tenor"),
                    QStringLiteral("GIF request failed (%1): %2").arg(errorName(result.error), result.detail));
        });
    std::erase_if(m_cancellables, [](const QPointer<QObject> &p) { return p.isNull(); });
    if (reply)
        m_cancellables.push_back(reply);
}

void KTWatchPartyViewModel::getPartyGIFs()
{
    fetchTenorGIFs(kTenorDefaultSearchTerm, [this](const QList<TenorGIF> &gifs) {
        setTenorGIFs(gifs);
        setTenorGifsBackup(gifs);
    });
}

void KTWatchPartyViewModel::searchGIFs(const QString &query)
{
    hideKeyboard();
    setIsSearchingGIFs(true);
    // Every result is applied as it arrives: the last one to arrive wins.
    fetchTenorGIFs(query, [this](const QList<TenorGIF> &gifs) {
        setCurrentSearchedGifs(gifs);
        setIsSearchingGIFs(false);
    });
}

void KTWatchPartyViewModel::setCurrentSelectedGIF(const TenorGIF &gif, bool rearrangePosition)
{
    setCurrentlySelectedGIF(gif);
    if (!rearrangePosition)
        return;
    QList<TenorGIF> gifs = m_tenorGIFs;
    gifs.removeIf([&gif](const TenorGIF &other) { return other.id == gif.id; });
    gifs.prepend(gif);
    setTenorGIFs(gifs);
}

void KTWatchPartyViewModel::resetTenorGIFsData()
{
    setTenorGIFs(m_tenorGifsBackup);
}

} // namespace wp
