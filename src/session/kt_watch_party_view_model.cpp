/*
 * Builds the four parts that hold the party's state, wires their change signals to the signals of
 * the same name on the view model, and then starts the session. The order is fixed: roster, chat
 * and media come first because the session is constructed from them, and the wiring precedes the
 * start so that early assignments are heard. The two functions at the end reshape shared
 * participant references and the optional GIF into types that QML can read.
 */
#include "kt_watch_party_view_model.h"

namespace wp {

// Roster, chat and media get a lambda instead of a client pointer, so each use asks the session
// for the client it has at that moment. The lambda reads m_session, which is set last in this
// list, so it is meant to run only after construction of the parts. Passing this as parent ties
// the lifetime of the parts to the view model.
KTWatchPartyViewModel::KTWatchPartyViewModel(QObject *parent)
    : QObject(parent),
      m_roster(new PartyRoster([this] { return corvaneClient(); }, this)),
      m_chat(new PartyChat([this] { return corvaneClient(); }, this)),
      m_media(new MediaControls([this] { return corvaneClient(); }, this)),
      m_session(new PartySession(m_roster, m_chat, m_media, this, this, this))
{
    // The list type is spelled out because the four pointers have different types and would not
    // deduce to a common one. objectWillChange is declared in their shared base, so one loop
    // serves all four and listeners of the view model hear a coming change in whichever part it
    // happens.
    for (ObservableObject *concern : std::initializer_list<ObservableObject *>{m_roster, m_chat, m_media, m_session})
        connect(concern, &ObservableObject::objectWillChange, this, &KTWatchPartyViewModel::objectWillChange);
    // Each line below pairs a signal of a part with the view model's own. A property without such
    // a line would still read correctly, but QML bindings made through the view model would not
    // update when it changes.
    forward(m_session, &PartySession::screenSizeChanged, &KTWatchPartyViewModel::screenSizeChanged);
    forward(m_session, &PartySession::currentScreenChanged, &KTWatchPartyViewModel::currentScreenChanged);
    forward(m_session, &PartySession::joiningCaseChanged, &KTWatchPartyViewModel::joiningCaseChanged);
    forward(m_session, &PartySession::partyJoinErrorChanged, &KTWatchPartyViewModel::partyJoinErrorChanged);
    forward(m_session, &PartySession::currentOverlayScreenChanged, &KTWatchPartyViewModel::currentOverlayScreenChanged);
    forward(m_session, &PartySession::currentUserNameChanged, &KTWatchPartyViewModel::currentUserNameChanged);
    forward(m_session, &PartySession::isErrorInCurrentUserNameChanged, &KTWatchPartyViewModel::isErrorInCurrentUserNameChanged);
    forward(m_media, &MediaControls::isLocalUserMicMutedChanged, &KTWatchPartyViewModel::isLocalUserMicMutedChanged);
    forward(m_media, &MediaControls::isLocalUserVideoMutedChanged, &KTWatchPartyViewModel::isLocalUserVideoMutedChanged);
    forward(m_roster, &PartyRoster::localUserChanged, &KTWatchPartyViewModel::localUserChanged);
    forward(m_roster, &PartyRoster::allUsersChanged, &KTWatchPartyViewModel::allUsersChanged);
    forward(m_chat, &PartyChat::chatMessagesChanged, &KTWatchPartyViewModel::chatMessagesChanged);
    forward(m_session, &PartySession::isWaitingForJWTTokenChanged, &KTWatchPartyViewModel::isWaitingForJWTTokenChanged);
    forward(m_media, &MediaControls::currentMediaPlayerVolumeChanged, &KTWatchPartyViewModel::currentMediaPlayerVolumeChanged);
    forward(m_media, &MediaControls::currentPartyVolumeChanged, &KTWatchPartyViewModel::currentPartyVolumeChanged);
    forward(m_chat, &PartyChat::tenorGIFsChanged, &KTWatchPartyViewModel::tenorGIFsChanged);
    forward(m_chat, &PartyChat::currentSearchedGifsChanged, &KTWatchPartyViewModel::currentSearchedGifsChanged);
    forward(m_chat, &PartyChat::isSearchingGIFsChanged, &KTWatchPartyViewModel::isSearchingGIFsChanged);
    forward(m_chat, &PartyChat::currentlySelectedGIFChanged, &KTWatchPartyViewModel::currentlySelectedGIFChanged);
    forward(m_chat, &PartyChat::unreadMessageCountChanged, &KTWatchPartyViewModel::unreadMessageCountChanged);
    forward(m_session, &PartySession::keyboardHeightChanged, &KTWatchPartyViewModel::keyboardHeightChanged);
    forward(m_roster, &PartyRoster::isUserSpeakingOnMuteChanged, &KTWatchPartyViewModel::isUserSpeakingOnMuteChanged);
    forward(m_roster, &PartyRoster::isConnectedToNetworkChanged, &KTWatchPartyViewModel::isConnectedToNetworkChanged);
    forward(m_roster, &PartyRoster::loudestUserUidChanged, &KTWatchPartyViewModel::loudestUserUidChanged);
    forward(m_media, &MediaControls::isReactionsClickedChanged, &KTWatchPartyViewModel::isReactionsClickedChanged);
    forward(m_media, &MediaControls::isReactionSendChanged, &KTWatchPartyViewModel::isReactionSendChanged);
    forward(m_media, &MediaControls::reactionReceivedUserChanged, &KTWatchPartyViewModel::reactionReceivedUserChanged);
    // No Q_PROPERTY belongs to this signal, so QML cannot bind to the value; listeners read it
    // through the C++ getter.
    forward(m_session, &PartySession::forceExitPartyCompletionChanged, &KTWatchPartyViewModel::forceExitPartyCompletionChanged);
    forward(m_media, &MediaControls::outputVolumeObserveChanged, &KTWatchPartyViewModel::outputVolumeObserveChanged);
    forward(m_media, &MediaControls::reactionsbaseurlChanged, &KTWatchPartyViewModel::reactionsbaseurlChanged);
    forward(m_media, &MediaControls::reactionsCountChanged, &KTWatchPartyViewModel::reactionsCountChanged);
    forward(m_media, &MediaControls::selectedReactionTypeChanged, &KTWatchPartyViewModel::selectedReactionTypeChanged);
    forward(m_media, &MediaControls::receivedReactionTypeChanged, &KTWatchPartyViewModel::receivedReactionTypeChanged);
    forward(m_session, &PartySession::hasUserJoinedMeetingChanged, &KTWatchPartyViewModel::hasUserJoinedMeetingChanged);
    forward(m_chat, &PartyChat::isGifEnabledChanged, &KTWatchPartyViewModel::isGifEnabledChanged);
    forward(m_session, &PartySession::isUserTavuGuestChanged, &KTWatchPartyViewModel::isUserTavuGuestChanged);
    forward(m_session, &PartySession::guestUserAccessLimitChanged, &KTWatchPartyViewModel::guestUserAccessLimitChanged);
    forward(m_session, &PartySession::guestAccessCountsChanged, &KTWatchPartyViewModel::guestAccessCountsChanged);
    forward(m_session, &PartySession::meetingIDChanged, &KTWatchPartyViewModel::meetingIDChanged);
    forward(m_session, &PartySession::meetingPINChanged, &KTWatchPartyViewModel::meetingPINChanged);
    forward(m_session, &PartySession::partyOwnerNameChanged, &KTWatchPartyViewModel::partyOwnerNameChanged);
    forward(m_session, &PartySession::termsConditionURLChanged, &KTWatchPartyViewModel::termsConditionURLChanged);
    forward(m_session, &PartySession::mixpanelEventsEnabledChanged, &KTWatchPartyViewModel::mixpanelEventsEnabledChanged);
    forward(m_session, &PartySession::nameInputErrorMessageChanged, &KTWatchPartyViewModel::nameInputErrorMessageChanged);
    forward(m_session, &PartySession::isForcePartyExitChanged, &KTWatchPartyViewModel::isForcePartyExitChanged);
    forward(m_session, &PartySession::configLoaderImageChanged, &KTWatchPartyViewModel::configLoaderImageChanged);
    forward(m_session, &PartySession::sdkUIStringsChanged, &KTWatchPartyViewModel::sdkUIStringsChanged);
    forward(m_chat, &PartyChat::currentUserGuestIDSChanged, &KTWatchPartyViewModel::currentUserGuestIDSChanged);
    forward(m_roster, &PartyRoster::showNoInternetViewChanged, &KTWatchPartyViewModel::showNoInternetViewChanged);
    forward(m_roster, &PartyRoster::showSpeakingOnMuteViewChanged, &KTWatchPartyViewModel::showSpeakingOnMuteViewChanged);
    forward(m_roster, &PartyRoster::showActiveSpeakerChanged, &KTWatchPartyViewModel::showActiveSpeakerChanged);
    forward(m_chat, &PartyChat::tenorGifsBackupChanged, &KTWatchPartyViewModel::tenorGifsBackupChanged);
    // Start-up assigns properties: everything above must already pass them on.
    m_session->start();
}

// Nothing is deleted here because QObject deletes its children in its own destructor. By then the
// members and delegate bases of this class are already gone, so the parts must not call back into
// the view model while they are being destroyed.
KTWatchPartyViewModel::~KTWatchPartyViewModel() = default;

// QML needs plain QObject pointers, so the shared references are unwrapped into a new list on each
// read. The pointers do not keep the participants alive: after the roster replaces its list, an
// older result may point to a participant that has been released.
QList<QObject *> KTWatchPartyViewModel::allUsersObjects() const
{
    QList<QObject *> out;
    out.reserve(allUsers().size());
    for (const auto &user : allUsers())
        out.append(user.data());
    return out;
}

// Without a chosen GIF the result is an invalid QVariant, which QML sees as undefined. Otherwise
// the variant holds a copy, so a later change of the selection does not alter a value already
// read.
QVariant KTWatchPartyViewModel::currentlySelectedGIFVariant() const
{
    const auto &gif = currentlySelectedGIF();
    return gif ? QVariant::fromValue(*gif) : QVariant();
}

} // namespace wp
