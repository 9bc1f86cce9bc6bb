/*
 * Reads HTTP/1.0 and 1.1 requests from pieces of any size and refuses what breaks its syntax or
 * limits. `feed()` drives one state machine: idle skips blank lines, head gathers bytes up to the
 * empty line, `parseHead()` checks them and picks the body's framing, and body runs by length or
 * by chunks. The head and `takeLine()` share `m_buffer`, so each stage must leave it empty for the
 * next. Once complete or failed, `feed()` uses no more bytes until `takeRequest()` returns the
 * parser to idle.
 */
#include "http_request_parser.h"

#include <algorithm>
#include <optional>

namespace wp {

namespace {

// A longer method is answered with 400 even when each of its characters is allowed.
constexpr qsizetype kMaxMethodLength = 32;
// Passed to `takeLine()` as the length without CRLF, so up to 258 bytes may be buffered for one
// such line.
constexpr qsizetype kMaxChunkSizeLine = 256; // hex digits and any extensions
constexpr int kMaxLengthDigits = 18;         // fits in qint64 with room

// The ranges are spelled out so that the answer does not depend on the locale and bytes from 0x80
// up never pass.
bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    // `all_of` is true for an empty range, hence the separate check: an empty name or method is no
    // token.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Bytes that never belong in a request head: controls other than tab, CR and LF.
bool isForbiddenInHead(char c)
{
    // Where `char` is signed, bytes from 0x80 up are negative and would count as below 0x20; the
    // cast lets them through as ordinary text.
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7f;
}

// Only narrows the view, without copying, so the result is valid just as long as the bytes behind
// `text`.
QByteArrayView trimmedBlanks(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Returns -1 for anything but a hex digit; the chunk size check relies on that before it adds up
// the digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Cuts at the first '?': for "/a?b=1?c" the path is "/a" and the query "b=1?c". Nothing is
// percent-decoded.
QByteArray HttpRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray HttpRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

// The first match in the order received wins when a name is repeated. A missing header and one
// with an empty value both come back empty.
QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (equalsIgnoringCase(key, name))
            return value;
    }
    return {};
}

// Drops the partial request and buffer, then hands `consumed` back unchanged so that `feed()` can
// fail and return in one statement. Callers that return a bool ignore the result.
qsizetype HttpRequestParser::fail(int status, const QString &why, qsizetype consumed)
{
    m_state = State::failed;
    m_errorStatus = status;
    m_error = why;
    m_buffer.clear();
    m_request = {};
    return consumed;
}

HttpRequest HttpRequestParser::takeRequest()
{
    HttpRequest out = std::move(m_request);
    // Moving leaves the members in an unspecified state; a fresh request keeps old headers or body
    // out of the next one.
    m_request = {};
    m_state = State::idle;
    m_mode = BodyMode::none;
    m_buffer.clear();
    m_trailerBytes = 0;
    m_trailerCount = 0;
    m_remaining = 0;
    m_expectContinue = false;
    return out;
}

// Collects one CRLF-terminated line into m_buffer. Returns true with `complete` set when the line is
// there (without its CRLF), true with `complete` unset when more bytes are needed, false when the
// line breaks the rules (then the parser has failed).
bool HttpRequestParser::takeLine(QByteArrayView data, qsizetype &used, QByteArray &line, qsizetype maxLength,
                                 bool &complete, int tooLongStatus)
{
    complete = false;
    const QByteArrayView rest = data.sliced(used);
    const qsizetype newline = rest.indexOf('\n');
    const QByteArrayView piece = newline < 0 ? rest : rest.first(newline + 1);
    // Checked before appending, so an endless line cannot grow the buffer past the limit. The 2 is
    // room for the CRLF, which `maxLength` does not count.
    if (m_buffer.size() + piece.size() > maxLength + 2) {
        fail(tooLongStatus, QStringLiteral("line too long"), used);
        return false;
    }
    m_buffer.append(piece);
    used += piece.size();
    if (newline < 0)
        return true;
    // Looks in the buffer rather than in `piece`, because the CR may have come with an earlier
    // call: "1a\r" and then "\n" still make the line "1a".
    if (m_buffer.size() < 2 || m_buffer.at(m_buffer.size() - 2) != '\r') {
        fail(400, QStringLiteral("line not ended by CRLF"), used);
        return false;
    }
    m_buffer.chop(2);
    line = std::move(m_buffer);
    m_buffer.clear();
    complete = true;
    return true;
}

bool HttpRequestParser::parseHead(QByteArrayView head)
{
    QList<QByteArrayView> lines;
    for (qsizetype start = 0;;) {
        const qsizetype end = head.indexOf("\r\n", start);
        // `feed()` has cut off the final CRLFs, so the last line has no terminator: `end` is -1
        // there and the rest of the head is taken.
        lines.append(head.sliced(start, (end < 0 ? head.size() : end) - start));
        if (end < 0)
            break;
        start = end + 2;
    }
    for (QByteArrayView line : lines) {
        // Proper pairs went with the split, so a CR or LF still here stood alone. "A: 1\nB: 2"
        // would be one header to this parser and two to a more lenient reader.
        if (line.contains('\r') || line.contains('\n')) {
            fail(400, QStringLiteral("bare CR or LF in the head"), 0);
            return false;
        }
    }

    // Request line: method SP target SP version, nothing else.
    const QByteArrayView requestLine = lines.first();
    const qsizetype firstSpace = requestLine.indexOf(' ');
    const qsizetype lastSpace = requestLine.lastIndexOf(' ');
    // Refuses a line with no space, a leading one or just one. For "GET /a HTTP/1.1" the spaces
    // are at 3 and 6, so the target is the 2 bytes from 4.
    if (firstSpace <= 0 || lastSpace == firstSpace) {
        fail(400, QStringLiteral("malformed request line"), 0);
        return false;
    }
    const QByteArrayView method = requestLine.first(firstSpace);
    const QByteArrayView target = requestLine.sliced(firstSpace + 1, lastSpace - firstSpace - 1);
    const QByteArrayView version = requestLine.sliced(lastSpace + 1);
    if (!isToken(method) || method.size() > kMaxMethodLength) {
        fail(400, QStringLiteral("malformed method"), 0);
        return false;
    }
    // Surplus spaces in the request line end up inside the target and are refused here. So are
    // targets not starting with a slash, such as "*" or a full URL.
    if (!target.startsWith('/') || std::any_of(target.begin(), target.end(), [](char c) {
            return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f;
        })) {
        fail(400, QStringLiteral("malformed target"), 0);
        return false;
    }
    const bool http11 = version == "HTTP/1.1";
    if (!http11 && version != "HTTP/1.0") {
        // Tells a well-formed but unsupported version from garbage: "HTTP/2.0" gets 505, "HTTP/2"
        // gets 400.
        const bool looksLikeHttp = version.size() == 8 && version.startsWith("HTTP/") && version.at(6) == '.';
        fail(looksLikeHttp ? 505 : 400, QStringLiteral("unsupported version"), 0);
        return false;
    }
    m_request.method = method.toByteArray();
    m_request.target = target.toByteArray();

    // The first line is the request line and does not count as a header.
    if (lines.size() - 1 > m_limits.maxHeaderCount) {
        fail(431, QStringLiteral("too many header lines"), 0);
        return false;
    }
    std::optional<quint64> contentLength;
    int lengthHeaders = 0;
    int encodingHeaders = 0;
    bool chunked = false;
    bool closeAsked = false;
    bool keepAliveAsked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines.at(i);
        const qsizetype colon = line.indexOf(':');
        // No folded lines, no blank before the colon, a token for a name.
        if (colon <= 0 || !isToken(line.first(colon))) {
            fail(400, QStringLiteral("malformed header line"), 0);
            return false;
        }
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = trimmedBlanks(line.sliced(colon + 1));
        m_request.headers.append({name.toByteArray(), value.toByteArray()});
        if (equalsIgnoringCase(name, "content-length")) {
            ++lengthHeaders;
            // Digits only, so signs, blanks inside and lists are refused; with at most 18 of them
            // the conversion below cannot overflow.
            if (value.isEmpty() || value.size() > kMaxLengthDigits
                || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                fail(400, QStringLiteral("malformed Content-Length"), 0);
                return false;
            }
            contentLength = value.toULongLong();
        } else if (equalsIgnoringCase(name, "transfer-encoding")) {
            ++encodingHeaders;
            // Only the single coding "chunked" is decoded; a list such as "gzip, chunked" gets
            // 501.
            if (!equalsIgnoringCase(value, "chunked")) {
                fail(501, QStringLiteral("unsupported Transfer-Encoding"), 0);
                return false;
            }
            chunked = true;
        } else if (equalsIgnoringCase(name, "connection")) {
            for (QByteArrayView option : value.toByteArray().split(',')) {
                option = trimmedBlanks(option);
                // The flags only ever turn on, so options add up over several Connection headers.
                closeAsked = closeAsked || equalsIgnoringCase(option, "close");
                keepAliveAsked = keepAliveAsked || equalsIgnoringCase(option, "keep-alive");
            }
        } else if (equalsIgnoringCase(name, "expect")) {
            m_expectContinue = equalsIgnoringCase(value, "100-continue");
        }
    }
    // One framing, said once: anything else lets two readers see different requests.
    if (lengthHeaders > 1 || encodingHeaders > 1 || (lengthHeaders && encodingHeaders) || (chunked && !http11)) {
        // Two Content-Length headers are refused even when they agree, and so is chunked coding on
        // HTTP/1.0.
        fail(400, QStringLiteral("ambiguous body framing"), 0);
        return false;
    }
    // Must come before the `reserve()` below, which would otherwise allocate whatever size the
    // sender claims.
    if (contentLength && *contentLength > quint64(m_limits.maxBodyBytes)) {
        fail(413, QStringLiteral("body larger than %1 bytes").arg(m_limits.maxBodyBytes), 0);
        return false;
    }
    // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless asked to stay; "close" wins
    // when both options are given.
    m_request.keepAlive = !closeAsked && (http11 || keepAliveAsked);
    if (chunked) {
        m_mode = BodyMode::chunkSize;
        m_state = State::body;
    } else if (contentLength.value_or(0) > 0) {
        m_mode = BodyMode::length;
        m_remaining = *contentLength;
        m_request.body.reserve(qsizetype(m_remaining));
        m_state = State::body;
    } else {
        m_state = State::complete;
    }
    // Without a body there is nothing for the sender to hold back, so the expectation is dropped.
    if (m_state != State::body)
        m_expectContinue = false;
    return true;
}

