#pragma once

#include "meeting/party_access.h"

#include "platform/local_https_service.h"
#include "platform/log.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

namespace wp {

/// The meeting platform's create-party web service, run on this machine for the demo and the tests.
///
/// It listens over HTTPS on 127.0.0.1 at a port chosen by the system, with a certificate generated
/// at start. POST "/api/thirdparty/validateExtTokenAndProvisionRoom" checks the "authorization"
/// header as an HS256 token signed with the configured secret (missing, malformed, badly signed or
/// expired → 401), checks the JSON body ("name", "lname", "uniqueId" texts → otherwise 400), refuses
/// with 403 {"message": "USER_LIMIT_REACHED_FOR_WATCHPARTY"} once `partyLimit()` parties were created,
/// and otherwise creates a room in `SimulatedMeeting::instance()` and answers 200
/// {"corvaneId": <room id>, "roomPIN": <PIN>, "ownerSecret": <the party's owner secret>}. Requests are served within `limits()` (bodies of
/// at most 64 KiB by default).
///
/// With a room creator (parties on a media server), a party's identifier is one the service can
/// recognise as its own (`issuePartyId`), its PIN and its rooms' credentials are worked out from the
/// access secret (`PartyAccessCodes`), and POST "/api/thirdparty/joinRoom"
/// {"corvaneId", "roomPIN"} exchanges an invitation for the credentials: 200 {"room", "roomKey"};
/// 404 {"message": "INVALID_MEETING_DETAILS"} for a wrong PIN and for a party that never was alike,
/// so the answer says nothing of who or what exists; 429 {"message": "TOO_MANY_ATTEMPTS",
/// "retryAfter": seconds} while `PartyAttemptLimiter` holds the party or the address back.
///
/// Use:
/// \code
///   LocalPartyService service(secret, /*partyLimit*/ 10);
///   if (!service.start()) qWarning() << service.errorString();
///   NetworkTrust::addTrustedCertificate(service.certificate());
///   viewModel.setcustomParameters({{rawValue(CVClientConstants::apiServerHost), service.hostText()}});
///   // tokens: Jwt::issue(userName, secret)
/// \endcode
class LocalPartyService : public LocalHttpsService
{
    Q_OBJECT

public:
    /// One request as it arrived, with the status it got.
    struct ReceivedRequest {
        QByteArray method;
        QString path;
        QList<QPair<QByteArray, QByteArray>> headers; ///< in the order they came
        QByteArray body;
        int status = 0;
    };

    /// `tokenSecret` must not be empty: without it the service refuses to start.
    explicit LocalPartyService(QByteArray tokenSecret, int partyLimit = 100, QObject *parent = nullptr);
    ~LocalPartyService() override;

    int partyLimit() const { return m_partyLimit; }
    void setPartyLimit(int limit) { m_partyLimit = limit; }
    /// Parties created since start (or since `resetPartyCount()`).
    int partyCount() const { return m_partyCount; }
    void resetPartyCount() { m_partyCount = 0; }
    /// How long a created room can be joined; zero means it never expires (the default).
    void setRoomLifetime(std::chrono::seconds lifetime) { m_roomLifetime = lifetime; }

