#pragma once

#include <QByteArray>

#include <optional>

namespace wp {

/// The bitrate a publisher's video encoder aims at, following what the link carries. Built on the
/// loss-based half of Google Congestion Control (the sender side of the controller browsers use),
/// which needs nothing but the receiver reports every RTP receiver sends back:
/// - more than 10 % of the packets lost since the last report: down by half the loss
///   (bitrate × (1 − loss / 2)), so a narrow link gives smaller pictures instead of a growing queue;
/// - less than 2 % lost: up by 5 %, so the picture comes back once the link clears;
/// - in between: held (that much loss is repaired by retransmission and is not a sign of congestion).
/// The result stays within [`kMinBitrate`, `kMaxBitrate`] and under the server's own estimate, the
/// receiver-estimated maximum bitrate (REMB) it sends, when there is one.
class VideoRateControl
{
public:
    static constexpr int kMinBitrate = 60'000;    ///< bits a second: a picture that still moves
    static constexpr int kMaxBitrate = 480'000;   ///< under what the rooms accept from a publisher
    static constexpr int kStartBitrate = 400'000;

    int bitrate() const { return m_bitrate; }

    /// One receiver report: the fraction (0…1) of the video's packets lost since the one before.
    /// Returns the new bitrate.
    int reportLoss(double fractionLost);
    /// The server's latest estimate of what the link carries (bits a second); 0 forgets it.
    int setServerEstimate(int bitsPerSecond);

    /// The bitrate in a REMB message's feedback control information ("REMB", the number of streams,
    /// a 6-bit exponent and an 18-bit mantissa, then the streams); nothing when it is not one.
    static std::optional<qint64> rembBitrate(const QByteArray &fci);

private:
    int bounded(double bitrate) const;

    int m_bitrate = kStartBitrate;
    int m_serverEstimate = 0;
};

} // namespace wp
