#include "example_host.h"

#include "example_player.h"

#include "meeting/programme_sound.h"
#include "session/kt_watch_party_view_model.h"

#include <QByteArray>

#include <cmath>
#include <cstdio>
#include <numbers>

using namespace wp;

void say(const QString &text)
{
    std::printf("LOGS ::: Example ::: %s\n", qPrintable(text));
    std::fflush(stdout);
}

namespace {

// The host's own words for a failed create or join, beside the panel's.
QString joinErrorText(PartyJoinError error)
{
    switch (error) {
    case PartyJoinError::participantLimit:
        return QStringLiteral("The party is full.");
    case PartyJoinError::partyExpired:
    case PartyJoinError::invalidData:
        return QStringLiteral("The invitation has expired or names no party.");
    case PartyJoinError::partyLimitReached:
        return QStringLiteral("No room for another party now.");
    case PartyJoinError::noError:
        return {};
    case PartyJoinError::failedToJoin:
    case PartyJoinError::failedToCreate:
    case PartyJoinError::unknownError:
        break;
    }
    return QStringLiteral("The party could not be started or joined.");
}

} // namespace

ExampleHost::ExampleHost(KTWatchPartyViewModel *viewModel, ExampleBackEnd backEnd, QString userName, QObject *parent)
    : QObject(parent), m_viewModel(viewModel), m_backEnd(std::move(backEnd)), m_userName(std::move(userName))
{
    connect(viewModel->session(), &PartySession::partyJoinErrorChanged, this, &ExampleHost::joinErrorChanged);
    connect(viewModel->programmeSound(), &ProgrammeSound::isTakenChanged, this, [this] {
        say(m_viewModel && m_viewModel->programmeSound()->isTaken() ? QStringLiteral("the party plays the programme's sound")
                                                                    : QStringLiteral("the player plays the programme's sound"));
    });
}

void ExampleHost::setPlayerVolume(double level)
{
    m_playerVolume = level;
    emit playerVolumeChanged();
}

void ExampleHost::joinErrorChanged()
{
    // The session announces every assignment, the same error again included: each failure is said once.
    const PartyJoinError error = m_viewModel->partyJoinError();
    if (error == m_joinError)
        return;
    m_joinError = error;
    m_partyStatus = joinErrorText(error);
    emit partyStatusChanged();
    if (error == PartyJoinError::noError)
        return;
    const QString text = m_partyStatus;
    say(QStringLiteral("the party could not be started or joined (%1): %2").arg(rawValue(error), text));
    emit partyFailed();
}

void ExampleHost::playSoundOf(ExamplePlayer *player)
{
    m_player = player;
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
    ProgrammeSound *programme = m_viewModel ? m_viewModel->programmeSound() : nullptr;
    if (programme && programme->isTaken() && m_player && m_player->isPlaying()) {
        QByteArray pcm(frames * 2 * int(sizeof(qint16)), Qt::Uninitialized);
        auto *samples = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < frames; ++i) {
            const double t = double(m_soundFrame + i) / rate;
            samples[2 * i] = samples[2 * i + 1] = qint16(8000 * m_playerVolume * std::sin(2 * std::numbers::pi * 220 * t));
        }
        programme->write(pcm, rate, 2);
    }
    m_soundFrame = due;
}

void ExampleHost::fetchToken()
{
    // A back end answers over the network: the token comes back later, never inside the request.
    QTimer::singleShot(0, this, [this] {
        if (!m_viewModel)
            return;
        if (!m_backEnd.canSign()) {
            say(QStringLiteral("no back end signs tokens for a party service here (start with --party-server to create "
                               "parties); the party cannot be created"));
            m_viewModel->createWatchParty({});
            return;
        }
        say(QStringLiteral("the back end signed a token; the party is being created"));
        m_viewModel->createWatchParty(QString::fromLatin1(m_backEnd.tokenFor(m_userName)));
    });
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
