// A chat message's attachment fields as a peer sends them, turned into the chat row that shows them.
#include "chat/chat_rows.h"
#include "chat/watch_party_chat_message.h"
#include "fuzz_support.h"

#include <cmath>

using namespace wp;

// Builds an attachment message from six pieces of the input, converts it to a chat row and checks
// what a screen would rely on. The row must be the GIF kind, its sides must be finite and within
// fixed bounds, and an image address, if present, must be valid.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> parts = fuzz::fields(data, size, 6);
    CVChatMessage record;
    record.id = fuzz::text(parts[0]);
    record.messageText = fuzz::text(parts[1]);
    record.isAttachmentMessage = true;
    CVChatMessageAttachment attachment;
    attachment.fileId = fuzz::utf16Text(parts[2]);
    attachment.fileName = fuzz::text(parts[3]);
    attachment.fileSize = fuzz::text(parts[4]);
    attachment.documentUrl = fuzz::text(parts[5]);
    // A leading '-' in the first piece leaves the message flagged as an attachment but with no
    // attachment in its list, so that case is covered too.
    if (!parts[0].startsWith('-'))
        record.attachments = QList<CVChatMessageAttachment>{attachment};

    const WatchPartyChatMessage entry(record);
    const ChatRow row = chatRow(entry, {});
    // The pointer is null for any other row kind, so the check below has to precede the
    // dereferences.
    const auto *gif = std::get_if<GifChatMessageRow>(&row);
    fuzz::check(gif != nullptr, "an attachment message is a GIF row");
    fuzz::check(std::isfinite(gif->dimensions.width()) && gif->dimensions.width() >= 20
                    && gif->dimensions.width() <= kMaxChatGifSide + 20,
                "bounded width");
    fuzz::check(std::isfinite(gif->dimensions.height()) && gif->dimensions.height() >= 20
                    && gif->dimensions.height() <= kMaxChatGifSide + 20,
                "bounded height");
    if (gif->imageUrl)
        fuzz::check(gif->imageUrl->isValid(), "a shown address is valid");
    return 0;
}
