// The create-party service's answer: status and body as the client judges them.
#include "fuzz_support.h"
#include "session/watch_party.h"

using namespace wp;

// Feeds a status and body to the response check and verifies that a party comes only from a 2xx
// status and matches a separate decoding of the same body. The same body must also fail when the
// connection was refused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Two bytes, high one first, reduced to 0 to 999: 0x04 0xB0 is 1200, which becomes 200.
    const int status = (data[0] << 8 | data[1]) % 1000;
    const QByteArray body(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const CreatePartyResult result = checkCreatePartyResponse(QNetworkReply::NoError, status, body);
    if (const auto *party = std::get_if<WatchParty>(&result)) {
        fuzz::check(status >= 200 && status <= 299, "a party only from a 2xx answer");
        const auto decoded = WatchParty::fromJson(body);
        fuzz::check(decoded && decoded->corvaneId == party->corvaneId && decoded->roomPIN == party->roomPIN,
                    "the party is the body's");
    }
    const CreatePartyResult noAnswer = checkCreatePartyResponse(QNetworkReply::ConnectionRefusedError, std::nullopt, body);
    fuzz::check(std::holds_alternative<CreatePartyFailure>(noAnswer), "no answer, no party");
    return 0;
}
