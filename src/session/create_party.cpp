#include "session/party_session.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/network_trust.h"
#include "session/watch_party.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace wp {

namespace {

const QString kNetworkArea = QStringLiteral("CVClient");

void applyCreatePartyResult(PartySession &session, const CreatePartyResult &result)
{
    if (const auto *party = std::get_if<WatchParty>(&result)) {
        session.setMeetingID(party->corvaneId);
        session.setMeetingPIN(party->roomPIN);
        session.setPartyOwnerSecret(party->ownerSecret);
        session.joinMeeting();
        return;
    }
    const auto failure = std::get<CreatePartyFailure>(result);
    logLine(kNetworkArea, QStringLiteral("Network ::: Create party failed: ") + describe(failure));
    session.setPartyJoinError(partyJoinErrorFor(failure));
    session.setCurrentScreen(PartyCurrentScreen::nameInput);
    emit session.analyticEvent(PartyAnalyticEvent::createPartyFailed, {});
}

} // namespace

void PartySession::createWatchParty(const QString &token)
{
    if (token.isEmpty()) {
        logLine(kNetworkArea, QStringLiteral("Network ::: Create party needs a token; none was given"));
        setPartyJoinError(PartyJoinError::unknownError);
        setCurrentScreen(PartyCurrentScreen::nameInput);
        return;
    }
    callCreatePartyApiRequest(token);
}

void PartySession::callCreatePartyApiRequest(const QString &token)
{
    // 1. The host's parameters may choose the service host read next.
    for (const QVariantMap &params : std::as_const(m_customParameters))
        m_corvaneClient->setParameters(params);
    // 2.–4. The address; the log shows it (or nothing) before a bad one fails.
    const std::optional<QUrl> url = createPartyUrl(m_corvaneClient->getServerEnvironment().rawValue());
    logLine(kNetworkArea, QStringLiteral("Network ::: URL is ") + (url ? url->toString() : QString()));
    if (!url) {
        dispatchToMain(this, [this] { applyCreatePartyResult(*this, CreatePartyFailure::badAddress); });
        return;
    }
    // 5. The name is sent, and kept, trimmed.
    setCurrentUserName(m_currentUserName.trimmed());
    // 6. Body.
    const PartyNameParts parts = splitPartyName(m_currentUserName);
    const QVariantMap fields{
        {QStringLiteral("name"), parts.name},
        {QStringLiteral("lname"), parts.lname},
        {QStringLiteral("uniqueId"), canonicalUuidText(QUuid::createUuid())},
    };
    const std::optional<QByteArray> body = createDataFromDictionary(fields);
    if (!body) {
        // An empty body would only be refused by the service, after a round trip the user waits through.
        dispatchToMain(this, [this] { applyCreatePartyResult(*this, CreatePartyFailure::unwritableBody); });
        return;
    }
    // 7. Headers, in their fixed order.
    const QUuid device = identifierForVendor().value_or(QUuid::createUuid());
    QNetworkRequest request = createPartyRequest(*url, token, canonicalUuidText(device));
    NetworkTrust::apply(request);

    // 8. Send, on a manager of its own: it starts with the trust in force now, and no other request's
    //    housekeeping (a manager drops running requests when its connections are cleared) can cut it off.
    auto *network = new QNetworkAccessManager(this);
    QNetworkReply *reply = network->post(request, *body);

    // 9. The reply arrives on the main thread; nothing is applied once the view model is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply, network] {
        network->deleteLater(); // the reply goes with it
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const std::optional<int> httpStatus = status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt;
        applyCreatePartyResult(*this, checkCreatePartyResponse(reply->error(), httpStatus, reply->readAll()));
    });
}

} // namespace wp
