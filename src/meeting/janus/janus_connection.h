#pragma once

#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <functional>
#include <optional>

namespace wp {

/// One session with the media server over its WebSocket API ("janus-protocol"): creates the session,
/// attaches plugin handles, sends requests as transactions and keeps the session alive and watched.
///
/// A request's reply is the server's final answer to its transaction: "success", "event" or "error"
/// (an "ack" is only a receipt and is waited past). A request left unanswered for `kReplyTimeoutMs`,
/// or still open when the connection ends, is answered with an "error" made here (code 0). Events that
/// answer no transaction (a plugin's own events, "webrtcup", "media", "hangup", "detached", …) arrive
/// through `handleEvent()`. Everything happens on the thread the object lives on.
class JanusConnection : public QObject
{
    Q_OBJECT

public:
    /// Gets the final answer to a request: the server's, or an "error" made here.
    using Reply = std::function<void(const QJsonObject &reply)>;
    /// A request unanswered this long is answered with an error made here.
    static constexpr int kReplyTimeoutMs = 10'000;
    /// Silent this long, the connection sends a keepalive (the server acknowledges each).
    static constexpr int kHeartbeatMs = 1'000;
    /// Nothing heard from the server this long: the connection counts as dropped, even though no
    /// reset came (a link that went dark drops packets silently), so the loss shows within seconds.
    static constexpr int kSilenceLimitMs = 2'500;
    /// A reconnection not made (connected and the session claimed back) within this time is given up
    /// and tried again.
    static constexpr int kConnectTimeoutMs = 2'000;
    /// The longest the connection waits, after close(), for the server to answer the session's end.
    static constexpr int kSessionEndMs = 1'000;

    /// Not connected: open() connects.
    explicit JanusConnection(QObject *parent = nullptr);
    ~JanusConnection() override;

    /// Makes the connections a meeting client uses; the default makes these, a harness makes stand-ins.
    using Factory = std::function<JanusConnection *(QObject *parent)>;

    /// Connects to `url` (ws:// or wss://) and creates a session: `opened()` or `closed(why)` follows.
    void open(const QUrl &url);
    /// Destroys the session and closes the connection; pending replies get an error. No `closed()`.
    /// The connection itself closes once the server has answered the session's end (or after
    /// `kSessionEndMs`): closed at once, the server could see it go before reading the request.
    void close();
    /// `close()`, and this object deletes itself once the connection is closed.
    void finish();

    /// How long a lost connection is tried again before the session counts as lost (zero, the default:
    /// never). A connection is lost when it closes or when nothing has been heard over it for
    /// `kSilenceLimitMs` (a keepalive goes out whenever it has been quiet for `kHeartbeatMs`). Meanwhile
    /// `interrupted()` has been emitted; the connection is reopened with growing
    /// pauses (200 ms doubling to 2 s), the session claimed back from the server (which keeps it for a
    /// while when configured with `reclaim_session_timeout`), what was sent meanwhile goes out in order,
    /// and `resumed()` follows. Past the limit, or when the server no longer has the session, `closed()`.
    void setReconnectLimit(std::chrono::milliseconds limit) { m_reconnectLimit = limit; }
    /// A lost connection is being reopened (between interrupted() and resumed() or closed()).
    bool isReconnecting() const { return m_reconnecting; }
    /// With a reconnect limit: drops the connection as lost and reopens it at once, without waiting for
    /// its silence limit or the pause before the next attempt (this machine's address changed: the old
    /// connection cannot be answered any more, a new one can). Nothing without a session.
    void reconnectNow(const QString &why);
    /// The local address the connection goes out from; null while not connected.
    virtual QHostAddress localAddress() const;
    /// A session exists (between opened() and the session's end).
    bool isOpen() const { return m_sessionId != 0; }

