#pragma once

#include "chat/tenor_gif.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

namespace wp {

/// The term of the default GIF list shown when the picker opens.
inline const QString kTenorDefaultSearchTerm = QStringLiteral("tournexa");

/// Where GIF searches go. Neither value lives in the source: a host parameter
/// (`setcustomParameters`) wins, then the environment; the host falls back to the public service.
///   host:    parameter "kt_wp_tenor_host",    environment WP_TENOR_HOST    ("name" or "name:port")
///   API key: parameter "kt_wp_tenor_api_key", environment WP_TENOR_API_KEY (no default)
/// Without a key no host is asked anything: GIF search is off.
struct TenorSettings {
    QString host;
    QString apiKey;

    static TenorSettings resolve(const QList<QVariantMap> &hostParameters);
    /// Whether a search may go out: only with a key.
    bool allowsSearch() const { return !apiKey.isEmpty(); }
};

inline const QString kTenorHostParameter = QStringLiteral("kt_wp_tenor_host");
inline const QString kTenorApiKeyParameter = QStringLiteral("kt_wp_tenor_api_key");

/// The search address: https, the configured host, "/v2/search" and the query items in the
/// service's order. Values are percent-encoded in full, so "&", "=", "+" and "#" in a query stay
/// part of it. Nothing when the host setting does not make an address.
std::optional<QUrl> tenorSearchUrl(const TenorSettings &settings, const QString &query);

/// Why a search produced no GIFs.
enum class TenorRequestError { badURL, badServerResponse, network, decoding, noApiKey };

struct TenorFetchResult {
    std::optional<QList<TenorGIF>> gifs; ///< set on success, in the service's order
    TenorRequestError error = TenorRequestError::network;
    QString detail; ///< for the log; never holds the address (it carries the key)
};

/// What a failed search's response says, for the log: "HTTP status <n>", then the service's
/// {"error":{"message","status"}} when the body has them, cut to a short single line with `apiKey`
/// masked, since a service may quote the request.
QString tenorErrorDetail(int httpStatus, const QByteArray &body, const QString &apiKey);

/// Issues one search with `manager` and calls `done` once, later, on the manager's thread —
/// unless `context` is destroyed first. Returns the reply; null, with no request made, when
/// `settings` hold no API key (`noApiKey`) or make no address (`badURL`).
QNetworkReply *fetchTenorGIFs(QNetworkAccessManager &manager, const TenorSettings &settings, const QString &query,
                              QObject *context, std::function<void(const TenorFetchResult &)> done);

} // namespace wp
