/*
 * Answers GIF searches and downloads from code alone. A search text and a result position are
 * hashed into an id, the id seeds a picture's look, the look is drawn as frames of palette
 * indices, and the encoder turns these into GIF bytes. Since all of it follows from the id, a file
 * that has left the cache is drawn again unchanged. Search and download meet in gifFile, which
 * also tells the search how many bytes a file has. The key is checked for searches, not for the
 * files.
 */
#include "local_gif_service.h"

#include "platform/log.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>
#include <numbers>
#include <vector>

namespace wp {

namespace {

const QString kArea = QStringLiteral("GifService");
constexpr int kMaxCode = 4095; // GIF codes are at most 12 bits wide

// Packs variable-width codes least significant bit first, as GIF wants them.
class CodeWriter
{
public:
    // The code must fit in width bits, or it would spill into the next one. At most 7 bits wait
    // between calls, so a 12-bit code fits the 32-bit buffer. Codes 4, 1 and 6 at width 3 build up
    // 4 + (1 << 3) + (6 << 6) = 396, which sends out byte 0x8c and leaves a single 1 bit waiting.
    void write(int code, int width)
    {
        m_bits |= quint32(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_bytes.append(char(m_bits & 0xff));
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    QByteArray finish()
    {
        if (m_count > 0)
            m_bytes.append(char(m_bits & 0xff));
        m_bits = 0;
        m_count = 0;
        return m_bytes;
    }

private:
    QByteArray m_bytes;
    quint32 m_bits = 0;
    int m_count = 0;
};

void appendWord(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// LZW with a table of (prefix code, next index) → code; the table is cleared when all 12-bit codes are used.
QByteArray lzwCompress(const QByteArray &indices, int minCodeSize)
{
    // The input must hold at least one index, and each must be below 1 << minCodeSize, or the
    // table is read out of range; encodeAnimatedGif checks both. With minCodeSize 3, colours are
    // codes 0 to 7, clear is 8, end is 9 and the first free code is 10.
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    const int symbols = 1 << minCodeSize;
    // 0 marks "no entry": every assigned code is above the end code.
    std::vector<quint16> table(size_t(kMaxCode + 1) * size_t(symbols), 0);
    int width = minCodeSize + 1;
    int next = endCode + 1;
    CodeWriter writer;
    writer.write(clearCode, width);

    int current = quint8(indices.at(0));
    for (qsizetype i = 1; i < indices.size(); ++i) {
        const int pixel = quint8(indices.at(i));
        // current stands for the run of pixels matched so far. Take pixels 1, 1, 1, 1 at
        // minCodeSize 3: the second finds no entry, so 1 is written and the pair becomes code 10;
        // the third turns current into 10; the fourth finds no entry, so 10 is written, and the
        // last 1 follows after the loop.
        quint16 &entry = table[size_t(current) * size_t(symbols) + size_t(pixel)];
        if (entry != 0) {
            current = entry;
            continue;
        }
        writer.write(current, width);
        entry = quint16(next);
        // The reader learns this code one step later, so it widens when it reaches 1 << width.
        if (next == (1 << width) && width < 12)
            ++width;
        ++next;
        // Code 4095 has just been assigned and a 13th bit is not allowed, so writer and reader
        // both start over. The clear code must go out at the old width; resetting the width first
        // would put the reader out of step.
        if (next > kMaxCode) {
            writer.write(clearCode, width);
            std::fill(table.begin(), table.end(), 0);
            width = minCodeSize + 1;
            next = endCode + 1;
        }
        current = pixel;
    }
    writer.write(current, width);
    writer.write(endCode, width);

    const QByteArray packed = writer.finish();
    QByteArray out;
    out.append(char(minCodeSize));
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
    return out;
}

// One picture's look, derived from its id so that the same id always draws the same GIF.
struct Look {
    QList<QRgb> palette; // 0 background, 1 stripes, 2.. bright colours
    int shape = 0;
    int mainColour = 2;
    int partnerColour = 3;
    double phase = 0;
    int direction = 1;
    QList<std::pair<double, double>> confetti;
};

Look lookFor(const QString &id)
{
    // The ids made here have 12 hex digits, so the low 32 bits go to the first seed word and the
    // other 16 to the second. All draws below share one sequence: adding, removing or reordering
    // one changes the pictures of existing ids.
    const quint64 seed = id.left(16).toULongLong(nullptr, 16);
    const quint32 seedWords[2] = {quint32(seed), quint32(seed >> 32)};
    QRandomGenerator random(seedWords);

    static const QRgb backgrounds[][2] = {
        {qRgb(24, 10, 48), qRgb(44, 18, 84)},  {qRgb(8, 20, 44), qRgb(16, 40, 80)},
        {qRgb(40, 8, 32), qRgb(72, 16, 60)},   {qRgb(10, 30, 30), qRgb(18, 56, 56)},
        {qRgb(32, 24, 8), qRgb(62, 44, 14)},
    };
    static const QRgb bright[] = {
        qRgb(255, 45, 149), qRgb(0, 229, 255), qRgb(255, 221, 0),  qRgb(118, 255, 3), qRgb(255, 128, 0),
        qRgb(170, 0, 255),  qRgb(255, 64, 64), qRgb(0, 255, 170), qRgb(255, 255, 255), qRgb(64, 140, 255),
    };

    Look look;
    const auto &background = backgrounds[random.bounded(int(std::size(backgrounds)))];
    look.palette = {background[0], background[1]};
    QList<QRgb> colours(std::begin(bright), std::end(bright));
    while (look.palette.size() < 8)
        look.palette.append(colours.takeAt(random.bounded(int(colours.size()))));
    look.shape = random.bounded(4);
    look.mainColour = 2 + random.bounded(6);
    // Goes 1 to 5 places on from the main colour around the six bright ones, so the two never
    // match. Main colour 7 with a draw of 0 gives 2 + (5 + 1 + 0) % 6 = 2.
    look.partnerColour = 2 + (look.mainColour - 2 + 1 + random.bounded(5)) % 6;
    look.phase = random.generateDouble() * 2 * std::numbers::pi;
    look.direction = random.bounded(2) ? 1 : -1;
    for (int i = 0; i < 7; ++i)
        look.confetti.append({0.08 + 0.84 * random.generateDouble(), 0.08 + 0.84 * random.generateDouble()});
    return look;
}

bool insideShape(int shape, double dx, double dy, double radius)
{
    switch (shape) {
    case 0: // disc
        return dx * dx + dy * dy < radius * radius;
    case 1: // diamond
        return std::abs(dx) + std::abs(dy) < radius * 1.2;
    case 2: // square
        return std::max(std::abs(dx), std::abs(dy)) < radius * 0.85;
    default: { // ring
        const double distance = std::sqrt(dx * dx + dy * dy);
        return distance < radius && distance > radius * 0.55;
    }
    }
}

// A shape circling the middle over diagonal stripes that slide by, with twinkling confetti.
// Both move by whole periods per loop, so the animation repeats without a jump.
QList<QByteArray> drawFrames(const Look &look, int side)
{
    QList<QByteArray> frames;
    for (int frame = 0; frame < LocalGifService::kFrameCount; ++frame) {
        const double progress = double(frame) / LocalGifService::kFrameCount;
        const double angle = look.phase + look.direction * 2 * std::numbers::pi * progress;
        const double mainX = 0.5 + 0.24 * std::cos(angle), mainY = 0.5 + 0.24 * std::sin(angle);
        // The partner mirrors the main shape across the middle. The farthest reach is that of the
        // main diamond, 0.5 + 0.24 + 0.2 * 1.2 = 0.98, so the edge cuts neither shape.
        const double partnerX = 1 - mainX, partnerY = 1 - mainY;
        QByteArray pixels(side * side, '\0');
        for (int y = 0; y < side; ++y) {
            const double v = (y + 0.5) / side;
            for (int x = 0; x < side; ++x) {
                const double u = (x + 0.5) / side;
                // The sum is never negative, so % 2 gives palette index 0 or 1. Halfway through
                // the loop 2 * progress is 1 and the stripes have swapped colours; a full loop
                // would add 2, which is the starting pattern again.
                int index = int(std::floor((u + v) * 4 + 2 * progress)) % 2;
                for (int k = 0; k < look.confetti.size(); ++k) {
                    const auto [cx, cy] = look.confetti.at(k);
                    // Each dot is lit in every other frame, with odd and even k taking turns. The
                    // even frame count keeps this rhythm across the loop's seam. The shapes drawn
                    // below cover the dots.
                    if ((frame + k) % 2 == 0 && (u - cx) * (u - cx) + (v - cy) * (v - cy) < 0.045 * 0.045)
                        index = 2 + (k + frame / 2) % 6;
                }
                if (insideShape(look.shape, u - partnerX, v - partnerY, 0.11))
                    index = look.partnerColour;
                if (insideShape(look.shape, u - mainX, v - mainY, 0.2))
                    index = look.mainColour;
                pixels[y * side + x] = char(index);
            }
        }
        frames.append(pixels);
    }
    return frames;
}

QString idFor(const QString &query, int position)
{
    // Case and extra spaces don't count: "Happy  Dance" and "happy dance" both hash "happy
    // dance/0" at position 0 and get the same id.
    const QByteArray text = query.simplified().toLower().toUtf8() + '/' + QByteArray::number(position);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(12));
}

const QRegularExpression &gifFileName()
{
    static const QRegularExpression pattern(QStringLiteral("^([0-9a-f]{12})-(tiny|nano)\\.gif$"));
    return pattern;
}

QString randomKey()
{
    QByteArray bytes(20, Qt::Uninitialized);
    // Fills whole 32-bit words, here 5 for 20 bytes. A length that is no multiple of 4 would leave
    // the last bytes uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toHex());
}

} // namespace

QByteArray encodeAnimatedGif(QSize size, const QList<QRgb> &palette, const QList<QByteArray> &frames,
                             int delayCentiseconds)
{
    if (palette.isEmpty() || palette.size() > 256 || frames.isEmpty() || size.isEmpty() || size.width() > 0xffff
        || size.height() > 0xffff)
        return {};
    const qsizetype pixelCount = qsizetype(size.width()) * size.height();
    for (const QByteArray &frame : frames) {
        if (frame.size() != pixelCount)
            return {};
        for (char index : frame) {
            if (quint8(index) >= palette.size())
                return {};
        }
    }

    // Finds the smallest power of two that holds the palette, but at least 2. Five colours give
    // tableBits 3, so a table of 8 with three black entries at the end.
    int tableBits = 1;
    while ((1 << tableBits) < palette.size())
        ++tableBits;
    const int delay = qBound(0, delayCentiseconds, 0xffff);

    QByteArray gif("GIF89a");
    appendWord(gif, size.width());
    appendWord(gif, size.height());
    gif.append(char(0x80 | 0x70 | (tableBits - 1))); // global table, 8 bits per primary
    gif.append('\0');                                  // background index
    gif.append('\0');                                  // square pixels
    for (int i = 0; i < (1 << tableBits); ++i) {
        const QRgb colour = i < palette.size() ? palette.at(i) : qRgb(0, 0, 0);
        gif.append(char(qRed(colour)));
        gif.append(char(qGreen(colour)));
        gif.append(char(qBlue(colour)));
    }
    gif.append(QByteArray::fromHex("21ff0b"));
    gif.append("NETSCAPE2.0");
    // Given as hex because it contains zero bytes, at which an appended string literal would end.
    // It holds the length 3, the id 1, a 16-bit loop count of 0 and the closing zero.
    gif.append(QByteArray::fromHex("030100" "0000")); // loop for ever

    for (const QByteArray &frame : frames) {
        gif.append(QByteArray::fromHex("21f904"));
        gif.append(char(0x04)); // each frame covers the whole picture and stays until the next
        appendWord(gif, delay);
        gif.append('\0');
        gif.append('\0');
        gif.append(char(0x2c));
        appendWord(gif, 0);
        appendWord(gif, 0);
        appendWord(gif, size.width());
        appendWord(gif, size.height());
        gif.append('\0');
        // GIF allows no code size below 2, so one or two colours are compressed as if there were
        // four.
        gif.append(lzwCompress(frame, std::max(2, tableBits)));
    }
    gif.append(char(0x3b));
    return gif;
}

LocalGifService::LocalGifService(QObject *parent)
    : LocalHttpsService(kArea, parent), m_apiKey(randomKey()), m_files(64)
{
}

HttpResponse LocalGifService::handle(const HttpRequest &request)
{
    const QByteArray path = request.path();
    const bool isGif = path.startsWith("/gifs/") && path.count('/') == 2;
    if (path != "/v2/search" && !isGif)
        return HttpResponse::withStatus(404);
    if (request.method != "GET" && request.method != "HEAD")
        return HttpResponse::withStatus(405);
    if (isGif)
        return handleGif(QUrl::fromPercentEncoding(path.mid(6)));
    return handleSearch(QUrlQuery(QString::fromUtf8(request.query())));
}

LocalGifService::~LocalGifService() = default;

QByteArray LocalGifService::gifFile(const QString &name)
{
    const QRegularExpressionMatch match = gifFileName().match(name);
    if (!match.hasMatch())
        return {};
    if (const QByteArray *cached = m_files.object(name))
        return *cached;
    const int side = match.captured(2) == QLatin1String("tiny") ? kTinySide : kNanoSide;
    const Look look = lookFor(match.captured(1));
    // The delay of 10 hundredths of a second matches the kFrameCount / 10.0 seconds that
    // handleSearch reports; change both together.
    const QByteArray bytes = encodeAnimatedGif(QSize(side, side), look.palette, drawFrames(look, side), 10);
    // The cache owns this copy and deletes it when room runs out, so callers get a value and never
    // a pointer into the cache.
    m_files.insert(name, new QByteArray(bytes));
    return bytes;
}

HttpResponse LocalGifService::handleSearch(const QUrlQuery &query)
{
    // Compared, never logged: the key is a secret like any other.
    if (query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded) != m_apiKey) {
        logLine(kArea, QStringLiteral("Search refused (401): missing or wrong API key"));
        const QJsonObject error{{QStringLiteral("code"), 401},
                                {QStringLiteral("message"), QStringLiteral("API key not valid. Please pass a valid API key.")},
                                {QStringLiteral("status"), QStringLiteral("UNAUTHENTICATED")}};
        return HttpResponse::json({{QStringLiteral("error"), error}}, 401);
    }

