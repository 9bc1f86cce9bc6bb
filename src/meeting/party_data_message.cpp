#include "party_data_message.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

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

// A whole number that must be there, be a number (not a text or a Boolean) and lie in [min, max].
// Fractions are refused; max stays within what a double holds exactly.
bool readWhole(const QJsonObject &object, const QString &key, qint64 min, qint64 max, qint64 &out)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < double(min) || number > double(max))
        return false;
    out = qint64(number);
    return true;
}

bool readBool(const QJsonObject &object, const QString &key, bool &out)
{
    const QJsonValue value = object.value(key);
    if (!value.isBool())
        return false;
    out = value.toBool();
    return true;
}

// The JSON object of a message as it travels, or nothing.
std::optional<QJsonObject> travellingObject(const QByteArray &bytes)
{
    if (bytes.size() > PartyDataMessage::kMaxEncodedBytes)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

const QString kProgrammeId = QStringLiteral("programmeId");
const QString kPositionMs = QStringLiteral("positionMs");
const QString kPlaying = QStringLiteral("playing");
const QString kRate = QStringLiteral("rate");
const QString kAtMs = QStringLiteral("atMs");
const QString kParticipant = QStringLiteral("participant");
const QString kSequence = QStringLiteral("sequence");
const QString kProbeSentAtMs = QStringLiteral("probeSentAtMs");
const QString kProbeReceivedAtMs = QStringLiteral("probeReceivedAtMs");
const QString kAnswerSentAtMs = QStringLiteral("answerSentAtMs");

QString kindName(PartyPlaybackMessage::Kind kind)
{
    switch (kind) {
    case PartyPlaybackMessage::Kind::playback: return QStringLiteral("playback");
    case PartyPlaybackMessage::Kind::clockProbe: return QStringLiteral("clockProbe");
    case PartyPlaybackMessage::Kind::clockAnswer: return QStringLiteral("clockAnswer");
    }
    return {};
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
    const std::optional<QJsonObject> read = travellingObject(bytes);
    if (!read)
        return std::nullopt;
    const QJsonObject &object = *read;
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

QByteArray PartyPlaybackMessage::toJson() const
{
    QJsonObject object{{kKind, kindName(kind)}};
    switch (kind) {
    case Kind::playback:
        object.insert(kProgrammeId, travelling(programmeId));
        object.insert(kPositionMs, positionMs);
        object.insert(kPlaying, isPlaying);
        object.insert(kRate, rate);
        object.insert(kAtMs, atMs);
        object.insert(kParticipant, travelling(participantKey));
        object.insert(kSequence, sequence);
        break;
    case Kind::clockProbe:
        object.insert(kProbeSentAtMs, probeSentAtMs);
        break;
    case Kind::clockAnswer:
        object.insert(kParticipant, travelling(participantKey));
        object.insert(kProbeSentAtMs, probeSentAtMs);
        object.insert(kProbeReceivedAtMs, probeReceivedAtMs);
        object.insert(kAnswerSentAtMs, answerSentAtMs);
        break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<PartyPlaybackMessage> PartyPlaybackMessage::fromJson(const QByteArray &bytes)
{
    const std::optional<QJsonObject> read = travellingObject(bytes);
    if (!read)
        return std::nullopt;
    const QJsonObject &object = *read;
    const QString kind = object.value(kKind).toString();
    PartyPlaybackMessage message;
    if (kind == QLatin1String("playback")) {
        message.kind = Kind::playback;
        const QJsonValue rate = object.value(kRate);
        if (!readText(object, kProgrammeId, kMaxProgrammeIdLength, false, message.programmeId)
            || !readWhole(object, kPositionMs, 0, kMaxPositionMs, message.positionMs)
            || !readBool(object, kPlaying, message.isPlaying)
            || !rate.isDouble() || !std::isfinite(rate.toDouble())
            || rate.toDouble() < kMinRate || rate.toDouble() > kMaxRate
            || !readWhole(object, kAtMs, 0, kMaxWholeNumber, message.atMs)
            || !readText(object, kParticipant, kMaxIdLength, false, message.participantKey)
            || !readWhole(object, kSequence, 0, kMaxWholeNumber, message.sequence))
            return std::nullopt;
        message.rate = rate.toDouble();
    } else if (kind == QLatin1String("clockProbe")) {
        message.kind = Kind::clockProbe;
        if (!readWhole(object, kProbeSentAtMs, 0, kMaxWholeNumber, message.probeSentAtMs))
            return std::nullopt;
    } else if (kind == QLatin1String("clockAnswer")) {
        message.kind = Kind::clockAnswer;
        if (!readText(object, kParticipant, kMaxIdLength, false, message.participantKey)
            || !readWhole(object, kProbeSentAtMs, 0, kMaxWholeNumber, message.probeSentAtMs)
            || !readWhole(object, kProbeReceivedAtMs, 0, kMaxWholeNumber, message.probeReceivedAtMs)
            || !readWhole(object, kAnswerSentAtMs, 0, kMaxWholeNumber, message.answerSentAtMs)
            || message.answerSentAtMs < message.probeReceivedAtMs) // answered before it was asked
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    return message;
}

bool PartyHistoryHandoff::Entry::operator==(const Entry &other) const
{
    return from == other.from && name == other.name && date == other.date && message.toJson() == other.message.toJson();
}

namespace {
const QString kHandoff = QStringLiteral("handoff");
const QString kEntries = QStringLiteral("entries");

QJsonObject handoffEntry(const PartyHistoryHandoff::Entry &entry)
{
    return {{QStringLiteral("from"), entry.from},
            {QStringLiteral("name"), entry.name},
            {QStringLiteral("date"), entry.date.toUTC().toString(Qt::ISODateWithMs)},
            {QStringLiteral("message"), QJsonDocument::fromJson(entry.message.toJson()).object()}};
}
} // namespace

QByteArray PartyHistoryHandoff::toJson() const
{
    QJsonArray list;
    for (const Entry &entry : entries)
        list.append(handoffEntry(entry));
    return QJsonDocument(QJsonObject{{kKind, kHandoff}, {kEntries, list}}).toJson(QJsonDocument::Compact);
}

std::optional<PartyHistoryHandoff> PartyHistoryHandoff::fromJson(const QByteArray &bytes)
{
    const std::optional<QJsonObject> read = travellingObject(bytes);
    if (!read || read->value(kKind).toString() != kHandoff || !read->value(kEntries).isArray())
        return std::nullopt;
    const QJsonArray list = read->value(kEntries).toArray();
    if (list.size() > kMaxEntries)
        return std::nullopt;
    PartyHistoryHandoff handoff;
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        Entry entry;
        QString date;
        if (!value.isObject() || !readText(object, QStringLiteral("from"), PartyDataMessage::kMaxIdLength, false, entry.from)
            || !readText(object, QStringLiteral("name"), kMaxNameLength, true, entry.name)
            || !readText(object, QStringLiteral("date"), 64, false, date) || !object.value(QStringLiteral("message")).isObject())
            return std::nullopt;
        entry.date = QDateTime::fromString(date, Qt::ISODateWithMs);
        const auto message = PartyDataMessage::fromJson(
            QJsonDocument(object.value(QStringLiteral("message")).toObject()).toJson(QJsonDocument::Compact));
        if (!entry.date.isValid() || !message
            || (message->kind != PartyDataMessage::Kind::text && message->kind != PartyDataMessage::Kind::attachment))
            return std::nullopt;
        entry.message = *message;
        handoff.entries.append(entry);
    }
    return handoff;
}

QList<PartyHistoryHandoff> PartyHistoryHandoff::inPieces(const QList<Entry> &entries)
{
    QList<PartyHistoryHandoff> pieces;
    PartyHistoryHandoff piece;
    for (const Entry &entry : entries) {
        PartyHistoryHandoff grown = piece;
        grown.entries.append(entry);
        if (grown.entries.size() <= kMaxEntries && grown.toJson().size() <= PartyDataMessage::kMaxEncodedBytes) {
            piece = std::move(grown);
            continue;
        }
        if (!piece.entries.isEmpty())
            pieces.append(std::exchange(piece, {}));
        PartyHistoryHandoff alone;
        alone.entries.append(entry);
        if (alone.toJson().size() <= PartyDataMessage::kMaxEncodedBytes)
            piece = std::move(alone);
    }
    if (!piece.entries.isEmpty())
        pieces.append(piece);
    return pieces;
}

} // namespace wp
