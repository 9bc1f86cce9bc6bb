#pragma once

// Types of the core library that the screens read, made known to QML under the WatchParty module.

#include "meeting/cv_meeting.h"
#include "session/kt_watch_party_view_model.h"
#include "session/party_enums.h"
#include "session/party_strings.h"

#include <QtQml/qqmlregistration.h>

namespace wp::qml {

/// The view model a host creates; QML may also create one (tests, QML-only hosts).
struct KTWatchPartyViewModelForeign {
    Q_GADGET
    QML_FOREIGN(wp::KTWatchPartyViewModel)
    QML_NAMED_ELEMENT(KTWatchPartyViewModel)
};

/// The state enumerations: WP.PartyCurrentScreen.live, WP.OverlayScreen.none, ...
namespace PartyEnumsForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(wp)
QML_NAMED_ELEMENT(WP)
} // namespace PartyEnumsForeign

/// The texts, read as viewModel.sdkUIStrings.<name>.
struct PartyStringsForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartyStrings)
    QML_VALUE_TYPE(partyStrings)
};

/// A participant as the screens read it.
struct CVMeetingUserForeign {
    Q_GADGET
    QML_FOREIGN(wp::CVMeetingUser)
    QML_NAMED_ELEMENT(CVMeetingUser)
    QML_UNCREATABLE("Participants come from the meeting.")
};

} // namespace wp::qml
