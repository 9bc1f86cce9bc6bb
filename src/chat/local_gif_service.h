#pragma once

#include <QByteArray>
#include "platform/local_https_service.h"

#include <QCache>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QSize>
#include <QSslCertificate>
#include <QString>

class QUrlQuery;

namespace wp {

/// Encodes frames of palette indices (one byte per pixel, row by row) as a GIF89a that loops for
/// ever, each frame shown for `delayCentiseconds`. The palette holds 1 to 256 colours. Returns
/// nothing (an empty array) when a frame does not match `size` or uses an index beyond the palette.
QByteArray encodeAnimatedGif(QSize size, const QList<QRgb> &palette, const QList<QByteArray> &frames,
                             int delayCentiseconds);

/// A GIF search service on this machine, answering like the public one, so the demo needs no
/// outside service.
///
/// It listens over HTTPS on 127.0.0.1 at a port chosen by the system, with a certificate generated at
/// start. GET "/v2/search?q=…&key=…&limit=…" answers a page of up to 12 GIFs in the service's JSON
/// ("results" → "id", "created", "media_formats" → "tinygif"/"nanogif" → "url", "size", "dims");
/// the GIFs follow from the query text, so every search shows its own set. A missing or wrong key
/// gets 401. The addresses point back here: "/gifs/<id>-tiny.gif" (96 × 96) and
/// "/gifs/<id>-nano.gif" (48 × 48), small looping animations drawn on request.
///
/// Use:
/// \code
///   LocalGifService gifs;
///   if (!gifs.start()) qWarning() << gifs.errorString();
///   NetworkTrust::addTrustedCertificate(gifs.certificate());
///   viewModel.setcustomParameters({{kTenorHostParameter, gifs.hostText()}, {kTenorApiKeyParameter, gifs.apiKey()}});
/// \endcode
class LocalGifService : public LocalHttpsService
{
    Q_OBJECT

public:
    static constexpr int kPageSize = 12;
    static constexpr int kTinySide = 96;
    static constexpr int kNanoSide = 48;
    static constexpr int kFrameCount = 8;

    explicit LocalGifService(QObject *parent = nullptr);
    ~LocalGifService() override;

    /// The key searches must carry; random for each service.
    QString apiKey() const { return m_apiKey; }

    /// The bytes served for "<id>-tiny.gif" or "<id>-nano.gif"; empty for any other name.
    QByteArray gifFile(const QString &name);

private:
    HttpResponse handle(const HttpRequest &request) override;
    HttpResponse handleSearch(const QUrlQuery &query);
    HttpResponse handleGif(const QString &name);

    QString m_apiKey;
    QCache<QString, QByteArray> m_files;
};

} // namespace wp
