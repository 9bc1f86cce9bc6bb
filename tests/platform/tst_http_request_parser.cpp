/*
 * Feeds raw bytes to HttpRequestParser under small limits and checks the outcome: a finished
 * request, an HTTP error status or a wait for more. The helper parse() drives a fresh parser over
 * one input in pieces of a chosen size, and the big table runs each row with three sizes, since
 * the result must not depend on how the network cuts the bytes. Pipelining and 100-continue need
 * the parser between two steps, so those tests call feed() and takeRequest() themselves. The
 * expected results of the table rest on the numbers in smallLimits().
 */
#include "platform/http_request_parser.h"

#include <QtTest>

using namespace wp;

namespace {

// The table counts on these numbers: a body of 1024 bytes passes and 1025 fails, and a ninth
// header line is one too many.
HttpLimits smallLimits()
{
    HttpLimits limits;
    limits.maxBodyBytes = 1024;
    limits.maxHeadBytes = 512;
    limits.maxHeaderCount = 8;
    return limits;
}

// The status has three kinds of value: 0 for a complete request, -1 when the input ran out or the
// parser stopped taking it, and otherwise the parser's error status. `request` is filled only for
// 0.
struct Outcome {
    int status = 0; // 0: a complete request
    HttpRequest request;
    qsizetype consumed = 0;
};

// Feeds `input` in pieces of `step` bytes (all at once for 0) until the parser stops.
Outcome parse(const QByteArray &input, qsizetype step)
{
    HttpRequestParser parser(smallLimits());
    Outcome out;
    while (out.consumed < input.size()) {
        // The last piece may be shorter: 10 bytes with a step of 7 go in as 7 and then 3.
        const qsizetype size = step == 0 ? input.size() - out.consumed : std::min(step, input.size() - out.consumed);
        const qsizetype used = parser.feed(QByteArrayView(input).sliced(out.consumed, size));
        // Advances by what the parser took, not by what was offered, so bytes after the end of a
        // request are not counted.
        out.consumed += used;
        if (parser.state() == HttpRequestParser::State::failed) {
            out.status = parser.errorStatus();
            return out;
        }
        if (parser.state() == HttpRequestParser::State::complete) {
            out.request = parser.takeRequest();
            return out;
        }
        // A parser that neither finished nor failed but left bytes over would be offered the same
        // bytes again without end; this leaves the loop and reports -1.
        if (used < size)
            break;
    }
    out.status = -1; // incomplete
    return out;
}

// `headers` holds whole lines, each with its own CRLF; the CRLF added after them is the blank line
// that ends the head. A Host line is already there and counts towards the header limit.
QByteArray post(const QByteArray &headers, const QByteArray &body = {})
{
    return "POST /p?q=1 HTTP/1.1\r\nHost: h\r\n" + headers + "\r\n" + body;
}

} // namespace

class TestHttpRequestParser : public QObject
{
    Q_OBJECT

private slots:
    void requests_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("status"); // 0: accepted, -1: waits for more
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("GET") << QByteArray("GET /v2/search?q=a HTTP/1.1\r\nHost: h\r\n\r\n") << 0 << QByteArray();
        QTest::newRow("blank lines before") << QByteArray("\r\n\r\nGET / HTTP/1.1\r\n\r\n") << 0 << QByteArray();
        QTest::newRow("length body") << post("Content-Length: 5\r\n", "hello") << 0 << QByteArray("hello");
        // The size is given because the text starts with a NUL byte, where a plain C string would
        // end.
        QTest::newRow("body bytes of any value") << post("Content-Length: 3\r\n", QByteArray("\0\r\n", 3)) << 0
                                                 << QByteArray("\0\r\n", 3);
        QTest::newRow("chunked with extension and trailer")
            << post("Transfer-Encoding: chunked\r\n", "5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nT: v\r\n\r\n") << 0
            << QByteArray("hello world");
        QTest::newRow("body at the limit") << post("Content-Length: 1024\r\n", QByteArray(1024, 'b')) << 0
                                           << QByteArray(1024, 'b');
        // Five of ten bytes have come: this is no error, the parser just has to wait.
        QTest::newRow("body still coming") << post("Content-Length: 10\r\n", "12345") << -1 << QByteArray();