    /// Makes each party's room somewhere else (a media server) instead of in the in-process meeting:
    /// called with the new party's room credentials; the request is answered once `done` is called
    /// (503 when it says the room could not be made).
    using RoomCreator = std::function<void(const RoomCredentials &room, std::function<void(bool ok)> done)>;
    void setRoomCreator(RoomCreator creator) { m_roomCreator = std::move(creator); }
    /// Places each party on one of several media servers instead (`MediaServerPool::place`): called
    /// with what gives the party's room credentials on a server (by name) and when the party ends
    /// (invalid: never); answers with the server's name, or nothing (503). The party's identifier is
    /// "<server>.<random><tag>" (`issuePartyId`), so an invitation alone tells where its rooms are and
    /// whether this service made it; its PIN and credentials are worked out from the whole identifier,
    /// so a forged one gets the same 404 as a wrong PIN.
    using RoomPlacer = std::function<void(std::function<RoomCredentials(const QString &server)> credentialsOn,
                                          const QDateTime &expiresAt, std::function<void(std::optional<QString> server)> done)>;
    void setRoomPlacer(RoomPlacer placer) { m_roomPlacer = std::move(placer); }
    /// With a room placer: the media server a joiner of `partyId` is sent to and the relays to reach
    /// it by (credentials for that party), as credentials without a room; nothing for a server the
    /// service does not know (404, as unknown).
    using PlaceDetails = std::function<std::optional<RoomCredentials>(const QString &server, const QString &partyId)>;
    void setPlaceDetails(PlaceDetails details) { m_placeDetails = std::move(details); }
    /// With a room placer: where a party lives now (`MediaServerPool::locate`), called with the server
    /// its identifier names, the identifier and its rooms' credentials; answers with the server's name
    /// or nothing (503). Unset, the named server.
    using PartyLocator = std::function<void(const QString &named, const QString &partyId, const RoomCredentials &credentials,
                                            const QDateTime &expiresAt, std::function<void(std::optional<QString> server)> done)>;
    void setPartyLocator(PartyLocator locator) { m_partyLocator = std::move(locator); }
    /// With a room creator and a room lifetime: called with a room's name when it expires.
    void setRoomRemover(std::function<void(const QString &room)> remover) { m_roomRemover = std::move(remover); }
    /// The secret PINs and room credentials are worked out from (random at construction). A service
    /// that must answer for parties made before it restarted sets the same one each time.
    void setAccessSecret(QByteArray secret) { m_accessSecret = std::move(secret); }
    /// With a room placer: where each party's wrong invitations are counted, on the party's media
    /// server, so that every copy of the service reads and adds to the same count and a restart forgets
    /// none (`MediaServerPool::checkAttempt`): called with the server's name, the party's rooms and
    /// whether the PIN was wrong. The join is then answered once it answers: held back → 429, not
    /// counted → 503. Only the per-address bucket stays in this copy.
    using AttemptChecker = std::function<void(const QString &server, const QString &room, bool wrong,
                                              std::function<void(AttemptVerdict)> done)>;
    void setAttemptChecker(AttemptChecker checker) { m_attemptChecker = std::move(checker); }
    /// The secret the parties' owner secrets are worked out from (`partyOwnerSecret` of the rooms'
    /// name); unset, the access secret. Parties on media servers need the secret their rooms are made
    /// with (`JanusRooms`' room secret), so that the text room asks for the owner secret answered here.
    void setOwnerSecretKey(QByteArray secret) { m_ownerSecretKey = std::move(secret); }
    /// The wrong invitations counted per party and per address; a test may set the clock it reads.
    PartyAttemptLimiter &attempts() { return m_attempts; }
    void setClock(std::function<PartyAttemptLimiter::Clock::time_point()> clock) { m_clock = std::move(clock); }

    /// The latest requests to the create-party path, oldest first; at most `maxRecordedRequests()`.
    QList<ReceivedRequest> requests() const { return m_requests; }
    int maxRecordedRequests() const { return m_maxRecordedRequests; }
    void setMaxRecordedRequests(int count);

private:
    bool canStart(QString *why) const override;
    HttpResponse handle(const HttpRequest &request) override;
    void handleLater(const HttpRequest &request, Responder respond) override;
    HttpResponse handleCreateParty(const HttpRequest &request);
    HttpResponse handleJoinRoom(const HttpRequest &request);
    void checkJoinRoom(const HttpRequest &request, Responder respond);
    /// A join request read: a refusal, or the party's codes and where it is.
    struct Invitation {
        QString partyId;
        bool issued = false; ///< an identifier this service handed out
        PartyAccessCodes codes;
        bool pinMatches = false;
        QString server;
        std::optional<RoomCredentials> place;
    };
    std::variant<HttpResponse, Invitation> readInvitation(const HttpRequest &request);
    void checkAttemptAt(Invitation invitation, const QString &address, Responder respond);
    HttpResponse joinRefused(int status, const QString &message, const QString &why, QJsonObject extra = {},
                             const QByteArray &method = "POST");
    HttpResponse joinGranted(const Invitation &invitation);
    HttpResponse heldBack(const QString &address, std::chrono::seconds retryAfter);
    HttpResponse notAParty();
    void placeParty(const ReceivedRequest &received, Responder respond);
    std::optional<HttpResponse> refusal(const HttpRequest &request, const ReceivedRequest &received);
    HttpResponse created(const ReceivedRequest &received, const QString &roomId, const QString &pin,
                         const QString &ownerSecret);
    QString ownerSecretOf(const QString &room) const;
    HttpResponse answer(ReceivedRequest received, const QJsonObject &body, int status);

    QByteArray m_secret;
    int m_partyLimit;
    int m_partyCount = 0;
    std::chrono::seconds m_roomLifetime{0};
    QList<ReceivedRequest> m_requests;
    RoomCreator m_roomCreator;
    RoomPlacer m_roomPlacer;
    PlaceDetails m_placeDetails;
    std::function<void(const QString &)> m_roomRemover;
    QByteArray m_accessSecret;
    QByteArray m_ownerSecretKey;
    PartyAttemptLimiter m_attempts;
    AttemptChecker m_attemptChecker;
    PartyLocator m_partyLocator;
    std::function<PartyAttemptLimiter::Clock::time_point()> m_clock;
    int m_partiesBeingCreated = 0;
    RepeatedLine m_heldBackLine{QStringLiteral("PartyService"),
                                QStringLiteral("Join refused (429): too many wrong invitations for the party or from its source")};
    RepeatedLine m_notAPartyLine{QStringLiteral("PartyService"), QStringLiteral("Join refused (404): not an invitation to a party here")};
    int m_maxRecordedRequests = 100;
};

} // namespace wp
