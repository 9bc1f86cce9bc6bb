#pragma once

#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <optional>

namespace wp {
Q_NAMESPACE

/// The main screen.
enum class PartyCurrentScreen { configLoading, nameInput, joining, live, error };
Q_ENUM_NS(PartyCurrentScreen)

/// How the user is entering a party.
enum class PartyJoinCase { startParty, joinParty, rejoinSelfParty, rejoinOthersParty };
Q_ENUM_NS(PartyJoinCase)

/// A screen shown above the main screen.
enum class OverlayScreen {
    nameActiveInput,
    errorScreen,
    micCameraPermissionInfo,
    micCameraError,
    chat,
    partyMenu,
    leaveConfirm,
    leavingParty,
    none,
};
Q_ENUM_NS(OverlayScreen)

/// Outcome of the last create or join attempt.
enum class PartyJoinError {
    failedToJoin,
    failedToCreate,
    participantLimit,
    partyExpired,
    invalidData,
    unknownError,
    noError,
    partyLimitReached,
};
Q_ENUM_NS(PartyJoinError)

/// The notifications exchanged with the host; `rawValue()` gives the notification name.
enum class KTWatchPartyNotificationName {
    loginRequest,
    requestForJwtToken,
    jwtTokenToCreateParty,
    requestShareInvite,
    changeMediaPlayerVolume,
    guestUserLoginRequest,
    analyticsEvent,
};
Q_ENUM_NS(KTWatchPartyNotificationName)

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
    static KTPartyUserType loggedIn(const QString &userName) { return KTPartyUserType(false, userName); }
    static KTPartyUserType guest() { return KTPartyUserType(true, {}); }

    bool isGuest() const { return m_guest; }
    /// The host's display name of a logged-in user; empty for a guest.
    const QString &userName() const { return m_userName; }
    bool operator==(const KTPartyUserType &) const = default;

private:
    KTPartyUserType(bool guest, QString name) : m_guest(guest), m_userName(std::move(name)) {}
    bool m_guest;
    QString m_userName;
};

} // namespace wp
