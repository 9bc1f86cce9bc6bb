// Bytes a client sends to a local service: the request reader, whole and in pieces.
#include "fuzz_support.h"
#include "platform/http_request_parser.h"

using namespace wp;

namespace {

HttpLimits limits()
{
    HttpLimits l;
    l.maxBodyBytes = 2048;
    l.maxHeadBytes = 1024;
    l.maxHeaderCount = 16;
    return l;
}

struct Run {
    QList<HttpRequest> requests;
    int status = 0;
};

// Reads every request in `stream`, handing the parser pieces of at most `step` bytes.
Run readAll(QByteArrayView stream, qsizetype step)
{
    HttpRequestParser parser(limits());
    Run run;
    qsizetype at = 0;
    while (at < stream.size()) {
        const QByteArrayView piece = stream.sliced(at, std::min(step, stream.size() - at));
        const qsizetype used = parser.feed(piece);
        fuzz::check(used >= 0 && used <= piece.size(), "consumes only what it was given");
        at += used;
        if (parser.state() == HttpRequestParser::State::failed) {
            fuzz::check(QList<int>{400, 413, 431, 501, 505}.contains(parser.errorStatus()), "a known refusal");
            run.status = parser.errorStatus();
            return run;
        }
        if (parser.state() == HttpRequestParser::State::complete) {
            const HttpRequest request = parser.takeRequest();
            fuzz::check(request.body.size() <= limits().maxBodyBytes, "body within the limit");
            fuzz::check(request.headers.size() <= limits().maxHeaderCount, "header count within the limit");
            fuzz::check(request.target.startsWith('/'), "origin-form target");
            run.requests.append(request);
        } else {
            fuzz::check(used == piece.size(), "an unfinished request takes every byte");
        }
    }
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const Run whole = readAll(stream, std::max<qsizetype>(1, stream.size()));
    const Run pieces = readAll(stream, 1 + data[0] % 17);
    fuzz::check(whole.status == pieces.status, "same outcome in pieces");
    fuzz::check(whole.requests.size() == pieces.requests.size(), "same requests in pieces");
    for (qsizetype i = 0; i < whole.requests.size(); ++i) {
        fuzz::check(whole.requests[i].body == pieces.requests[i].body, "same bodies in pieces");
        fuzz::check(whole.requests[i].headers == pieces.requests[i].headers, "same headers in pieces");
    }
    return 0;
}