        QTest::newRow("negative length") << post("Content-Length: -1\r\n") << 400 << QByteArray();
        QTest::newRow("signed length") << post("Content-Length: +5\r\n", "hello") << 400 << QByteArray();
        QTest::newRow("hex length") << post("Content-Length: 0x5\r\n", "hello") << 400 << QByteArray();
        QTest::newRow("two numbers") << post("Content-Length: 5 5\r\n", "hello") << 400 << QByteArray();
        QTest::newRow("empty length") << post("Content-Length:\r\n") << 400 << QByteArray();
        // 10^18 would still fit in a signed 64-bit number, yet it is refused as malformed with 400
        // and not as too large with 413, unlike the 52428800 below.
        QTest::newRow("19-digit length") << post("Content-Length: 1000000000000000000\r\n") << 400 << QByteArray();
        // Refused even though both lines agree.
        QTest::newRow("two lengths") << post("Content-Length: 5\r\nContent-Length: 5\r\n", "hello") << 400 << QByteArray();
        // The two headers give two different answers to where the body ends, so the request is
        // refused and neither is preferred.
        QTest::newRow("length and chunked") << post("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n")
                                            << 400 << QByteArray();
        QTest::newRow("other transfer coding") << post("Transfer-Encoding: gzip, chunked\r\n") << 501 << QByteArray();
        QTest::newRow("chunked in HTTP/1.0")
            << QByteArray("POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("length above the limit") << post("Content-Length: 52428800\r\n") << 413 << QByteArray();
        // Sixteen digits just fit in 64 bits, so this is a valid number that is too large: 413.
        // Adding it to a running total could wrap around and look small. The 17 digits of the next
        // row no longer fit and count as malformed: 400.
        QTest::newRow("chunk size 2^64-1") << post("Transfer-Encoding: chunked\r\n", "ffffffffffffffff\r\n") << 413
                                           << QByteArray();
        QTest::newRow("chunk size of 17 digits") << post("Transfer-Encoding: chunked\r\n", "10000000000000000\r\n") << 400
                                                 << QByteArray();
        // Sizes are in hex: 0x200 is 512 and 0x201 is 513, together 1025, one over the limit. The
        // second chunk's data is not sent, so its size line alone must bring the refusal.
        QTest::newRow("chunks above the limit together")
            << post("Transfer-Encoding: chunked\r\n", "200\r\n" + QByteArray(512, 'a') + "\r\n201\r\n") << 413 << QByteArray();
        QTest::newRow("chunk size not hex") << post("Transfer-Encoding: chunked\r\n", "g\r\n") << 400 << QByteArray();
        // After the one announced byte, 'a', the parser must find CRLF but finds 'b'.
        QTest::newRow("chunk without CRLF after") << post("Transfer-Encoding: chunked\r\n", "1\r\nab\r\n") << 400
                                                  << QByteArray();
        // The 402 bytes stay under the head limit of 512, but a size line has to end sooner than
        // that. The parser must give up with 400 and not go on waiting for the CRLF.
        QTest::newRow("chunk size line without end") << post("Transfer-Encoding: chunked\r\n", "1;" + QByteArray(400, 'x'))
                                                     << 400 << QByteArray();
        QTest::newRow("head above the limit") << "GET / HTTP/1.1\r\nX: " + QByteArray(1024 * 1024, 'x') + "\r\n\r\n" << 431
                                              << QByteArray();
        // Eight lines and the Host line from post() make nine, one above the limit.
        QTest::newRow("too many header lines") << post(QByteArray("A: b\r\n").repeated(8)) << 431 << QByteArray();
        QTest::newRow("too many trailers")
            << post("Transfer-Encoding: chunked\r\n", "0\r\n" + QByteArray("T: v\r\n").repeated(9) + "\r\n") << 431 << QByteArray();
        // Trailers come after the head is done, so this shows that their length is bounded too.
        QTest::newRow("trailer line longer than a head")
            << post("Transfer-Encoding: chunked\r\n", "0\r\nT: " + QByteArray(4096, 'v') + "\r\n\r\n") << 431 << QByteArray();
        QTest::newRow("folded header") << post("A: b\r\n c\r\n") << 400 << QByteArray();
        QTest::newRow("blank before colon") << post("Content-Length : 5\r\n", "hello") << 400 << QByteArray();
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: h\r\n\r\n") << 400 << QByteArray();
        // The explicit size of 8 keeps the NUL and what follows it in the array.
        QTest::newRow("NUL in a header") << post(QByteArray("A: b\0c\r\n", 8)) << 400 << QByteArray();
        QTest::newRow("absolute target") << QByteArray("GET http://h/ HTTP/1.1\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("space in target") << QByteArray("GET /a b HTTP/1.1\r\n\r\n") << 400 << QByteArray();
        // A well-formed but unsupported version gets 505; the next row, which is not HTTP at all,
        // gets 400.
        QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505 << QByteArray();
        QTest::newRow("not HTTP") << QByteArray("GET / SPDY/1.1\r\n\r\n") << 400 << QByteArray();
        QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << 400 << QByteArray();
    }

    void requests()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, status);
        // Byte by byte must end the same way as all at once.
        for (qsizetype step : {qsizetype(0), qsizetype(1), qsizetype(7)}) {
            // A step of 7 lets cuts fall inside names, numbers and CRLF pairs, at other places
            // than single bytes do.
            const Outcome outcome = parse(input, step);
            QCOMPARE(outcome.status, status);
            if (status == 0) {
                QTEST(outcome.request.body, "body");
                // A complete request must have used up its whole input, the blank line after the
                // trailers included.
                QCOMPARE(outcome.consumed, input.size());
            }
        }
    }

    void fieldsOfARequest()
    {
        // The blanks and the tab around the X-Pad value must go, while the one inside it must
        // stay.
        const Outcome outcome = parse(post("Authorization: t0k\r\nX-Pad:  spaced value \t\r\nContent-Length: 2\r\n", "{}"), 0);
        QCOMPARE(outcome.status, 0);
        QCOMPARE(outcome.request.method, QByteArray("POST"));
        QCOMPARE(outcome.request.path(), QByteArray("/p"));
        QCOMPARE(outcome.request.query(), QByteArray("q=1"));
        QCOMPARE(outcome.request.header("authorization"), QByteArray("t0k"));
        QCOMPARE(outcome.request.header("x-pad"), QByteArray("spaced value"));
        // The list keeps the order and the spelling of the lines as sent, although header() above
        // finds names in lower case.
        QCOMPARE(outcome.request.headers.first(), qMakePair(QByteArray("Host"), QByteArray("h")));
    }

    void keepAlive_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("1.1") << QByteArray("GET / HTTP/1.1\r\n\r\n") << true;
        // The capital letter shows that the value is compared without regard to case.
        QTest::newRow("1.1 close") << QByteArray("GET / HTTP/1.1\r\nConnection: Close\r\n\r\n") << false;
        QTest::newRow("1.0") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
        QTest::newRow("1.0 keep-alive") << QByteArray("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n") << true;
    }

    void keepAlive()
    {
        QFETCH(QByteArray, head);
        QTEST(parse(head, 0).request.keepAlive, "keepAlive");
    }

    void pipelinedRequestsComeOneByOne()
    {
        const QByteArray first = post("Content-Length: 3\r\n", "one");
        const QByteArray second = "GET /two HTTP/1.1\r\n\r\n";
        const QByteArray both = first + second;
        HttpRequestParser parser(smallLimits());
        // The parser is given both requests but takes only the first; the return value tells the
        // caller where the next one starts.
        QCOMPARE(parser.feed(both), first.size());
        QCOMPARE(parser.takeRequest().body, QByteArray("one"));
        // The rest has to be offered again, since the parser kept none of it. The first request is
        // taken before this, which frees the parser for the second.
        QCOMPARE(parser.feed(QByteArrayView(both).sliced(first.size())), second.size());
        QCOMPARE(parser.state(), HttpRequestParser::State::complete);
        QCOMPARE(parser.takeRequest().path(), QByteArray("/two"));
    }

    void continueIsOfferedOnlyForAcceptableBodies()
    {
        HttpRequestParser parser(smallLimits());
        parser.feed(post("Expect: 100-continue\r\nContent-Length: 4\r\n"));
        QVERIFY(parser.expectsContinue());
        HttpRequestParser tooLarge(smallLimits());
        // 4096 is over the limit of 1024, so the head alone decides and the client is not asked to
        // send a body that would be refused.
        tooLarge.feed(post("Expect: 100-continue\r\nContent-Length: 4096\r\n"));
        QVERIFY(!tooLarge.expectsContinue());
        QCOMPARE(tooLarge.errorStatus(), 413);
    }
};

// The parser works on bytes alone, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestHttpRequestParser)
#include "tst_http_request_parser.moc"
