#pragma once

// Types of the core library that the screens read, made known to QML under the WatchParty module.

#include "chat/chat_message_model.h"
#include "chat/party_chat.h"
#include "chat/tenor_gif_model.h"
#include "media/media_controls.h"
#include "media/participant_model.h"
#include "media/party_playback.h"
#include "media/party_roster.h"
#include "media/tab_bar.h"
#include "media/video_grid.h"
#include "meeting/cv_meeting.h"
#include "session/configuration.h"
#include "session/party_keyboard.h"
#include "session/party_session.h"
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

/// The texts, read as viewModel.configuration.sdkUIStrings.<name>.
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

/// The concerns behind the view model, read as viewModel.session, .configuration, .keyboard, .roster,
/// .chat, .media and .playback.
struct PartySessionForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartySession)
    QML_NAMED_ELEMENT(PartySession)
    QML_UNCREATABLE("Reached through the view model.")
};
struct PartyConfigurationStateForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartyConfigurationState)
    QML_NAMED_ELEMENT(PartyConfigurationState)
    QML_UNCREATABLE("Reached through the view model.")
};
struct PartyKeyboardForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartyKeyboard)
    QML_NAMED_ELEMENT(PartyKeyboard)
    QML_UNCREATABLE("Reached through the view model.")
};
struct PartyRosterForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartyRoster)
    QML_NAMED_ELEMENT(PartyRoster)
    QML_UNCREATABLE("Reached through the view model.")
};
struct PartyChatForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartyChat)
    QML_NAMED_ELEMENT(PartyChat)
    QML_UNCREATABLE("Reached through the view model.")
};
struct MediaControlsForeign {
    Q_GADGET
    QML_FOREIGN(wp::MediaControls)
    QML_NAMED_ELEMENT(MediaControls)
    QML_UNCREATABLE("Reached through the view model.")
};
struct PartyPlaybackForeign {
    Q_GADGET
    QML_FOREIGN(wp::PartyPlayback)
    QML_NAMED_ELEMENT(PartyPlayback)
    QML_UNCREATABLE("Reached through the view model.")
};

/// The list models the screens scroll.
struct ParticipantModelForeign {
    Q_GADGET
    QML_FOREIGN(wp::ParticipantModel)
    QML_NAMED_ELEMENT(ParticipantModel)
    QML_UNCREATABLE("The roster owns it.")
};
struct ChatMessageModelForeign {
    Q_GADGET
    QML_FOREIGN(wp::ChatMessageModel)
    QML_NAMED_ELEMENT(ChatMessageModel)
    QML_UNCREATABLE("The chat owns it.")
};
struct TenorGifModelForeign {
    Q_GADGET
    QML_FOREIGN(wp::TenorGifModel)
    QML_NAMED_ELEMENT(TenorGifModel)
    QML_UNCREATABLE("The chat owns it.")
};

/// One button of the live screen's bottom bar.
struct TabBarItemForeign {
    Q_GADGET
    QML_FOREIGN(wp::TabBarItem)
    QML_VALUE_TYPE(tabBarItem)
};

/// Where the live screen draws the participants' tiles.
struct VideoGridLayoutForeign {
    Q_GADGET
    QML_FOREIGN(wp::VideoGridLayout)
    QML_VALUE_TYPE(videoGridLayout)
};

} // namespace wp::qml
