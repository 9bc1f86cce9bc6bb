#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

namespace wp {

/// The bitrate a publisher's video encoder aims at, following what the link carries. Built on the
/// loss-based half of Google Congestion Control (the sender side of the controller browsers use),
/// which needs nothing but the receiver reports every RTP receiver sends back:
/// - more than 10 % of the packets lost since the last report, and the report before lost some too:
///   down by half the loss (bitrate × (1 − loss / 2)), so a narrow link gives smaller pictures instead
///   of a growing queue. A single lossy report between clean ones is a burst (a moment of
///   interference, a busy link elsewhere), not a link too narrow, and is held: congestion stays;
/// - less than 2 % lost: up by 5 %, so the picture comes back once the link clears;
/// - in between: held (that much loss is repaired by retransmission and is not a sign of congestion).
/// A report that comes after `kOutage` without one tells of a link that carried nothing (a blackout),
/// not of one that carried too much, and changes nothing.
///
/// The server's estimate, the receiver-estimated maximum bitrate (REMB) it sends, caps the result
/// without changing what the losses allow: a cap that rises (the server's estimate climbs in steps
/// while a publisher starts) gives the full rate back at once. The result stays within
/// [`kMinBitrate`, `kMaxBitrate`].
class VideoRateControl
{
public:
    static constexpr int kMinBitrate = 60'000;    ///< bits a second: a picture that still moves
    static constexpr int kMaxBitrate = 480'000;   ///< under what the rooms accept from a publisher
    static constexpr int kStartBitrate = 400'000;
    /// A report later than this after the one before follows a blackout.
    static constexpr std::chrono::milliseconds kOutage{3000};

    int bitrate() const;

    /// One receiver report, received at `at` (any steady clock): the fraction (0…1) of the video's
    /// packets lost since the one before. Returns the new bitrate.
    int reportLoss(double fractionLost, std::chrono::milliseconds at);
    /// The server's latest estimate of what the link carries (bits a second); 0 forgets it.
    int setServerEstimate(int bitsPerSecond);

    /// The bitrate in a REMB message's feedback control information ("REMB", the number of streams,
    /// a 6-bit exponent and an 18-bit mantissa, then the streams); nothing when it is not one.
    static std::optional<qint64> rembBitrate(const QByteArray &fci);

private:
    double m_lossBased = kStartBitrate;
    int m_serverEstimate = 0;
    bool m_lastLossy = false;
    std::optional<std::chrono::milliseconds> m_lastReport;
};

} // namespace wp
