// What a balancer (or anyone claiming to be one) puts in front of a request: the PROXY header at the
// start of a connection, read at once and as its bytes arrive, and an X-Forwarded-For header (input
// starting with "X").
#include "fuzz_support.h"
#include "platform/forwarded_client.h"

using namespace wp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!input.isEmpty() && input.front() == 'X') {
        const QList<QHostAddress> balancers{QHostAddress(QStringLiteral("10.0.0.2")), QHostAddress(QStringLiteral("::1"))};
        const QHostAddress peer(QStringLiteral("10.0.0.2"));
        const QHostAddress client = forwardedClient(peer, input.sliced(1).toByteArray(), balancers);
        fuzz::check(!client.isNull(), "always an address");
        fuzz::check(forwardedClient(QHostAddress(QStringLiteral("198.51.100.1")), input.sliced(1).toByteArray(), balancers)
                        == QHostAddress(QStringLiteral("198.51.100.1")),
                    "believed only from a balancer");
        return 0;
    }
    const ProxyHeader whole = ProxyHeader::read(input);
    if (whole.state == ProxyHeader::State::complete) {
        fuzz::check(whole.length > 0 && whole.length <= input.size() && whole.length <= ProxyHeader::kMaxLength,
                    "a header within what arrived and the bound");
        // Arriving byte by byte: undecided until the header is whole, then the same header.
        for (qsizetype n = 0; n < whole.length; ++n)
            fuzz::check(ProxyHeader::read(input.first(n)).state == ProxyHeader::State::incomplete, "undecided before its end");
        const ProxyHeader exact = ProxyHeader::read(input.first(whole.length));
        fuzz::check(exact.state == ProxyHeader::State::complete && exact.length == whole.length && exact.source == whole.source,
                    "the same header once whole");
    } else {
        fuzz::check(whole.length == 0 && whole.source.isNull(), "no header, no client");
        if (whole.state == ProxyHeader::State::incomplete)
            fuzz::check(input.size() < ProxyHeader::kMaxLength, "incomplete only while it can still end");
    }
    return 0;
}
