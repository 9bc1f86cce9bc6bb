#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace wp {

/// Keys of the meeting client's parameters (`rawValue()` gives the key text). `roomRegistry`
/// ("cv_room_registry") is reserved: no client of this module reads it.
enum class CVClientConstants { osType, getConfigOnLoad, maxParticipantsLimit, apiServerHost, roomRegistry };

/// The client parameter that carries the owner secret of the party the client joins (text), given
/// to the party's creator by the create-party answer. With it the client is the party's owner as the
/// meeting attests it (see CVClient::didReceivePlaybackMessage()); no client ever logs it.
inline const QString kPartyOwnerSecretParameter = QStringLiteral("cv_party_owner_secret");

/// Raw (text) value of a client parameter key.
QString rawValue(CVClientConstants key);

/// The web service the meeting platform uses; `rawValue()` is its host name.
class CVApiServer
{
public:
    /// The service at `host` (a host name with an optional ":port").
    explicit CVApiServer(QString host = {}) : m_host(std::move(host)) {}
    /// The host name, with its port when one was given.
    const QString &rawValue() const { return m_host; }
    /// Same host text.
    bool operator==(const CVApiServer &) const = default;

private:
    QString m_host;
};

/// Role of a participant in a meeting; the party joins everyone as a `speaker`.
enum class CVUserRole { speaker, listener, host };
/// Why a participant left a meeting.
enum class CVUserLeftReason { leaveMeeting, removedByHost, meetingEnded, connectionLost };
/// Why the meeting client republished the meeting (didMeetingDataRefreshed()).
enum class CVMeetingRefreshReason { participantUpdated, meetingUpdated, reconnected };

/// What a join needs: the invitation (party identifier and PIN) and the name the others see.
struct CVJoinMeetingData {
    QString meetingId; ///< the party identifier
    QString meetingPin; ///< the PIN that opens the room
    QString displayName; ///< the local user's name as the others see it
};

/// How the local user enters the meeting.
struct CVJoinMeetingConfig {
    CVUserRole userRole = CVUserRole::speaker; ///< sends and receives media
    bool isInitialAudioOn = true; ///< microphone on when joined
    bool isInitialVideoOn = true; ///< camera on when joined
};

/// Why a join failed. The first two cases carry a text.
class CVMeetingJoinError
{
public:
    /// What went wrong; see JanusMeetingClient for how the networked client maps server errors.
    enum class Kind {
        failedToJoinCall,
        other,
        invalidConfiguration,
        invalidMeetingDetails,
        meetingExpired,
        failedToRegisterUser,
        maxParticipantsLimit,
        partyLimitReached,
    };

    /// An error of `kind`; only `failedToJoinCall` and `other` are meant to carry a `text`.
    explicit CVMeetingJoinError(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}
    /// An error of the kind of the same name, with a text saying what happened.
    ///@{
    static CVMeetingJoinError failedToJoinCall(const QString &text) { return CVMeetingJoinError(Kind::failedToJoinCall, text); }
    static CVMeetingJoinError other(const QString &text) { return CVMeetingJoinError(Kind::other, text); }
    ///@}

    /// What went wrong.
    Kind kind() const { return m_kind; }
    /// The text of `failedToJoinCall` and `other`; empty for the other cases.
    const QString &text() const { return m_text; }
    /// Same kind and text.
    bool operator==(const CVMeetingJoinError &) const = default;

private:
    Kind m_kind;
    QString m_text;
};

/// An error answered by the meeting service for a request.
class CVApiRequestError
{
public:
    /// The service's `message` and its numeric `code` (0 when it gave none).
    explicit CVApiRequestError(QString message = {}, int code = 0) : m_message(std::move(message)), m_code(code) {}
    /// The text the service answered, for the log.
    QString getMessageString() const { return m_message; }
    /// The service's error code (the in-process meeting: 409 not in a meeting, 404 unknown thread).
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

} // namespace wp
