#include "video_rate_control.h"

#include <algorithm>
#include <cmath>

namespace wp {

namespace {

constexpr double kCongested = 0.10;
constexpr double kClear = 0.02;
constexpr double kIncrease = 1.05;

} // namespace

int VideoRateControl::bounded(double bitrate) const
{
    double ceiling = kMaxBitrate;
    if (m_serverEstimate > 0)
        ceiling = std::min(ceiling, double(m_serverEstimate));
    return int(std::clamp(bitrate, double(kMinBitrate), std::max(ceiling, double(kMinBitrate))));
}

int VideoRateControl::reportLoss(double fractionLost)
{
    if (!std::isfinite(fractionLost))
        return m_bitrate;
    const double loss = std::clamp(fractionLost, 0.0, 1.0);
    double next = m_bitrate;
    if (loss > kCongested)
        next = m_bitrate * (1.0 - 0.5 * loss);
    else if (loss < kClear)
        next = m_bitrate * kIncrease;
    m_bitrate = bounded(next);
    return m_bitrate;
}

int VideoRateControl::setServerEstimate(int bitsPerSecond)
{
    m_serverEstimate = std::max(0, bitsPerSecond);
    m_bitrate = bounded(m_bitrate);
    return m_bitrate;
}

std::optional<qint64> VideoRateControl::rembBitrate(const QByteArray &fci)
{
    if (fci.size() < 8 || !fci.startsWith("REMB"))
        return std::nullopt;
    const auto byte = [&fci](int i) { return quint32(quint8(fci[i])); };
    const quint32 streams = byte(4);
    if (fci.size() < 8 + qsizetype(streams) * 4)
        return std::nullopt;
    const quint32 exponent = byte(5) >> 2;
    const quint64 mantissa = ((byte(5) & 0x3u) << 16) | (byte(6) << 8) | byte(7);
    if (exponent > 40) // larger than any link: a malformed message
        return std::nullopt;
    return qint64(mantissa << exponent);
}

} // namespace wp
