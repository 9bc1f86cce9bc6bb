#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace wp {

/// Keys of the meeting client's parameters.
enum class CVClientConstants { osType, getConfigOnLoad, maxParticipantsLimit, apiServerHost, roomRegistry };

/// Raw (text) value of a client parameter key.
QString rawValue(CVClientConstants key);

/// The web service the meeting platform uses; `rawValue()` is its host name.
class CVApiServer
{
public:
    explicit CVApiServer(QString host = {}) : m_host(std::move(host)) {}
    const QString &rawValue() const { return m_host; }
    bool operator==(const CVApiServer &) const = default;

private:
    QString m_host;
};

enum class CVUserRole { speaker, listener, host };
enum class CVUserLeftReason { leaveMeeting, removedByHost, meetingEnded, connectionLost };
enum class CVMeetingRefreshReason { participantUpdated, meetingUpdated, reconnected };

struct CVJoinMeetingData {
    QString meetingId;
    QString meetingPin;
    QString displayName;
};

struct CVJoinMeetingConfig {
    CVUserRole userRole = CVUserRole::speaker;
    bool isInitialAudioOn = true;
    bool isInitialVideoOn = true;
};

/// Why a join failed. The first two cases carry a text.
class CVMeetingJoinError
{
public:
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

    explicit CVMeetingJoinError(Kind kind, QString text = {}) : m_kind(kind), m_text(std::move(text)) {}
    static CVMeetingJoinError failedToJoinCall(const QString &text) { return CVMeetingJoinError(Kind::failedToJoinCall, text); }
    static CVMeetingJoinError other(const QString &text) { return CVMeetingJoinError(Kind::other, text); }

    Kind kind() const { return m_kind; }
    /// The text of `failedToJoinCall` and `other`; empty for the other cases.
    const QString &text() const { return m_text; }
    bool operator==(const CVMeetingJoinError &) const = default;

private:
    Kind m_kind;
    QString m_text;
};

/// An error answered by the meeting service for a request.
class CVApiRequestError
{
public:
    explicit CVApiRequestError(QString message = {}, int code = 0) : m_message(std::move(message)), m_code(code) {}
    QString getMessageString() const { return m_message; }
    int code() const { return m_code; }

private:
    QString m_message;
    int m_code;
};

} // namespace wp
