// What a participant of a networked party receives from the others through the text room: read as
// a party message, or (input starting with "!") what this side would send, built from arbitrary fields.
#include "fuzz_support.h"
#include "meeting/party_data_message.h"

using namespace wp;

namespace {

void checkWithinLimits(const PartyDataMessage &message)
{
    fuzz::check(message.id.size() <= PartyDataMessage::kMaxIdLength, "bounded id");
    fuzz::check(message.text.size() <= PartyDataMessage::kMaxTextLength, "bounded text");
    for (const QString *field : {&message.fileId, &message.fileName, &message.fileSize, &message.fileUrl})
        fuzz::check(field->size() <= PartyDataMessage::kMaxFieldLength, "bounded attachment field");
    fuzz::check(message.reaction.size() <= PartyDataMessage::kMaxReactionLength, "bounded reaction");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == '!') {
        // Anything this side sends (fields clipped to the limits, as the client clips them, and only
        // when it fits) is accepted by the other side as the same message.
        const QList<QByteArray> parts = fuzz::fields(data + 1, size - 1, 6);
        PartyDataMessage sent;
        sent.kind = PartyDataMessage::Kind(parts[0].size() % 4);
        sent.id = QStringLiteral("0d5b2a9e-6f7e-4a53-9d8e-2f4a7f0c1b3d");
        sent.text = fuzz::utf16Text(parts[1]).left(PartyDataMessage::kMaxTextLength);
        if (sent.kind == PartyDataMessage::Kind::text && sent.text.isEmpty())
            sent.text = QStringLiteral("x");
        sent.fileId = fuzz::text(parts[2]).left(PartyDataMessage::kMaxFieldLength);
        if (sent.fileId.isEmpty())
            sent.fileId = QStringLiteral("f");
        sent.fileName = fuzz::text(parts[3]).left(PartyDataMessage::kMaxFieldLength);
        sent.fileUrl = fuzz::utf16Text(parts[4]).left(PartyDataMessage::kMaxFieldLength);
        sent.reaction = fuzz::text(parts[5]).left(PartyDataMessage::kMaxReactionLength);
        if (sent.reaction.isEmpty())
            sent.reaction = QStringLiteral("Reaction1");
        if (!sent.fits())
            return 0; // not sent: the sender is told it is too long
        const auto received = PartyDataMessage::fromJson(sent.toJson());
        fuzz::check(received.has_value(), "what is sent is accepted");
        fuzz::check(received->toJson() == sent.toJson(), "what is sent arrives unchanged");
        return 0;
    }
    const auto read = PartyDataMessage::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!read)
        return 0;
    checkWithinLimits(*read);
    const auto again = PartyDataMessage::fromJson(read->toJson());
    fuzz::check(again.has_value() && again->toJson() == read->toJson(), "an accepted message reads back the same");
    return 0;
}