    const QString text = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
    bool numeric = false;
    const int limit = query.queryItemValue(QStringLiteral("limit")).toInt(&numeric);
    const int count = numeric && limit > 0 ? std::min(limit, kPageSize) : kPageSize;

    const QString base = QStringLiteral("https://") + hostText() + QStringLiteral("/gifs/");
    QJsonArray results;
    for (int position = 0; position < count; ++position) {
        const QString id = idFor(text, position);
        // Asking for the size draws the file at once, so a new search costs two pictures per
        // result; the downloads that follow can take them from the cache.
        auto rendition = [&](const QString &kind, int side) {
            const QString name = id + QLatin1Char('-') + kind + QStringLiteral(".gif");
            return QJsonObject{{QStringLiteral("url"), base + name},
                               {QStringLiteral("duration"), kFrameCount / 10.0},
                               {QStringLiteral("dims"), QJsonArray{side, side}},
                               {QStringLiteral("size"), gifFile(name).size()}};
        };
        // Only the title falls back to "party". The id still comes from the blank text, so a blank
        // search and a search for "party" give different ids.
        const QString title = text.simplified().isEmpty() ? QStringLiteral("party") : text.simplified();
        // "created" adds a tenth of the id's first six hex digits, at most 16777215 / 10 =
        // 1677721.5, so it stays the same for an id.
        results.append(QJsonObject{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), title},
            {QStringLiteral("content_description"), QStringLiteral("%1 %2").arg(title).arg(position + 1)},
            {QStringLiteral("created"), 1700000000.0 + id.left(6).toInt(nullptr, 16) / 10.0},
            {QStringLiteral("media_formats"),
             QJsonObject{{QStringLiteral("tinygif"), rendition(QStringLiteral("tiny"), kTinySide)},
                         {QStringLiteral("nanogif"), rendition(QStringLiteral("nano"), kNanoSide)}}},
        });
    }
    return HttpResponse::json({{QStringLiteral("results"), results}, {QStringLiteral("next"), QString()}});
}

HttpResponse LocalGifService::handleGif(const QString &name)
{
    // An id of the right form is drawn even if no search has returned it, so addresses outlive
    // their cache entry.
    const QByteArray bytes = gifFile(name);
    if (bytes.isEmpty()) {
        logLine(kArea, QStringLiteral("GIF request refused (404): no such file"));
        return HttpResponse::withStatus(404);
    }
    return {200, "image/gif", bytes};
}

} // namespace wp
