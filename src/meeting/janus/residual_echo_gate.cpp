#include "residual_echo_gate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace wp {

double ResidualEchoGate::peakDb(const qint16 *samples, qsizetype count)
{
    int peak = 0;
    for (qsizetype i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int(samples[i])));
    if (peak == 0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(peak / 32768.0);
}

void ResidualEchoGate::farEnd(const qint16 *samples, qsizetype count, qint64 nowUs)
{
    const double peak = peakDb(samples, count);
    if (peak < kFarEndPeakDb)
        return;
    // The loudest recent piece; one older than the hold gives way to any newer one. Pieces of several
    // voices may race here: the loser's peak is lost for one piece at most.
    const int centi = int(std::lround(peak * 100));
    if (centi >= m_farPeakCentiDb.load(std::memory_order_relaxed)
        || nowUs - m_farPeakAt.load(std::memory_order_relaxed) > kFarEndHoldUs) {
        m_farPeakCentiDb.store(centi, std::memory_order_relaxed);
        m_farPeakAt.store(nowUs, std::memory_order_relaxed);
    }
    const qint64 until = nowUs + kFarEndHoldUs;
    qint64 seen = m_farEndUntil.load(std::memory_order_relaxed);
    while (seen < until && !m_farEndUntil.compare_exchange_weak(seen, until, std::memory_order_relaxed)) {
    }
}

bool ResidualEchoGate::farEndActive(qint64 nowUs) const
{
    return nowUs < m_farEndUntil.load(std::memory_order_relaxed);
}

void ResidualEchoGate::process(qint16 *samples, qsizetype count, qint64 nowUs)
{
    const bool farEnd = farEndActive(nowUs);
    double opening = kNearPeakDb;
    if (farEnd && nowUs - m_farPeakAt.load(std::memory_order_relaxed) <= kFarEndHoldUs)
        opening = std::max(opening, m_farPeakCentiDb.load(std::memory_order_relaxed) / 100.0 + kNearUnderFarDb);
    if (peakDb(samples, count) >= opening)
        m_nearUntil = nowUs + kNearHoldUs;
    const bool onlyRemainder = farEnd && nowUs >= m_nearUntil;
    const float target = onlyRemainder ? kAttenuation : 1.0f;
    if (target == 1.0f && m_gain == 1.0f)
        return;
    const float from = m_gain;
    for (qsizetype i = 0; i < count; ++i) {
        const float gain = from + (target - from) * float(i + 1) / float(count);
        samples[i] = qint16(std::lround(samples[i] * gain));
    }
    m_gain = target;
}

} // namespace wp
