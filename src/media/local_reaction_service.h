#pragma once

#include "platform/local_https_service.h"

#include <QByteArray>
#include <QObject>
#include <QString>

namespace wp {

/// Serves the bundled reaction animations on this machine, so the demo needs no outside service.
///
/// HTTPS on 127.0.0.1 at a port the system chooses, with a certificate generated at start.
/// GET "/reactions/Reaction<n>.json" (n = 1 … kReactionCount) answers the animation; anything else 404.
///
/// Use:
/// \code
///   LocalReactionService reactions;
///   if (!reactions.start()) qWarning() << reactions.errorString();
///   NetworkTrust::addTrustedCertificate(reactions.certificate());
///   // the configuration's "reactionsbaseurl": reactions.baseUrl(), "reactionsCount": kReactionCount
/// \endcode
class LocalReactionService : public LocalHttpsService
{
    Q_OBJECT

public:
    static constexpr int kReactionCount = 6;

    explicit LocalReactionService(QObject *parent = nullptr);

    /// "https://127.0.0.1:<port>/reactions/": what the configuration's "reactionsbaseurl" holds.
    QString baseUrl() const;

    /// The bundled bytes of "Reaction<n>.json"; empty for any other name.
    static QByteArray reactionFile(const QString &name);

protected:
    HttpResponse handle(const HttpRequest &request) override;
};

} // namespace wp
