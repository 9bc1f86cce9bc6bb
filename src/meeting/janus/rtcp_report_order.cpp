#include "rtcp_report_order.h"

#include <QList>

#include <algorithm>
#include <array>
#include <optional>

namespace wp {

namespace {

constexpr int kSenderReport = 200;
constexpr int kReceiverReport = 201;
constexpr qsizetype kBlockSize = 24;

quint32 readWord(const uchar *at) { return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3]; }

// A receiver or sender report in a compound: where it starts, where its blocks start and how many
// it says it holds; `fits` when they lie within its length.
struct Report {
    qsizetype header = 0;
    qsizetype blocks = 0; ///< offset of the first block
    int count = 0;
    bool fits = false;
};

// Every report of the compound, in order, as far as it reads as RTCP version 2.
QList<Report> reportsIn(const uchar *data, qsizetype size)
{
    QList<Report> reports;
    qsizetype offset = 0;
    while (offset + 4 <= size) {
        const uchar *header = data + offset;
        if (header[0] >> 6 != 2)
            break;
        const qsizetype length = (qsizetype(header[2]) << 8 | header[3]) * 4 + 4;
        if (offset + length > size)
            break;
        const int type = header[1];
        if (type == kSenderReport || type == kReceiverReport) {
            const qsizetype first = offset + (type == kSenderReport ? 28 : 8);
            const int count = header[0] & 0x1f;
            reports.append({offset, first, count, first + count * kBlockSize <= offset + length});
        }
        offset += length;
    }
    return reports;
}

// The compound's first report, when its blocks fit.
std::optional<Report> firstReport(const QByteArray &compound)
{
    const QList<Report> reports = reportsIn(reinterpret_cast<const uchar *>(compound.constData()), compound.size());
    if (reports.isEmpty() || !reports.first().fits)
        return std::nullopt;
    return reports.first();
}

} // namespace

QByteArray reportBlockAbout(const QByteArray &compound, quint32 ssrc)
{
    const auto *data = reinterpret_cast<const uchar *>(compound.constData());
    const std::optional<Report> report = firstReport(compound);
    for (int i = 0; report && i < report->count; ++i) {
        const qsizetype at = report->blocks + i * kBlockSize;
        if (readWord(data + at) == ssrc)
            return compound.mid(at, kBlockSize);
    }
    return {};
}

bool leadWithReportBlock(QByteArray &compound, const QByteArray &block)
{
    if (block.size() != kBlockSize)
        return false;
    const quint32 ssrc = readWord(reinterpret_cast<const uchar *>(block.constData()));
    const std::optional<Report> report = firstReport(compound);
    if (!report)
        return false;
    if (!reportBlockAbout(compound, ssrc).isEmpty())
        return putReportBlockFirst(reinterpret_cast<uchar *>(compound.data()), compound.size(), ssrc);
    if (report->count == 31) // the most a report can hold
        return false;
    QByteArray added = block;
    std::fill(added.begin() + 16, added.end(), '\0'); // last report's time and the delay since: unknown
    compound.insert(report->blocks, added);
    auto *header = reinterpret_cast<uchar *>(compound.data()) + report->header;
    header[0] = uchar((header[0] & 0xe0) | (report->count + 1));
    const int words = (header[2] << 8 | header[3]) + int(kBlockSize / 4);
    header[2] = uchar(words >> 8);
    header[3] = uchar(words & 0xff);
    return true;
}

bool putReportBlockFirst(uchar *data, qsizetype size, quint32 ssrc)
{
    bool moved = false;
    for (const Report &report : reportsIn(data, size)) {
        for (int i = 1; report.fits && i < report.count; ++i) {
            uchar *block = data + report.blocks + i * kBlockSize;
            if (readWord(block) != ssrc)
                continue;
            std::array<uchar, kBlockSize> found;
            std::copy(block, block + kBlockSize, found.begin());
            std::copy_backward(data + report.blocks, block, block + kBlockSize); // the ones before move back
            std::copy(found.begin(), found.end(), data + report.blocks);
            moved = true;
            break;
        }
    }
    return moved;
}

} // namespace wp
