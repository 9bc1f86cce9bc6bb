#pragma once

#include <QtGlobal>

namespace wp {

/// Moves the report block about `ssrc` to the front of every receiver and sender report in the
/// compound RTCP packet `data` (in place); the other blocks keep their order. A media server that
/// reads a bundled report as being about the stream of its first block (and sizes that stream's
/// retransmission queue from it, and answers the NACKs behind it for that stream) then hears about
/// the video, whose lost packets it can send again. Returns whether anything moved; a packet that
/// does not read as RTCP is left as it is.
bool putReportBlockFirst(uchar *data, qsizetype size, quint32 ssrc);

} // namespace wp
