// What a participant of a networked party receives from the others through the text room: read as
// a party message, a playback message and a handed-over history, or (input starting with "!") what this side would send,
// built from arbitrary fields.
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

void checkWithinLimits(const PartyPlaybackMessage &message)
{
    using M = PartyPlaybackMessage;
    fuzz::check(message.programmeId.size() <= M::kMaxProgrammeIdLength, "bounded programme");
    fuzz::check(message.participantKey.size() <= M::kMaxIdLength, "bounded participant");
    fuzz::check(message.positionMs >= 0 && message.positionMs <= M::kMaxPositionMs, "position in range");
    fuzz::check(message.rate >= M::kMinRate && message.rate <= M::kMaxRate, "rate in range");
    for (qint64 value : {message.atMs, message.sequence, message.probeSentAtMs, message.probeReceivedAtMs,
                         message.answerSentAtMs})
        fuzz::check(value >= 0 && value <= M::kMaxWholeNumber, "whole number in range");
    fuzz::check(message.answerSentAtMs >= message.probeReceivedAtMs, "answered after asked");
}

// A number from arbitrary bytes, in [0, max].
qint64 wholeFrom(const QByteArray &bytes, qint64 max)
{
    quint64 folded = 1469598103934665603ULL;
    for (char byte : bytes)
        folded = (folded ^ quint8(byte)) * 1099511628211ULL;
    return qint64(folded % quint64(max + 1));
}

// What this side would send of a playback kind, from arbitrary fields: accepted as the same message.
void checkPlaybackSent(PartyPlaybackMessage::Kind kind, const QList<QByteArray> &parts)
{
    using M = PartyPlaybackMessage;
    M sent;
    sent.kind = kind;
    sent.programmeId = fuzz::utf16Text(parts[1]).left(M::kMaxProgrammeIdLength);
    if (sent.programmeId.isEmpty())
        sent.programmeId = QStringLiteral("p");
    sent.participantKey = fuzz::text(parts[2]).left(M::kMaxIdLength);
    if (sent.participantKey.isEmpty())
        sent.participantKey = QStringLiteral("k");
    sent.positionMs = wholeFrom(parts[3], M::kMaxPositionMs);
    sent.rate = M::kMinRate + double(wholeFrom(parts[3] + "r", 3750)) / 1000.0;
    sent.isPlaying = parts[3].size() % 2 == 1;
    sent.atMs = wholeFrom(parts[4], M::kMaxWholeNumber);
    sent.sequence = wholeFrom(parts[4] + "s", M::kMaxWholeNumber);
    sent.probeSentAtMs = wholeFrom(parts[5], M::kMaxWholeNumber);
    sent.probeReceivedAtMs = wholeFrom(parts[5] + "r", M::kMaxWholeNumber - 1000);
    sent.answerSentAtMs = sent.probeReceivedAtMs + wholeFrom(parts[5] + "a", 1000);
    if (!sent.fits())
        return;
    const auto received = M::fromJson(sent.toJson());
    fuzz::check(received.has_value(), "what is sent is accepted");
    fuzz::check(received->toJson() == sent.toJson(), "what is sent arrives unchanged");
    fuzz::check(!PartyDataMessage::fromJson(sent.toJson()), "a playback message is no chat message");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 0 && data[0] == '!') {
        // Anything this side sends (fields clipped to the limits, as the client clips them, and only
        // when it fits) is accepted by the other side as the same message.
        const QList<QByteArray> parts = fuzz::fields(data + 1, size - 1, 6);
        const int kind = int(parts[0].size() % 7);
        if (kind >= 4) {
            checkPlaybackSent(PartyPlaybackMessage::Kind(kind - 4), parts);
            return 0;
        }
        PartyDataMessage sent;
        sent.kind = PartyDataMessage::Kind(kind);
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
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto read = PartyDataMessage::fromJson(bytes);
    const auto playback = PartyPlaybackMessage::fromJson(bytes);
    if (const auto handoff = PartyHistoryHandoff::fromJson(bytes)) {
        fuzz::check(handoff->entries.size() <= PartyHistoryHandoff::kMaxEntries, "bounded handoff");
        for (const PartyHistoryHandoff::Entry &entry : handoff->entries) {
            checkWithinLimits(entry.message);
            fuzz::check(!entry.message.id.isEmpty() && entry.date.isValid(), "whole entries");
        }
        const auto again = PartyHistoryHandoff::fromJson(handoff->toJson());
        fuzz::check(again && again->entries == handoff->entries, "a handoff reads back as written");
    }
    fuzz::check(!(read && playback), "a message is of one reader's kinds only");
    if (read) {
        checkWithinLimits(*read);
        const auto again = PartyDataMessage::fromJson(read->toJson());
        fuzz::check(again.has_value() && again->toJson() == read->toJson(), "an accepted message reads back the same");
    }
    if (playback) {
        checkWithinLimits(*playback);
        const auto again = PartyPlaybackMessage::fromJson(playback->toJson());
        fuzz::check(again.has_value() && again->toJson() == playback->toJson(), "an accepted message reads back the same");
    }
    return 0;
}
