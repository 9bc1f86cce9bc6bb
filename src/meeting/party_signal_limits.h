#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <chrono>
#include <list>

namespace wp {

/// How often what other members do may make this participant answer, announce or report: at most
/// once per `spacing` for each member, and at most `budget` times per `window` for the whole party
/// (a member under a new name each time shares that). Members are remembered at most `kMaxTracked`,
/// the least recently seen forgotten first.
class SignalBudget
{
public:
    /// Members remembered at most.
    static constexpr qsizetype kMaxTracked = 256;

    /// At most once per `spacing` for a member, `budget` times per `window` for the party.
    SignalBudget(std::chrono::milliseconds spacing, int budget, std::chrono::milliseconds window);
    /// Whether something `member` caused at `nowMs` may be done; if so it is counted.
    bool take(const QString &member, qint64 nowMs);
    /// Forgets every member and the party's count (a new party).
    void clear();

private:
    qint64 m_spacingMs;
    int m_budget;
    qint64 m_windowMs;
    qint64 m_windowStartMs = 0;
    int m_takenInWindow = 0;
    std::list<std::pair<QString, qint64>> m_recent; ///< member and when it was last let through, most recent first
    QHash<QString, std::list<std::pair<QString, qint64>>::iterator> m_index;
};

/// Damping for members that come and go: a member's first `kFreeArrivals` arrivals within `kWindow`,
/// and the party's first `kPartyFreeArrivals` within `kPartyWindow`, are reported at once; any more
/// only once the member has stayed `kHold`, so someone joining and leaving hundreds of times a second
/// shows the others a handful of arrivals, and a departure whose arrival was never reported is
/// not reported either.
class ArrivalDamping
{
public:
    /// A member's arrivals reported at once within `kWindow`.
    ///@{
    static constexpr int kFreeArrivals = 3;
    static constexpr std::chrono::seconds kWindow{10};
    ///@}
    /// The party's arrivals reported at once within `kPartyWindow`.
    ///@{
    static constexpr int kPartyFreeArrivals = 8;
    static constexpr std::chrono::seconds kPartyWindow{2};
    ///@}
    /// How long an arrival past those must stay before it is reported.
    static constexpr std::chrono::milliseconds kHold{2000};

    /// How long after `nowMs` the arrival of `member` is reported, if it is still there: zero is now.
    std::chrono::milliseconds delayFor(const QString &member, qint64 nowMs);
    /// Forgets every arrival (a new party).
    void clear();

private:
    /// Whether fewer than `count` of `times` (newest last) lie within `window` of `nowMs`; `nowMs` is
    /// added, the oldest dropped beyond `count`.
    static bool admit(QList<qint64> &times, int count, qint64 windowMs, qint64 nowMs);

    QHash<QString, QList<qint64>> m_members; ///< each member's latest arrivals
    QList<qint64> m_party;                  ///< the party's latest arrivals
};

} // namespace wp
