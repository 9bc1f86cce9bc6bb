#pragma once

#include "chat/chat_rows.h"
#include "session/party_enums.h"
#include "session/party_strings.h"

#include <QString>
#include <QStringList>

namespace wp {

// Which configured text a screen shows in which state. The screens bind to these; they choose nothing.

/// The first word of the party owner's name (split at single spaces); empty when there is none.
QString ownerFirstName(const QString &partyOwnerName);

/// The home screen's texts for each way of entering a party.
QString homePrimaryMessage(const PartyStrings &strings, PartyJoinCase joiningCase, const QString &partyOwnerName);
QString homeSecondaryMessage(const PartyStrings &strings, PartyJoinCase joiningCase, const QString &partyOwnerName);
QString homeNameHelperLabelText(const PartyStrings &strings, PartyJoinCase joiningCase);
QString homeStartButtonText(const PartyStrings &strings, PartyJoinCase joiningCase);

/// The join-error sheet's [primary, secondary] texts; two empty texts for `noError`.
QStringList joinErrorMessage(const PartyStrings &strings, PartyJoinError error);

/// The menu's line under the participants: full at exactly the party's capacity, otherwise an invitation.
QString participantInfoMessage(const PartyStrings &strings, int participantCount);

/// The menu's section title: the settings label in upper case (the participants title stays as configured).
QString menuSettingsTitle(const PartyStrings &strings);

/// The menu's count of participants against the party's capacity, "3/8".
QString participantCountText(int participantCount);

/// The texts of the chat's joined/left lines.
ChatTexts chatTexts(const PartyStrings &strings);

} // namespace wp
