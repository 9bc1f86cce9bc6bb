#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <functional>

namespace wp {

/// The text room's requests over one data channel, and what comes back over it. Every request is
/// built here (the room, a transaction of its own) and, when it asks for a reply, gets exactly one: the
/// room's, or an error made here (`error_code` 0, see `isMadeHere()`) once the channel took nothing or
/// no answer came within `replyTimeout()`. What answers no request comes as `event()`. One per opening
/// of the room: when it goes, its replies and their time-outs go with it.
class JanusTextRoomChannel : public QObject
{
    Q_OBJECT

public:
    /// Hands one text to the channel; false when the channel takes nothing.
    using Send = std::function<bool(const QString &text)>;
    /// Gets the one reply to a request.
    using Reply = std::function<void(const QJsonObject &reply)>;
    /// replyTimeout() until set otherwise: as long as the signalling waits for its replies.
    static constexpr std::chrono::milliseconds kDefaultReplyTimeout{10'000};

    /// A channel to `room` whose texts go out through `send`.
    JanusTextRoomChannel(QString room, Send send, QObject *parent = nullptr);

    /// A request of `kind` ("join", "listparticipants", …) with `fields` besides the room and the
    /// transaction; `reply`, if given, gets its answer. False when the channel took nothing: `reply`
    /// then gets an error, once control returned to the event loop.
    bool request(const QString &kind, QJsonObject fields, Reply reply = {});
    /// A party message `text` ("message"), to whom `addressing` says ("to", "tos"; everyone when
    /// empty), acknowledged by the room only when a `reply` waits for it.
    bool message(const QString &text, QJsonObject addressing = {}, Reply reply = {});
    /// A text that came over the channel: the reply to a request, or an event. Unreadable text is
    /// dropped, and said so (a few lines however many).
    void receive(const QString &received);

    /// Every request still waiting is answered now with an error made here, saying `why` (the channel
    /// is given up).
    void giveUp(const QString &why);

    /// Whether `reply` is the room's success.
    static bool isSuccess(const QJsonObject &reply);
    /// Whether `reply` was made here: the room never answered, or the channel took nothing.
    static bool isMadeHere(const QJsonObject &reply);

    /// How long a request waits for its reply.
    std::chrono::milliseconds replyTimeout() const { return m_replyTimeout; }
    /// Changes replyTimeout() for the requests that follow.
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }
    /// Requests still waiting for their reply.
    qsizetype pendingReplies() const { return m_replies.size(); }

signals:
    /// The room said something that answers no request of this channel.
    void event(const QJsonObject &event);

private:
    /// The reply waiting for `transaction`, if any, gets `reply`.
    void answer(const QString &transaction, const QJsonObject &reply);

    QString m_room;
    Send m_send;
    std::chrono::milliseconds m_replyTimeout = kDefaultReplyTimeout;
    quint64 m_nextTransaction = 1;
    QHash<QString, Reply> m_replies;
};

} // namespace wp
