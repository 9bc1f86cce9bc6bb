#include "example_host.h"

#include "meeting/programme_sound.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <numbers>

void say(const QString &text)
{
    std::printf("LOGS ::: Example ::: %s\n", qPrintable(text));
    std::fflush(stdout);
}

void ExampleHost::setPlayerVolume(double level)
{
    m_playerVolume = level;
    emit playerVolumeChanged();
}

void ExampleHost::playSoundThrough(wp::ProgrammeSound *programme)
{
    m_programme = programme;
    connect(programme, &wp::ProgrammeSound::isTakenChanged, this, [this] {
        say(m_programme && m_programme->isTaken() ? QStringLiteral("the party plays the programme's sound")
                                                  : QStringLiteral("the player plays the programme's sound"));
    });
    m_soundClock.start();
    connect(&m_soundTimer, &QTimer::timeout, this, &ExampleHost::playSound);
    m_soundTimer.start(20);
}

void ExampleHost::playSound()
{
    // The player's sound as it plays, after its volume: a hum at 220 Hz, in pieces of about 20 ms.
    constexpr int rate = 48'000;
    const qint64 due = m_soundClock.nsecsElapsed() * rate / 1'000'000'000;
    const int frames = int(std::min<qint64>(due - m_soundFrame, rate / 10));
    if (frames <= 0)
        return;
    if (m_programme && m_programme->isTaken()) {
        QByteArray pcm(frames * 2 * int(sizeof(qint16)), Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < frames; ++i) {
            const double t = double(m_soundFrame + i) / rate;
            samples[2 * i] = samples[2 * i + 1] = qint16(8000 * m_playerVolume * std::sin(2 * std::numbers::pi * 220 * t));
        }
        m_programme->write(pcm, rate, 2);
    }
    m_soundFrame = due;
}

void ExampleHost::fetchToken()
{
    say(QStringLiteral("a new party needs a token from the host's back end, which this example does not have; "
                       "it joins the party it was invited to instead"));
}

void ExampleHost::share(const QString &meetingID, const QString &, const QString &userName)
{
    // The PIN opens the party: it goes to the sharing sheet, never to the log.
    say(QStringLiteral("share the invitation to party %1 from %2").arg(meetingID, userName));
}

void ExampleHost::showLogin()
{
    say(QStringLiteral("the party asks the user to log in"));
}

void ExampleHost::track(const QVariantMap &event)
{
    const QVariantMap data = event.value(QStringLiteral("meta")).toMap().value(QStringLiteral("data")).toMap();
    say(QStringLiteral("analytics event ") + data.value(QStringLiteral("eventName")).toString());
}
