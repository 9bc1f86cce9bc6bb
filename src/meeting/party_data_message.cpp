#include "party_data_message.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wp {

namespace {

const QString kKind = QStringLiteral("kind");

QString kindName(PartyDataMessage::Kind kind)
{
    switch (kind) {
    case PartyDataMessage::Kind::text: return QStringLiteral("text");
    case PartyDataMessage::Kind::attachment: return QStringLiteral("attachment");
    case PartyDataMessage::Kind::reaction: return QStringLiteral("reaction");
    case PartyDataMessage::Kind::state: return QStringLiteral("state");
    case PartyDataMessage::Kind::probe: return QStringLiteral("probe");
    }
    return {};
}

// A text field that must be there, be text and fit `limit` (empty allowed only when `allowEmpty`).
bool readText(const QJsonObject &object, const QString &key, qsizetype limit, bool allowEmpty, QString &out)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return false;
    out = value.toString();
    return out.size() <= limit && (allowEmpty || !out.isEmpty());
}

// Qt's JSON reader drops U+FEFF (a byte order mark, also the old zero-width no-break space) inside
// strings; it travels as U+2060, the word joiner that took over that meaning, so text arrives as shown.
QString travelling(QString text)
{
    return text.replace(QChar(0xFEFF), QChar(0x2060));
}

} // namespace

QByteArray PartyDataMessage::toJson() const
{
    QJsonObject object{{kKind, kindName(kind)}};
    switch (kind) {
    case Kind::text:
        object.insert(QStringLiteral("id"), travelling(id));
        object.insert(QStringLiteral("text"), travelling(text));
        break;
    case Kind::attachment:
        object.insert(QStringLiteral("id"), travelling(id));
        object.insert(QStringLiteral("text"), travelling(text));
        object.insert(QStringLiteral("fileId"), travelling(fileId));
        object.insert(QStringLiteral("fileName"), travelling(fileName));
        object.insert(QStringLiteral("fileSize"), travelling(fileSize));
        object.insert(QStringLiteral("fileUrl"), travelling(fileUrl));
        break;
    case Kind::reaction:
        object.insert(QStringLiteral("reaction"), travelling(reaction));
        break;
    case Kind::state:
        object.insert(QStringLiteral("audioMuted"), audioMuted);
        object.insert(QStringLiteral("videoMuted"), videoMuted);
        break;
    case Kind::probe:
        break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PartyDataMessage> PartyDataMessage::fromJson(const QByteArray &bytes)
{
    if (bytes.size() > kMaxEncodedBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString kind = object.value(kKind).toString();
    PartyDataMessage message;
    if (kind == QLatin1String("text")) {
        message.kind = Kind::text;
        if (!readText(object, QStringLiteral("id"), kMaxIdLength, false, message.id)
            || !readText(object, QStringLiteral("text"), kMaxTextLength, false, message.text))
            return std::nullopt;
    } else if (kind == QLatin1String("attachment")) {
        message.kind = Kind::attachment;
        if (!readText(object, QStringLiteral("id"), kMaxIdLength, false, message.id)
            || !readText(object, QStringLiteral("text"), kMaxTextLength, true, message.text)
            || !readText(object, QStringLiteral("fileId"), kMaxFieldLength, false, message.fileId)
            || !readText(object, QStringLiteral("fileName"), kMaxFieldLength, true, message.fileName)
            || !readText(object, QStringLiteral("fileSize"), kMaxFieldLength, true, message.fileSize)
            || !readText(object, QStringLiteral("fileUrl"), kMaxFieldLength, true, message.fileUrl))
            return std::nullopt;
    } else if (kind == QLatin1String("reaction")) {
        message.kind = Kind::reaction;
        if (!readText(object, QStringLiteral("reaction"), kMaxReactionLength, false, message.reaction))
            return std::nullopt;
    } else if (kind == QLatin1String("state")) {
        message.kind = Kind::state;
        const QJsonValue audio = object.value(QStringLiteral("audioMuted"));
        const QJsonValue video = object.value(QStringLiteral("videoMuted"));
        if (!audio.isBool() || !video.isBool())
            return std::nullopt;
        message.audioMuted = audio.toBool();
        message.videoMuted = video.toBool();
    } else if (kind == QLatin1String("probe")) {
        message.kind = Kind::probe;
    } else {
        return std::nullopt;
    }
    return message;
}

} // namespace wp
