#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

namespace wp {

/// What one request may take of a local service. Every limit is enforced before the bytes beyond it
/// are kept, so a client cannot make the service hold more than these.
struct HttpLimits {
    qint64 maxBodyBytes = 64 * 1024;      ///< larger bodies get 413
    qsizetype maxHeadBytes = 16 * 1024;   ///< request line and header lines (and trailers); larger: 431
    int maxHeaderCount = 64;              ///< header lines (and trailers); more: 431
    int requestTimeoutMs = 10'000;        ///< TLS handshake or first byte → whole request received; else 408 and closed
    int idleTimeoutMs = 15'000;           ///< a kept-alive connection without a new request is closed after this
    int maxConnections = 64;              ///< open connections; beyond it the one waiting longest for a request is closed
};

/// One HTTP/1.x request as it arrived.
struct HttpRequest {
    QByteArray method;
    QByteArray target;                            ///< as on the request line: path and query
    QList<QPair<QByteArray, QByteArray>> headers; ///< names as sent, in order; values without surrounding blanks
    QByteArray body;                              ///< with any chunked framing removed
    bool keepAlive = true;
    QString peerAddress;                          ///< the client's address, filled in by the service

    QByteArray path() const;
    QByteArray query() const;
    /// The first header of that name (compared without case); empty when absent.
    QByteArray header(QByteArrayView name) const;
};

/// Reads requests from a byte stream strictly and within `HttpLimits`: origin-form targets,
/// HTTP/1.0 or 1.1, "Content-Length" as plain digits or "Transfer-Encoding: chunked" (not both),
/// no folded or malformed header lines. A violation stops the parser with the status to answer
/// (400, 413, 431, 501 or 505); the connection is then closed, so there is no resynchronising.
class HttpRequestParser
{
public:
    enum class State { idle, head, body, complete, failed };

    explicit HttpRequestParser(HttpLimits limits = {}) : m_limits(limits) {}

    /// Consumes bytes of `data` until a request is complete or the parser fails; returns how many
    /// were consumed (the rest belongs to the next request).
    qsizetype feed(QByteArrayView data);

    State state() const { return m_state; }
    /// Whether a byte of the current request has arrived (blank lines before a request excepted).
    bool inRequest() const { return m_state == State::head || m_state == State::body; }
    /// The head is complete, a body follows, and the client asked to be told to go on.
    bool expectsContinue() const { return m_state == State::body && m_expectContinue; }
    int errorStatus() const { return m_errorStatus; }
    const QString &error() const { return m_error; }

    /// The complete request; the parser then waits for the next one.
    HttpRequest takeRequest();

private:
    enum class BodyMode { none, length, chunkSize, chunkData, chunkDataEnd, trailers };

    qsizetype fail(int status, const QString &why, qsizetype consumed);
    bool parseHead(QByteArrayView head);
    bool takeLine(QByteArrayView data, qsizetype &used, QByteArray &line, qsizetype maxLength, bool &complete,
                  int tooLongStatus = 400);

    HttpLimits m_limits;
    State m_state = State::idle;
    BodyMode m_mode = BodyMode::none;
    QByteArray m_buffer; ///< the head, or a chunk-size or trailer line, as it accumulates
    qsizetype m_trailerBytes = 0;
    int m_trailerCount = 0;
    quint64 m_remaining = 0; ///< bytes of the body or of the current chunk still to come
    bool m_expectContinue = false;
    HttpRequest m_request;
    int m_errorStatus = 0;
    QString m_error;
};

} // namespace wp
