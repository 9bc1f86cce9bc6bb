#include "rtcp_report_order.h"

#include <algorithm>
#include <array>

namespace wp {

namespace {

constexpr int kSenderReport = 200;
constexpr int kReceiverReport = 201;
constexpr qsizetype kBlockSize = 24;

quint32 readWord(const uchar *at) { return quint32(at[0]) << 24 | quint32(at[1]) << 16 | quint32(at[2]) << 8 | at[3]; }

} // namespace

bool putReportBlockFirst(uchar *data, qsizetype size, quint32 ssrc)
{
    bool moved = false;
    qsizetype offset = 0;
    while (offset + 4 <= size) {
        const uchar *header = data + offset;
        if (header[0] >> 6 != 2) // not RTCP version 2: stop reading, change nothing more
            break;
        const qsizetype length = (qsizetype(header[2]) << 8 | header[3]) * 4 + 4;
        if (offset + length > size)
            break;
        const int type = header[1];
        const int blocks = header[0] & 0x1f;
        if (type == kSenderReport || type == kReceiverReport) {
            const qsizetype first = offset + (type == kSenderReport ? 28 : 8);
            if (first + blocks * kBlockSize <= offset + length) {
                for (int i = 1; i < blocks; ++i) {
                    uchar *block = data + first + i * kBlockSize;
                    if (readWord(block) != ssrc)
                        continue;
                    std::array<uchar, kBlockSize> found;
                    std::copy(block, block + kBlockSize, found.begin());
                    std::copy_backward(data + first, block, block + kBlockSize); // the ones before move back
                    std::copy(found.begin(), found.end(), data + first);
                    moved = true;
                    break;
                }
            }
        }
        offset += length;
    }
    return moved;
}

} // namespace wp
