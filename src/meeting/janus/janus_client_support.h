#pragma once

// What the networked meeting client's parts share: its names on the media server, its error codes,
// small readers of the server's messages. Private to the client's own files.

#include "platform/log.h"
#include "webrtc_peer.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace wp::janus_client {

inline const QString kArea = QStringLiteral("NetworkMeeting");
inline const QString kVideoRoom = QStringLiteral("janus.plugin.videoroom");
inline const QString kTextRoom = QStringLiteral("janus.plugin.textroom");
inline const QString kDefaultServerUrl = QStringLiteral("ws://127.0.0.1:8188/");
inline const QString kMainThreadName = QStringLiteral("Party chat");
inline constexpr qsizetype kMaxDisplayName = 100;
inline constexpr int kNotJoinedErrorCode = 409;
inline constexpr int kLeaveAnswerMs = 2000; ///< how long a leaving client waits for the room's answer
inline constexpr int kUnknownThreadErrorCode = 404;

// The video room plugin's error codes that a join can meet.
inline constexpr int kNoSuchRoom = 426;
inline constexpr int kTooManyPublishers = 432;
inline constexpr int kUnauthorized = 433;

inline void log(const QString &message)
{
    logLine(kArea, message);
}

inline QString text(const QJsonObject &object, const char *key)
{
    return object.value(QLatin1String(key)).toString();
}

// A participant id or display name from the server: text, bounded, without line breaks.
inline QString peerText(const QJsonValue &value, qsizetype limit)
{
    QString out = value.isString() ? value.toString() : QString();
    out.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    return out.left(limit);
}

inline QJsonObject jsep(const QString &type, const QString &sdp)
{
    return {{QStringLiteral("type"), type}, {QStringLiteral("sdp"), sdp}};
}

inline QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The server's candidate in a "trickle" message, to `peer` (if any); a malformed one is dropped.
inline void addRemoteCandidate(WebRtcPeer *peer, const QJsonObject &message)
{
    const QJsonObject candidate = message.value(QStringLiteral("candidate")).toObject();
    const int index = candidate.value(QStringLiteral("sdpMLineIndex")).toInt(-1);
    const QString line = text(candidate, "candidate");
    if (peer && index >= 0 && index < 16 && !line.isEmpty() && line.size() <= 1024)
        peer->addRemoteCandidate(index, line);
}

} // namespace wp::janus_client