// Returns how many bytes were used, which is fewer than given when a request completes or fails
// midway. With two requests in one piece, the caller takes the first and then feeds the remainder
// again.
qsizetype HttpRequestParser::feed(QByteArrayView data)
{
    qsizetype used = 0;
    while (used < data.size()) {
        switch (m_state) {
        case State::complete:
        case State::failed:
            return used;

        case State::idle:
            // Blank lines before a request are tolerated (and cost nothing).
            if (data[used] == '\r' || data[used] == '\n') {
                ++used;
                break;
            }
            // The byte is not used up here; the next turn of the loop reads it again as the first
            // of the head.
            m_state = State::head;
            m_buffer.clear();
            break;

        case State::head: {
            // Stays above zero while in this state, since a full buffer without the empty line
            // fails below; the loop therefore always advances.
            const qsizetype room = m_limits.maxHeadBytes - m_buffer.size();
            const QByteArrayView piece = data.sliced(used, std::min(data.size() - used, room));
            // Steps back 3 bytes because the four-byte terminator may be split between calls,
            // without searching the whole buffer again each time.
            const qsizetype searchFrom = std::max<qsizetype>(0, m_buffer.size() - 3);
            m_buffer.append(piece);
            const qsizetype end = m_buffer.indexOf("\r\n\r\n", searchFrom);
            const qsizetype headBytes = end < 0 ? m_buffer.size() : end + 4;
            // With 10 bytes buffered, a piece of 20 and the terminator at 18, the head is 22 bytes
            // long, so 12 of the piece are taken and 8 left.
            const qsizetype taken = piece.size() - (m_buffer.size() - headBytes); // the rest is body
            // Checks only the bytes that belong to the head, as a body following in the same piece
            // may hold any value.
            if (std::any_of(piece.begin(), piece.begin() + taken, isForbiddenInHead))
                return fail(400, QStringLiteral("control character in the head"), used);
            used += taken;
            if (end < 0) {
                if (m_buffer.size() >= m_limits.maxHeadBytes)
                    return fail(431, QStringLiteral("head larger than %1 bytes").arg(m_limits.maxHeadBytes), used);
                break;
            }
            // `parseHead()` works on views into this copy, so it has to outlive the call. The
            // shared buffer is emptied first because chunk lines are collected in it next.
            const QByteArray head = m_buffer.left(end);
            m_buffer.clear();
            if (!parseHead(head))
                return used;
            break;
        }

        case State::body:
            switch (m_mode) {
            case BodyMode::none:
                m_state = State::complete;
                break;
            case BodyMode::length:
            case BodyMode::chunkData: {
                // Never goes beyond the body or chunk, so what follows it stays in `data` for the
                // next state or request.
                const qsizetype take = qsizetype(std::min<quint64>(m_remaining, quint64(data.size() - used)));
                m_request.body.append(data.sliced(used, take));
                used += take;
                m_remaining -= quint64(take);
                if (m_remaining == 0) {
                    if (m_mode == BodyMode::length)
                        m_state = State::complete;
                    else
                        m_mode = BodyMode::chunkDataEnd;
                }
                break;
            }
            case BodyMode::chunkDataEnd: {
                QByteArray line;
                bool complete = false;
                // A limit of 0 leaves room for the CRLF alone, so a chunk longer than its stated
                // size fails here.
                if (!takeLine(data, used, line, 0, complete))
                    return used;
                if (complete) {
                    if (!line.isEmpty())
                        return fail(400, QStringLiteral("chunk not followed by CRLF"), used);
                    m_mode = BodyMode::chunkSize;
                }
                break;
            }
            case BodyMode::chunkSize: {
                QByteArray line;
                bool complete = false;
                if (!takeLine(data, used, line, kMaxChunkSizeLine, complete))
                    return used;
                if (!complete)
                    break;
                const qsizetype semicolon = line.indexOf(';');
                const QByteArray digits = semicolon < 0 ? line : line.left(semicolon);
                // Extensions after the semicolon are ignored. 16 hex digits are exactly 64 bits,
                // so the sum below cannot overflow: "1a" gives 1 * 16 + 10 = 26.
                if (digits.isEmpty() || digits.size() > 16
                    || !std::all_of(digits.begin(), digits.end(), [](char c) { return hexValue(c) >= 0; }))
                    return fail(400, QStringLiteral("malformed chunk size"), used);
                quint64 size = 0;
                for (char c : digits)
                    size = size * 16 + quint64(hexValue(c));
                // Compares with the room left instead of adding to the body's size, which could
                // wrap for a huge chunk. The body never exceeds the limit, so the difference is
                // not negative.
                if (size > quint64(m_limits.maxBodyBytes - m_request.body.size()))
                    return fail(413, QStringLiteral("body larger than %1 bytes").arg(m_limits.maxBodyBytes), used);
                if (size == 0) {
                    m_mode = BodyMode::trailers;
                } else {
                    m_remaining = size;
                    m_mode = BodyMode::chunkData;
                }
                break;
            }
            case BodyMode::trailers: {
                QByteArray line;
                bool complete = false;
                // A trailer line too long for the head's room is refused as too large, however its bytes
                // arrive (all at once or a few at a time).
                const qsizetype room = std::max<qsizetype>(0, m_limits.maxHeadBytes - m_trailerBytes);
                // `takeLine()` allows for CRLF on top of `room`, so the closing empty line still
                // fits when the trailers have used up their whole allowance.
                if (!takeLine(data, used, line, room, complete, 431))
                    return used;
                if (!complete)
                    break;
                if (line.isEmpty()) {
                    m_state = State::complete;
                    break;
                }
                // Counts the CRLF as well, so a line that just fitted `room` can still exceed the
                // limit in the check below.
                m_trailerBytes += line.size() + 2;
                if (++m_trailerCount > m_limits.maxHeaderCount || m_trailerBytes > m_limits.maxHeadBytes)
                    return fail(431, QStringLiteral("trailers too large"), used);
                const qsizetype colon = line.indexOf(':');
                // `feed()` checks control characters only in the head state, so trailer lines need
                // their own check.
                if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))
                    || std::any_of(line.begin(), line.end(), isForbiddenInHead))
                    return fail(400, QStringLiteral("malformed trailer line"), used);
                break; // trailers are read and dropped
            }
            }
            break;
        }
    }
    // A request without a body completes with its head, even when it was the last byte given.
    if (m_state == State::body && m_mode == BodyMode::length && m_remaining == 0)
        m_state = State::complete;
    return used;
}

} // namespace wp
