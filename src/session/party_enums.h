#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>

namespace wp {
Q_NAMESPACE

/// The main screen.
///
/// - `configLoading`: the configuration has not arrived yet (the first screen).
/// - `nameInput`: the home screen: the name and the start (or join, or rejoin) button.
/// - `joining`: a party is being created or joined.
/// - `live`: the user is in the party.
/// - `error`: a plain error text; the module never sets it (a failed join shows on `nameInput`
///   with the join-error sheet).
enum class PartyCurrentScreen { configLoading, nameInput, joining, live, error };
Q_ENUM_NS(PartyCurrentScreen)

/// How the user is entering a party.
///
/// - `startParty`: the user starts a party of their own (a token is asked of the host).
/// - `joinParty`: the user came through an invitation (KTWatchPartyViewModel::setMeetingData()).
/// - `rejoinSelfParty`: the user left their own party and may enter it again.
/// - `rejoinOthersParty`: the user left someone else's party and may enter it again.
enum class PartyJoinCase { startParty, joinParty, rejoinSelfParty, rejoinOthersParty };
Q_ENUM_NS(PartyJoinCase)

/// A screen shown above the main screen.
enum class OverlayScreen {
    nameActiveInput, ///< the name editor
    errorScreen, ///< not shown by the module
    micCameraPermissionInfo, ///< while camera and microphone access is asked for
    micCameraError, ///< access was refused: the party cannot start
    chat, ///< the chat
    partyMenu, ///< the party menu (participants, volumes)
    leaveConfirm, ///< the question whether to leave
    leavingParty, ///< while the party is being left
    none, ///< nothing above the main screen
};
Q_ENUM_NS(OverlayScreen)

/// Outcome of the last create or join attempt.
enum class PartyJoinError {
    failedToJoin, ///< not set by the module (reads as unknownError)
    failedToCreate, ///< not set by the module (reads as unknownError)
    participantLimit, ///< the party is full
    partyExpired, ///< the invitation is unknown or its party has ended
    invalidData, ///< not set by the module (reads as partyExpired)
    unknownError, ///< anything else: no token, no service, no answer
    noError, ///< no attempt failed
    partyLimitReached, ///< the service refused another party for this user
};
Q_ENUM_NS(PartyJoinError)

/// The notifications exchanged with the host; `rawValue()` gives the notification name.
enum class KTWatchPartyNotificationName {
    loginRequest, ///< to the host: a guest must log in ("kt_wp_party_user_login_request")
    requestForJwtToken, ///< to the host: a token is needed to create a party ("kt_wp_party_request_jwt_token")
    jwtTokenToCreateParty, ///< from the host: the token, user info {"jwtToken": token} ("kt_wp_party_create_jwt_token")
    requestShareInvite, ///< to the host: share the invitation ("kt_wp_party_share_invite_request")
    changeMediaPlayerVolume, ///< to the host: user info {"newLevel": float} ("kt_wp_party_change_media_player_volume")
    guestUserLoginRequest, ///< reserved: the module neither posts nor observes it ("kt_wp_party_request_to_user_login")
    analyticsEvent, ///< to the host: one analytics event ("kt_wp_party_analytics_event")
    playerSyncRequest, ///< to the host: where its player should be, see PartyPlayerSyncRequest ("kt_wp_party_player_sync_request")
};
Q_ENUM_NS(KTWatchPartyNotificationName)

/// The notification name (the "kt_wp_party_…" text), not the case name.
QString rawValue(KTWatchPartyNotificationName name);

/// Raw value of a text enumeration: its case name.
template <typename E>
QString rawValue(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(int(value)));
}

/// The case whose name is `raw`, or nothing for an unknown text.
template <typename E>
std::optional<E> fromRawValue(const QString &raw)
{
    bool ok = false;
    const int v = QMetaEnum::fromType<E>().keyToValue(raw.toLatin1().constData(), &ok);
    if (!ok || raw.isEmpty())
        return std::nullopt;
    return E(v);
}

/// The user type the host hands over: logged in with a name, or a guest.
class KTPartyUserType
{
public:
    /// A user logged in to the host, under the host's display name.
    static KTPartyUserType loggedIn(const QString &userName) { return KTPartyUserType(false, userName); }
    /// A user not logged in to the host.
    static KTPartyUserType guest() { return KTPartyUserType(true, {}); }

    /// Not logged in to the host.
    bool isGuest() const { return m_guest; }
    /// The host's display name of a logged-in user; empty for a guest.
    const QString &userName() const { return m_userName; }
    /// Same kind and name.
    bool operator==(const KTPartyUserType &) const = default;

private:
    KTPartyUserType(bool guest, QString name) : m_guest(guest), m_userName(std::move(name)) {}
    bool m_guest;
    QString m_userName;
};

} // namespace wp
