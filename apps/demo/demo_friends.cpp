/*
 * Fills a party the user started with three scripted participants, who enter through
 * SimulatedMeeting and respond to what the user does. Going live schedules their arrival; leaving
 * the live screen forgets them, and an empty m_friends then keeps the other handlers idle. Chat
 * messages and reactions are answered after short delays, while a repeating timer passes the
 * loudest-speaker role around. Playback messages addressed to a friend are kept as that friend's
 * player state, from which playersText works out a running position.
 */
#include "demo_friends.h"

#include "meeting/inprocess/simulated_meeting.h"
#include "platform/log.h"
#include "session/kt_watch_party_view_model.h"

#include <QDateTime>

using namespace wp;

namespace {
const QStringList kReplies = {QStringLiteral("Ha, exactly what I was thinking!"),
                              QStringLiteral("Did you see that?"), QStringLiteral("Best episode so far."),
                              QStringLiteral("Pass the popcorn 🍿")};
} // namespace

DemoFriends::DemoFriends(KTWatchPartyViewModel *viewModel, QObject *parent) : QObject(parent), m_viewModel(viewModel)
{
    m_talk.setInterval(4000);
    connect(&m_talk, &QTimer::timeout, this, &DemoFriends::nextSpeaker);
    connect(viewModel->session(), &PartySession::currentScreenChanged, this, &DemoFriends::partyStateChanged);
    connect(viewModel->chat(), &PartyChat::chatMessagesChanged, this, &DemoFriends::chatChanged);
    connect(viewModel->media(), &MediaControls::isReactionSendChanged, this, &DemoFriends::reactionChanged);
    connect(&SimulatedMeeting::instance(), &SimulatedMeeting::scriptedPlaybackReceived, this,
            &DemoFriends::playbackReceived);
}

void DemoFriends::playbackReceived(const QString &roomId, const QString &toId, const QString &,
                                   const PartyPlaybackMessage &message)
{
    // The friends share this machine's clock with the user, the party's owner: the state is theirs as sent.
    const auto action = playbackAction(message);
    if (roomId != m_room || !m_friends.contains(toId) || !action)
        return;
    const PlayerState before = m_players.value(toId);
    m_players.insert(toId, action->state);
    emit playersChanged();
    // Each accepted state is stored, but only a real change is logged. The old state is carried
    // forward to the new one's time, so a report that merely confirms normal progress stays quiet.
    if (before.isPlaying != action->state.isPlaying || before.programmeId != action->state.programmeId
        || std::abs(positionAt(before, action->state.atMs) - action->state.positionMs) > PlaybackSyncLimits::kSeekThresholdMs)
        logLine(QStringLiteral("DemoFriends"), QStringLiteral("A friend's player %1 at %2 s")
                                                  .arg(action->state.isPlaying ? QStringLiteral("plays")
                                                                               : QStringLiteral("pauses"))
                                                  .arg(action->state.positionMs / 1000));
}

void DemoFriends::partyStateChanged()
{
    KTWatchPartyViewModel *vm = m_viewModel;
    if (!vm)
        return;
    if (vm->currentScreen() != PartyCurrentScreen::live) {
        m_talk.stop();
        m_friends.clear();
        m_players.clear();
        m_names.clear();
        emit playersChanged();
        return;
    }
    // Guests, and parties that already have company, get no scripted friends.
    if (vm->joiningCase() == PartyJoinCase::joinParty || vm->joiningCase() == PartyJoinCase::rejoinOthersParty
        || vm->allUsers().size() > 1)
        return;
    m_room = vm->meetingID();
    // Messages already present count as answered, so earlier chat draws no replies.
    m_answeredMessages = vm->chatMessages().size();
    const QStringList names = {QStringLiteral("Grace Hopper"), QStringLiteral("Alan Turing"),
                               QStringLiteral("Hedy Lamarr")};
    for (int i = 0; i < names.size(); ++i) {
        // Arrivals fall 2.5, 5 and 7.5 seconds after going live. Ending the party does not cancel
        // these timers, so each carries the room it was meant for and does nothing if that party
        // is no longer the live one.
        QTimer::singleShot(2500 * (i + 1), this, [this, name = names.at(i), room = m_room] {
            if (!m_viewModel || m_viewModel->meetingID() != room || m_viewModel->currentScreen() != PartyCurrentScreen::live)
                return;
            m_friends << SimulatedMeeting::instance().addRemoteParticipant(room, name);
            m_names.insert(m_friends.last(), name.section(QLatin1Char(' '), 0, 0));
            if (m_friends.size() == 1) {
                SimulatedMeeting::instance().sendRemoteChat(room, m_friends.first(), QStringLiteral("Hi! Popcorn ready?"));
                m_talk.start();
            }
        });
    }
}

void DemoFriends::nextSpeaker()
{
    if (m_friends.isEmpty())
        return;
    // Wraps around the friends present: with three, index 2 is followed by 0. The modulo also
    // brings an index left from an earlier party back into range.
    m_speaker = (m_speaker + 1) % int(m_friends.size());
    SimulatedMeeting::instance().setLoudestSpeaker(m_room, m_friends.at(m_speaker));
}

void DemoFriends::chatChanged()
{
    KTWatchPartyViewModel *vm = m_viewModel;
    if (!vm || m_friends.isEmpty())
        return;
    const auto &messages = vm->chatMessages();
    if (messages.size() <= m_answeredMessages) {
        m_answeredMessages = messages.size(); // a history load
        return;
    }
    // Friends' messages come through here too. They move the count but get no reply, otherwise the
    // friends would answer each other without end.
    const bool userWrote = !messages.last().isIncomingMessage;
    m_answeredMessages = messages.size();
    if (!userWrote)
        return;
    // Author and text rotate separately: with three friends, the fourth reply (m_repliesGiven 3)
    // comes from friend 0 with text 3.
    const QString author = m_friends.at(m_repliesGiven % m_friends.size());
    const QString reply = kReplies.at(m_repliesGiven % kReplies.size());
    ++m_repliesGiven;
    QTimer::singleShot(1200, this, [room = m_room, author, reply] {
        SimulatedMeeting::instance().sendRemoteChat(room, author, reply);
    });
}

void DemoFriends::reactionChanged()
{
    KTWatchPartyViewModel *vm = m_viewModel;
    if (!vm || !vm->isReactionSend() || m_friends.isEmpty())
        return;
    // Sends back a different reaction, within 1 to 6: type 2 is answered with 3, and type 6 with
    // 1.
    const QString type = QString::number(vm->selectedReactionType() % 6 + 1);
    QTimer::singleShot(800, this, [this, type] {
        // The party may have ended during the delay, and last() must not be called on an empty
        // list.
        if (!m_friends.isEmpty())
            SimulatedMeeting::instance().sendRemoteReaction(m_room, m_friends.last(), type);
    });
}

QString DemoFriends::playersText() const
{
    QStringList parts;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const QString &id : m_friends) {
        const auto it = m_players.constFind(id);
        if (it == m_players.constEnd())
            continue;
        // The stored state is projected to the present, so a position of 102,000 ms becomes 102 s
        // and is shown as 1:42.
        const qint64 seconds = positionAt(*it, now) / 1000;
        parts << QStringLiteral("%1 %2 %3:%4")
                     .arg(m_names.value(id), it->isPlaying ? QStringLiteral("\u25b6") : QStringLiteral("\u275a\u275a"))
                     .arg(seconds / 60)
                     .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return parts.join(QStringLiteral("  \u00b7  "));
}
