#include "party_signal_limits.h"

#include <algorithm>

namespace wp {

SignalBudget::SignalBudget(std::chrono::milliseconds spacing, int budget, std::chrono::milliseconds window)
    : m_spacingMs(spacing.count()), m_budget(budget), m_windowMs(window.count())
{
}

bool SignalBudget::take(const QString &member, qint64 nowMs)
{
    const auto found = m_index.constFind(member);
    if (found != m_index.constEnd() && nowMs - (*found)->second < m_spacingMs) {
        m_recent.splice(m_recent.begin(), m_recent, *found); // a member that keeps asking stays remembered
        return false;
    }
    if (nowMs - m_windowStartMs >= m_windowMs) {
        m_windowStartMs = nowMs;
        m_takenInWindow = 0;
    }
    if (m_takenInWindow >= m_budget)
        return false;
    ++m_takenInWindow;
    if (found != m_index.constEnd()) {
        (*found)->second = nowMs;
        m_recent.splice(m_recent.begin(), m_recent, *found);
        return true;
    }
    if (m_index.size() >= kMaxTracked) {
        m_index.remove(m_recent.back().first);
        m_recent.pop_back();
    }
    m_recent.emplace_front(member, nowMs);
    m_index.insert(member, m_recent.begin());
    return true;
}

void SignalBudget::clear()
{
    m_recent.clear();
    m_index.clear();
    m_windowStartMs = 0;
    m_takenInWindow = 0;
}

bool ArrivalDamping::admit(QList<qint64> &times, int count, qint64 windowMs, qint64 nowMs)
{
    const auto within = std::count_if(times.cbegin(), times.cend(), [&](qint64 at) { return nowMs - at < windowMs; });
    times.append(nowMs);
    if (times.size() > count)
        times.remove(0, times.size() - count);
    return within < count;
}

std::chrono::milliseconds ArrivalDamping::delayFor(const QString &member, qint64 nowMs)
{
    if (!m_members.contains(member) && m_members.size() >= SignalBudget::kMaxTracked) {
        // Forget the members whose arrivals are all old; the party's own count still holds.
        for (auto it = m_members.begin(); it != m_members.end();)
            it = it->isEmpty() || nowMs - it->last() >= std::chrono::milliseconds(kWindow).count() ? m_members.erase(it)
                                                                                                   : std::next(it);
        if (m_members.size() >= SignalBudget::kMaxTracked)
            m_members.clear();
    }
    const bool memberFree = admit(m_members[member], kFreeArrivals, std::chrono::milliseconds(kWindow).count(), nowMs);
    const bool partyFree = admit(m_party, kPartyFreeArrivals, std::chrono::milliseconds(kPartyWindow).count(), nowMs);
    return memberFree && partyFree ? std::chrono::milliseconds(0) : kHold;
}

void ArrivalDamping::clear()
{
    m_members.clear();
    m_party.clear();
}

} // namespace wp
