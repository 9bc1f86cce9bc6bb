#include "local_reaction_service.h"

#include "platform/log.h"

#include <QFile>
#include <QHttpServerResponse>
#include <QRegularExpression>

namespace wp {

namespace {
const QString kArea = QStringLiteral("ReactionService");
}

LocalReactionService::LocalReactionService(QObject *parent) : LocalHttpsService(kArea, parent)
{
    server().route(QStringLiteral("/reactions/<arg>"), QHttpServerRequest::Method::Get, [this](const QString &name) {
        const QByteArray bytes = reactionFile(name);
        if (bytes.isEmpty()) {
            logLine(kArea, QStringLiteral("Reaction request refused (404): no such file"));
            emit requestHandled(404);
            return QHttpServerResponse(QHttpServerResponse::StatusCode::NotFound);
        }
        emit requestHandled(200);
        return QHttpServerResponse(QByteArrayLiteral("application/json"), bytes);
    });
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
