#include "local_reaction_service.h"

#include "platform/log.h"

#include <QFile>
#include <QUrl>
#include <QRegularExpression>

namespace wp {

namespace {
const QString kArea = QStringLiteral("ReactionService");
}

LocalReactionService::LocalReactionService(QObject *parent) : LocalHttpsService(kArea, parent)
{
}

HttpResponse LocalReactionService::handle(const HttpRequest &request)
{
    const QByteArray path = request.path();
    if (!path.startsWith("/reactions/") || path.count('/') != 2)
        return HttpResponse::withStatus(404);
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::withStatus(405);
    const QByteArray bytes = reactionFile(QUrl::fromPercentEncoding(path.mid(11)));
    if (bytes.isEmpty()) {
        logLine(kArea, QStringLiteral("Reaction request refused (404): no such file"));
        return HttpResponse::withStatus(404);
    }
    return {200, QByteArrayLiteral("application/json"), bytes};
}

QString LocalReactionService::baseUrl() const
{
    return QStringLiteral("https://") + hostText() + QStringLiteral("/reactions/");
}

QByteArray LocalReactionService::reactionFile(const QString &name)
{
    // Only the bundled names: a request never chooses a path of its own in the resources.
    static const QRegularExpression pattern(QStringLiteral("^Reaction([1-9][0-9]*)\\.json$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch() || match.captured(1).toInt() > kReactionCount)
        return {};
    QFile file(QStringLiteral(":/wp/reactions/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace wp
