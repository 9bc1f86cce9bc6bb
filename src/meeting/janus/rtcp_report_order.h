#pragma once

#include <QByteArray>

namespace wp {

/// Moves the report block about `ssrc` to the front of every receiver and sender report in the
/// compound RTCP packet `data` (in place); the other blocks keep their order. A media server that
/// reads a bundled report as being about the stream of its first block (and sizes that stream's
/// retransmission queue from it, and answers the NACKs behind it for that stream) then hears about
/// the video, whose lost packets it can send again. Returns whether anything moved; a packet that
/// does not read as RTCP is left as it is.
bool putReportBlockFirst(uchar *data, qsizetype size, quint32 ssrc);

/// The report block about `ssrc` of the first receiver or sender report in `compound`, when it has one
/// (24 bytes); empty otherwise.
QByteArray reportBlockAbout(const QByteArray &compound, quint32 ssrc);

/// Makes the first receiver or sender report of `compound` begin with a block about the stream that
/// `block` (24 bytes) speaks of: moved to the front when there, else put there. A feedback packet
/// (a NACK) goes out with a report of at most one block, often none; a server that finds the stream
/// by the first block would drop the NACK. The added block's round-trip fields are zeroed, so that it
/// claims no round trip it did not measure. Returns whether `compound` changed.
bool leadWithReportBlock(QByteArray &compound, const QByteArray &block);

} // namespace wp
