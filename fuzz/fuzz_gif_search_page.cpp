// A GIF search service's response body: the page decoder, the error detail and the GIF rows.
#include "chat/chat_rows.h"
#include "chat/tenor_client.h"
#include "chat/tenor_gif.h"
#include "fuzz_support.h"

#include <cmath>

using namespace wp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    QString why;
    const auto page = TenorGIFSearchResult::fromJson(body, &why);
    fuzz::check(page || !why.isEmpty(), "a refused page says why");
    if (page) {
        const qsizetype count = page->results.size();
        fuzz::check(TenorGIFRow::rows(page->results).size() == (count + 2) / 3, "rows of three");
        for (const TenorGIF &gif : page->results) {
            for (const QString &address : {gif.tinyGifURLString, gif.nanoGifURLString}) {
                if (const auto url = webUrlFromText(address)) {
                    const QString scheme = url->scheme().toLower();
                    fuzz::check(scheme == QLatin1String("http") || scheme == QLatin1String("https"), "web address scheme");
                    fuzz::check(!url->host().isEmpty(), "web address host");
                }
            }
            QStringList sides;
            for (int side : gif.tinyGifDimensions)
                sides.append(QString::number(side));
            const QSizeF shown = gifDimensions(gif.id + QLatin1Char('_') + sides.join(QLatin1Char('x')));
            fuzz::check(std::isfinite(shown.width()) && std::isfinite(shown.height()), "finite GIF size");
            fuzz::check(shown.width() >= 20 && shown.width() <= kMaxChatGifSide + 20, "bounded GIF width");
            fuzz::check(shown.height() >= 20 && shown.height() <= kMaxChatGifSide + 20, "bounded GIF height");
        }
    }
    // The same body as an error answer: one short line, never the key.
    const QString detail = tenorErrorDetail(400, body, QStringLiteral("k3y-Secret"));
    fuzz::check(!detail.contains(QLatin1String("k3y-Secret")), "the key is masked");
    fuzz::check(!detail.contains(QLatin1Char('\n')) && !detail.contains(QLatin1Char('\r')), "one line");
    fuzz::check(detail.size() <= 700, "bounded detail");
    return 0;
}
