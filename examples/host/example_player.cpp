#include "example_player.h"

#include "example_host.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString clock(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

ExamplePlayer::ExamplePlayer(Reporter report, QObject *parent)
    : QObject(parent), m_report(std::move(report)), m_baseAtMs(nowMs())
{
    connect(&m_tick, &QTimer::timeout, this, &ExamplePlayer::timeTextChanged);
    m_tick.start(250);
    // The party learns where the player is before it needs it; a report outside a party is kept for the next.
    QTimer::singleShot(0, this, &ExamplePlayer::report);
}

qint64 ExamplePlayer::positionAt(qint64 atMs) const
{
    if (!m_playing)
        return m_baseMs;
    return std::max<qint64>(0, m_baseMs + qint64(std::llround(double(atMs - m_baseAtMs) * m_rate)));
}

QString ExamplePlayer::timeText() const
{
    return clock(positionAt(nowMs()));
}

double ExamplePlayer::progress() const
{
    return double(positionAt(nowMs()) % kProgrammeMs) / double(kProgrammeMs);
}

void ExamplePlayer::moveTo(qint64 positionMs, bool playing, double rate, qint64 atMs)
{
    m_baseMs = std::max<qint64>(0, positionMs);
    m_baseAtMs = atMs;
    m_playing = playing;
    m_rate = rate;
    emit stateChanged();
    emit timeTextChanged();
}

void ExamplePlayer::report()
{
    if (m_report)
        m_report(m_programmeId, positionAt(nowMs()), m_playing, m_rate);
}

void ExamplePlayer::togglePlay()
{
    const qint64 now = nowMs();
    moveTo(positionAt(now), !m_playing, m_rate, now);
    report();
}

void ExamplePlayer::skip(int seconds)
{
    const qint64 now = nowMs();
    moveTo(positionAt(now) + qint64(seconds) * 1000, m_playing, m_rate, now);
    report();
}

void ExamplePlayer::follow(const QVariantMap &request)
{
    const qint64 now = nowMs();
    const bool playing = request.value(QStringLiteral("isPlaying")).toBool();
    const double rate = request.value(QStringLiteral("rate"), 1.0).toDouble();
    qint64 position = positionAt(now); // without a jump the player goes on from where it is
    if (request.value(QStringLiteral("jump")).toBool()) {
        position = qint64(request.value(QStringLiteral("positionMs")).toDouble());
        if (playing)
            position += qint64(std::llround(double(now - qint64(request.value(QStringLiteral("atMs")).toDouble())) * rate));
    }
    const QString programme = request.value(QStringLiteral("programmeId")).toString();
    if (!programme.isEmpty())
        m_programmeId = programme;
    moveTo(position, playing, rate, now);
    const QString action = request.value(QStringLiteral("action")).toString();
    if (action != QLatin1String("nudge") && action != QLatin1String("endNudge")) // nudges come and go unseen
        say(QStringLiteral("the player follows the party (%1): %2 at %3").arg(action, playing ? QStringLiteral("playing")
                                                                                               : QStringLiteral("paused"),
                                                                              clock(position)));
    // Reported like any change: the party knows it for the answer to its own request.
    QTimer::singleShot(0, this, &ExamplePlayer::report);
}
