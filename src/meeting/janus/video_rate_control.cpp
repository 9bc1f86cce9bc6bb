#include "video_rate_control.h"

#include <algorithm>
#include <cmath>

namespace wp {

namespace {

constexpr double kCongested = 0.10;
constexpr double kClear = 0.02;
constexpr double kIncrease = 1.05;

} // namespace

int VideoRateControl::bitrate() const
{
    double bitrate = m_lossBased;
    if (m_serverEstimate > 0)
        bitrate = std::min(bitrate, double(m_serverEstimate));
    return int(std::clamp(bitrate, double(kMinBitrate), double(kMaxBitrate)));
}

int VideoRateControl::reportLoss(double fractionLost, std::chrono::milliseconds at)
{
    if (!std::isfinite(fractionLost))
        return bitrate();
    const bool afterOutage = m_lastReport && at - *m_lastReport > kOutage;
    m_lastReport = at;
    const double loss = std::clamp(fractionLost, 0.0, 1.0);
    const bool lossy = loss >= kClear;
    if (afterOutage) {
        m_lastLossy = false;
        return bitrate();
    }
    if (loss > kCongested && m_lastLossy)
        m_lossBased *= 1.0 - 0.5 * loss;
    else if (!lossy)
        m_lossBased *= kIncrease;
    m_lastLossy = lossy;
    m_lossBased = std::clamp(m_lossBased, double(kMinBitrate), double(kMaxBitrate));
    return bitrate();
}

int VideoRateControl::setServerEstimate(int bitsPerSecond)
{
    m_serverEstimate = std::max(0, bitsPerSecond);
    return bitrate();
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