    /// Attaches a handle of `plugin`; `done` gets the handle (0 with a reason on failure).
    void attach(const QString &plugin, std::function<void(qint64 handle, const QString &error)> done);
    /// Detaches `handle` from the session; nothing while no session is open.
    void detach(qint64 handle);
    /// A plugin request, with an optional session description (`jsep`, empty for none).
    void message(qint64 handle, const QJsonObject &body, const QJsonObject &jsep, Reply reply = {});
    /// A local candidate for `handle`; an empty `candidate` says gathering is complete.
    void trickle(qint64 handle, int mLineIndex, const QString &candidate);

    /// The plugin's answer inside a reply or event ("plugindata"."data"), empty when there is none.
    static QJsonObject pluginData(const QJsonObject &message);
    /// The error code of a reply: the server's ("error"."code") or the plugin's ("error_code"); 0 when none.
    static int errorCode(const QJsonObject &message);
    /// The reason of an error reply: the server's ("error"."reason") or the plugin's ("error"); empty when none.
    static QString errorText(const QJsonObject &message);

    /// A session description ("jsep") of the expected type ("offer" or "answer") from a reply or event,
    /// or nothing when there is none or it is not a usable one (not an object, another type, a
    /// description that is empty, not text, does not start as one does, or is larger than 64 KiB).
    struct Description {
        /// "offer" or "answer".
        QString type;
        /// The description itself.
        QString sdp;
    };
    /// See Description.
    static std::optional<Description> sessionDescription(const QJsonObject &message, const QString &expectedType);

protected:
    /// The transport under the session: a WebSocket here. A stand-in overrides these three and
    /// reports through `transportConnected()`, `transportClosed()` and `received()`.
    ///@{
    virtual void openTransport(const QUrl &url);
    virtual void sendText(const QString &text);
    virtual void closeTransport();
    ///@}
    /// Drops the transport at once, without a closing handshake (a stand-in need not report it).
    virtual void abortTransport();
    /// The transport's reports: connected, closed (with the reason) and one text received from the server.
    ///@{
    void transportConnected();
    void transportClosed(const QString &why);
    void received(const QString &text);
    ///@}

signals:
    /// The session is created: requests may go out.
    void opened();
    /// The connection or the session ended without `close()`: the server went away or dropped it.
    void closed(const QString &why);
    /// The connection dropped and is being reopened (with a reconnect limit only).
    void interrupted(const QString &why);
    /// The session was claimed back over a new connection.
    void resumed();
    /// A message that answers no transaction, for `handle` (0 for the session itself).
    void handleEvent(qint64 handle, const QJsonObject &message);

private:
    void sendRequest(QJsonObject request, Reply reply);
    /// `reply` gets the answer to `transaction`, or an error made here after `kReplyTimeoutMs`.
    void expectReply(const QString &transaction, Reply reply);
    void fail(const QString &why);
    void transportDone();
    void retryLater();
    /// A reconnection's attempt under way is dropped (its claim forgotten, its transport aborted).
    void dropAttempt();
    void claimSession();
    void failPending(const QString &why);
    void heartbeat();

    QWebSocket m_socket;
    QTimer m_heartbeat;
    QElapsedTimer m_heard;   ///< since the server was last heard
    bool m_keepaliveOut = false; ///< a keepalive went out since then
    QTimer m_connectDeadline;
    QString m_claimTransaction; ///< the claim of a reconnection, while unanswered
    qint64 m_sessionId = 0;
    bool m_closing = false;
    bool m_transportDone = false;
    bool m_deleteWhenDone = false;
    bool m_destroying = false;
    QString m_endTransaction; ///< the session's "destroy", whose answer lets the connection close
    QUrl m_url;
    std::chrono::milliseconds m_reconnectLimit{0};
    bool m_reconnecting = false;
    QElapsedTimer m_interruptedFor;
    QTimer m_retry;
    int m_retryDelayMs = 0;
    QStringList m_queued; ///< sent while reconnecting, in order
    quint64 m_nextTransaction = 1;
    struct Pending {
        Reply reply;
        QTimer *timer = nullptr;
    };
    QHash<QString, Pending> m_pending;
};

} // namespace wp
