/*
 * Reacts to session, roster, chat and host signals to take one participant through a party,
 * logging what they see. The handlers read the current state from the view model instead of
 * trusting the signal, and flags and sets keep repeated signals from repeating the work. Joining
 * leads to a pass over the roster, which hooks up picture sources; their frames are counted, and
 * the count releases the single chat message.
 */
#include "demo_script.h"

#include "demo_host.h"

#include "meeting/video_frame_source.h"
#include "platform/log.h"
#include "session/kt_watch_party_view_model.h"

#include <QTimer>

using namespace wp;

namespace {

void say(const QString &text)
{
    logLine(QStringLiteral("Demo"), text);
}

} // namespace

DemoScript::DemoScript(KTWatchPartyViewModel *viewModel, DemoHost *host, QString message, QObject *parent)
    : QObject(parent), m_viewModel(viewModel), m_host(host), m_message(std::move(message))
{
    // Start needs the name screen and a ready service, joining needs the live screen and the
    // joined flag. Whichever signal comes last completes the pair, so all three share one handler.
    connect(viewModel->session(), &PartySession::currentScreenChanged, this, &DemoScript::screenChanged);
    connect(viewModel->session(), &PartySession::hasUserJoinedMeetingChanged, this, &DemoScript::screenChanged);
    connect(host, &DemoHost::serviceStatusChanged, this, &DemoScript::screenChanged);
    connect(viewModel->session(), &PartySession::partyJoinErrorChanged, this, [this] {
        // Clearing an error changes the property too, and must not count as a failure.
        if (m_viewModel->partyJoinError() == PartyJoinError::noError)
            return;
        say(QStringLiteral("the party could not be started or joined: ") + rawValue(m_viewModel->partyJoinError()));
        emit failed();
    });
    connect(viewModel->roster(), &PartyRoster::allUsersChanged, this, &DemoScript::rosterChanged);
    connect(viewModel->chat(), &PartyChat::chatMessagesChanged, this, &DemoScript::chatChanged);
    // The first screen may already be showing, with no change left to signal. The zero timer looks
    // at it once the constructor is done.
    QTimer::singleShot(0, this, &DemoScript::screenChanged);
}

void DemoScript::screenChanged()
{
    if (!m_viewModel || !m_host)
        return;
    const PartyCurrentScreen screen = m_viewModel->currentScreen();
    // The start button, once: a party needs the party service the host points the module at.
    if (screen == PartyCurrentScreen::nameInput && !m_pressed && m_host->isServiceReady()) {
        // Set before the queued call, so a signal arriving in between cannot queue a second start.
        m_pressed = true;
        QTimer::singleShot(0, m_viewModel, [vm = m_viewModel] { vm->startParty(); });
        return;
    }
    if (screen != PartyCurrentScreen::live || !m_viewModel->hasUserJoinedMeeting() || m_joined)
        return;
    m_joined = true;
    say(QStringLiteral("in party %1 as %2").arg(m_viewModel->getCurrentPartyID(), m_viewModel->currentUserName()));
    // The user's own party: its invitation goes to the host (the invite button).
    if (m_viewModel->partyOwnerName().isEmpty())
        m_viewModel->sendShareInvitationNotification(OverlayScreen::none);
    rosterChanged();
}

void DemoScript::rosterChanged()
{
    if (!m_viewModel)
        return;
    for (const CVMeetingUserRef &user : m_viewModel->allUsers()) {
        // The local user is left out: only someone else's pictures show that media comes through.
        if (!user || user == m_viewModel->localUser())
            continue;
        const QString id = user->id();
        m_names.insert(id, user->displayName());
        // A picture may come after the participant: the participant says so.
        if (!m_watched.contains(user.data())) {
            m_watched.insert(user.data());
            connect(user.data(), &CVMeetingUser::changed, this, &DemoScript::rosterChanged);
            // The set holds bare addresses. A stale entry would make a new object at the same
            // address look already followed.
            connect(user.data(), &QObject::destroyed, this, [this, user = user.data()] { m_watched.remove(user); });
        }
        // Null while there is no source of this type; the participant's next change tries again.
        auto *source = qobject_cast<VideoFrameSource *>(user->streamView());
        if (!source || m_watched.contains(source))
            continue;
        m_watched.insert(source);
        connect(source, &VideoFrameSource::frameChanged, this, [this, source, id] {
            if (!source->frame().isNull())
                pictureShown(id);
        });
        connect(source, &QObject::destroyed, this, [this, source] { m_watched.remove(source); });
    }
}

void DemoScript::pictureShown(const QString &participantId)
{
    // With kPicturesSeen at 10, calls 1 to 9 return, the tenth goes on, and later ones return
    // again.
    if (++m_pictures[participantId] != kPicturesSeen)
        return;
    say(QStringLiteral("sees the pictures of ") + m_names.value(participantId));
    // Someone is there and their media comes through: the message reaches them as it is sent.
    if (!m_message.isEmpty() && !m_sent && m_viewModel) {
        // One message in all, even when several participants reach the count.
        m_sent = true;
        m_viewModel->sendChatTextMessage(m_message);
        say(QStringLiteral("sent a chat message"));
    }
}

void DemoScript::chatChanged()
{
    if (!m_viewModel)
        return;
    for (const WatchPartyChatMessage &entry : m_viewModel->chatMessages()) {
        // The whole list is walked at each change, so the ids already said keep old messages from
        // being logged again.
        if (entry.isSystemMessage || !entry.isIncomingMessage || m_messagesSaid.contains(entry.id))
            continue;
        m_messagesSaid.insert(entry.id);
        say(QStringLiteral("chat from %1: %2").arg(entry.userDisplayName, entry.messageText));
    }
}
