#include "media/reaction_rules.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "session/kt_watch_party_view_model.h"

namespace wp {

// Reaction timers are never cancelled: a second reaction replaces what is shown at once, and the
// first one's timer still ends the display at its own deadline.

void KTWatchPartyViewModel::sendReaction(int type)
{
    setIsReactionsClicked(false);
    setReactionState(true);
    setSelectedReactionType(type);
    runAfter(kOwnReactionWindow, this, [this] {
        setReactionState(false);
        setSelectedReactionType(-1);
    });
    if (auto *client = corvaneClient())
        client->sendReactionType(QString::number(type));
}

void KTWatchPartyViewModel::setReactionState(bool state)
{
    setIsReactionSend(state);
}

void KTWatchPartyViewModel::didRecieveReaction(const CVMeeting &, const CVMeetingUserRef &user,
                                               const QString &reactionsType)
{
    if (!user) {
        logLine(QStringLiteral("Reactions"), QStringLiteral("Reaction without a sender; ignored"));
        return;
    }
    setReceivedReactionType(reactionsType);
    setReactionReceivedUser(user);
    runAfter(kReceivedReactionWindow, this, [this] {
        setReactionReceivedUser({});
        setReceivedReactionType({});
    });
}

} // namespace wp
