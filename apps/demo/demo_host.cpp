/*
 * Acts as the application around the watch-party module: it answers the module's requests and
 * publishes each outcome through properties for a panel. Parties are made either by a
 * LocalPartyService started here or by an external server read beforehand into process-wide state.
 * A token request drives the setup: after a delay it makes sure a service is available, signs a
 * token with the secret that service shares, and posts it as a notification. Independently, a
 * timer advances a soundtrack clock and hands rendered sound to the party while the party takes
 * it. Invitations travel as links, and analytics events go to a file and a short recent list.
 */
#include "demo_host.h"

#include "demo_invitation.h"

#include "chat/local_gif_service.h"
#include "chat/tenor_client.h"
#include "media/local_reaction_service.h"
#include "media/programme_soundtrack.h"
#include "meeting/party_configuration.h"
#include "meeting/client_configuration.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "meeting/cv_types.h"
#include "meeting/janus/janus_meeting_client.h"
#include "meeting/jwt.h"
#include "meeting/programme_sound.h"
#include "meeting/inprocess/local_party_service.h"
#include "platform/log.h"
#include "platform/network_trust.h"
#include "platform/notification_center.h"
#include "platform/settings.h"
#include "session/kt_watch_party_view_model.h"
#include "session/party_enums.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QRandomGenerator>
#include <QTime>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace wp;

namespace {
QByteArray randomSecret()
{
    // A fresh signing secret per run: the demo's signer and its service share it, nothing else does.
    QByteArray bytes(32, Qt::Uninitialized);
    // The generator fills 32-bit words, so the 32 bytes are written as 8 of them; hex then turns
    // them into 64 printable characters.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}
} // namespace

// The string parameters are moved into the members, so the body must read m_userName and
// m_analyticsPath, not the parameters.
DemoHost::DemoHost(KTWatchPartyViewModel *viewModel, QString userName, QString analyticsPath, bool openLinks,
                   QObject *parent)
    : QObject(parent),
      m_viewModel(viewModel),
      m_userName(std::move(userName)),
      m_analyticsPath(std::move(analyticsPath)),
      m_openLinks(openLinks),
      m_signingSecret(randomSecret()),
      m_serviceStatus(QStringLiteral("not started"))
{
    // Opening a file for writing does not create its directory, so that has to exist first.
    QDir().mkpath(QFileInfo(m_analyticsPath).absolutePath());
    m_analyticsFile.setFileName(m_analyticsPath);
    // Each run starts with an empty file. If it cannot be opened the demo carries on: events are
    // still counted and listed, just not written.
    if (!m_analyticsFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        say(QStringLiteral("analytics file %1 cannot be written: %2").arg(m_analyticsPath, m_analyticsFile.errorString()));
    // The player's soundtrack plays on; whoever plays it, its position moves with time.
    m_soundtrackClock.start();
    // The tick only sets how often sound is delivered. The amount comes from m_soundtrackClock, so
    // a late tick does not slow the soundtrack down.
    m_soundtrackTimer.setInterval(20);
    connect(&m_soundtrackTimer, &QTimer::timeout, this, &DemoHost::playProgrammeSound);
    m_soundtrackTimer.start();
    if (m_viewModel)
        connect(m_viewModel->programmeSound(), &ProgrammeSound::isTakenChanged, this, [this] {
            emit programmeSoundStatusChanged();
            say(QStringLiteral("programme sound: ") + programmeSoundStatus());
        });
}

QString DemoHost::programmeSoundStatus() const
{
    return m_viewModel && m_viewModel->programmeSound()->isTaken()
               ? QStringLiteral("played by the party's sound, echo cancelled")
               : QStringLiteral("played by the player");
}

void DemoHost::playProgrammeSound()
{
    // What the player would have played by now, in one piece; this demo player has no speakers of its
    // own, so while the party does not take the sound it only moves on.
    const qint64 due = m_soundtrackClock.nsecsElapsed() * ProgrammeSoundtrack::kSampleRate / 1'000'000'000;
    // Renders what became due since the last tick, at most a tenth of a second. After a stall of
    // two seconds, for example, one tenth is written and the rest is skipped instead of flooding
    // the party with a backlog. The minimum is taken in 64 bits, before narrowing to int.
    const int frames = int(std::min<qint64>(due - m_soundtrackFrame, ProgrammeSoundtrack::kSampleRate / 10));
    if (frames <= 0)
        return;
    if (m_viewModel && m_viewModel->programmeSound()->isTaken())
        m_viewModel->programmeSound()->write(ProgrammeSoundtrack::render(m_soundtrackFrame, frames, m_playerVolume),
                                             ProgrammeSoundtrack::kSampleRate, ProgrammeSoundtrack::kChannels);
    // Moves on even when nothing was written, so the party picks the soundtrack up at its current
    // position and not where it was last taken.
    m_soundtrackFrame = due;
}

// Defined here because the header only forward-declares the service classes; the unique_ptr
// members need the complete types to delete them.
DemoHost::~DemoHost() = default;

void DemoHost::say(const QString &text)
{
    logLine(QStringLiteral("Demo"), text);
}

namespace {
// The party server the demo joins parties on, when one was given.
struct PartyServer {
    QString serviceHost;
    QString mediaServer;
    // Replaces the host's random secret, so that tokens are signed with the one this server's file
    // names.
    QByteArray tokenSecret;
};
// One value for the whole process, created on first use. It lives outside DemoHost because
// readPartyServer is static and can run before any host exists. Returning a reference lets the
// reader assign it.
std::optional<PartyServer> &partyServer()
{
    static std::optional<PartyServer> server;
    return server;
}
} // namespace

// All required fields are checked before anything takes effect: on false, no certificate has been
// added, no server stored and the client factory is untouched.
bool DemoHost::readPartyServer(const QString &path, QString *why)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    // At most 1 MiB is read. Malformed JSON, or a document cut off at that limit, parses to an
    // empty object and so fails the check for empty fields below.
    const QJsonObject connection = QJsonDocument::fromJson(file.read(1024 * 1024)).object();
    PartyServer server{connection.value(QStringLiteral("partyService")).toString(),
                       connection.value(QStringLiteral("mediaServer")).toString(),
                       connection.value(QStringLiteral("tokenSecret")).toString().toUtf8()};
    if (server.serviceHost.isEmpty() || server.mediaServer.isEmpty() || server.tokenSecret.isEmpty()) {
        *why = QStringLiteral("not a party server's connection file");
        return false;
    }
    // The list is optional, as a missing key gives an empty array. One string may hold several PEM
    // certificates, hence the inner loop.
    for (const QJsonValue &pem : connection.value(QStringLiteral("certificates")).toArray())
        for (const QSslCertificate &certificate : QSslCertificate::fromData(pem.toString().toLatin1()))
            NetworkTrust::addTrustedCertificate(certificate);
    partyServer() = server;
    // Affects meeting clients created from now on, which is why this has to run before the view
    // model is built.
    CVClient::setFactory([] { return std::make_unique<JanusMeetingClient>(); });
    return true;
}

bool DemoHost::usesPartyServer()
{
    return partyServer().has_value();
}

// Called for each token request, so repeated calls must be cheap: both paths return true without
// starting anything again once their service is set up. A party server, when one was read, takes
// precedence over the local service.
bool DemoHost::startService()
{
    if (const auto &server = partyServer()) {
        if (m_viewModel)
            m_viewModel->setcustomParameters({{rawValue(CVClientConstants::apiServerHost), server->serviceHost},
                                              {JanusMeetingClient::kServerUrlParameter, server->mediaServer}});
        m_signingSecret = server->tokenSecret;
        // The status text doubles as the mark that this server was already announced, so the
        // signal, the log line and the GIF service start happen only on the first call.
        if (m_serviceStatus != QStringLiteral("https://") + server->serviceHost) {
            m_serviceStatus = QStringLiteral("https://") + server->serviceHost;
            emit serviceStatusChanged();
            say(QStringLiteral("parties are made by the party server at https://") + server->serviceHost);
            startGifService();
        }
        return true;
    }
    if (m_service && m_service->isListening())
        return true;
    // Also replaces an instance whose earlier start failed, so a later token request tries again.
    m_service = std::make_unique<LocalPartyService>(m_signingSecret);
    if (!m_service->start()) {
        m_serviceStatus = QStringLiteral("failed: ") + m_service->errorString();
        emit serviceStatusChanged();
        say(QStringLiteral("create-party service failed to start: ") + m_service->errorString());
        return false;
    }
    // The certificate is trusted before the module learns the address, so that no connection can
    // reach the service while its certificate is still unknown.
    NetworkTrust::addTrustedCertificate(m_service->certificate());
    if (m_viewModel)
        m_viewModel->setcustomParameters({{rawValue(CVClientConstants::apiServerHost), m_service->hostText()}});
    m_serviceStatus = QStringLiteral("https://") + m_service->hostText();
    emit serviceStatusChanged();
    say(QStringLiteral("create-party service listening on https://") + m_service->hostText());
    startGifService();
    startReactionService();
    return true;
}

void DemoHost::startGifService()
{
    if (m_gifService && m_gifService->isListening())
        return;
    m_gifService = std::make_unique<LocalGifService>();
    if (!m_gifService->start()) {
        // The party goes on; only the GIF picker stays empty.
        say(QStringLiteral("GIF service failed to start: ") + m_gifService->errorString());
        return;
    }
    NetworkTrust::addTrustedCertificate(m_gifService->certificate());
    if (m_viewModel)
        m_viewModel->setcustomParameters(
            {{kTenorHostParameter, m_gifService->hostText()}, {kTenorApiKeyParameter, m_gifService->apiKey()}});
    say(QStringLiteral("GIF service listening on https://") + m_gifService->hostText());
}

// For the id "cat" the path is /gifs/cat-tiny.gif on the GIF service's current host.
QString DemoHost::gifAddress(const QString &id) const
{
    if (!m_gifService || !m_gifService->isListening())
        return {};
    return QStringLiteral("https://%1/gifs/%2-tiny.gif").arg(m_gifService->hostText(), id);
}

void DemoHost::startReactionService()
{
    if (m_reactionService && m_reactionService->isListening())
        return;
    m_reactionService = std::make_unique<LocalReactionService>();
    if (!m_reactionService->start()) {
        // The party goes on; reactions only show no animation.
        say(QStringLiteral("reaction service failed to start: ") + m_reactionService->errorString());
        return;
    }
    NetworkTrust::addTrustedCertificate(m_reactionService->certificate());
    // Starts from the default configuration and replaces only the reactions' address and count, so
    // the announced map keeps the other defaults.
    QVariantMap configuration = defaultMeetingConfiguration();
    configuration.insert(PartyConfiguration::kReactionsBaseUrlKey, m_reactionService->baseUrl());
    configuration.insert(PartyConfiguration::kReactionsCountKey, LocalReactionService::kReactionCount);
    SimulatedMeeting::instance().announceConfiguration(configuration);
    say(QStringLiteral("reaction animations served at ") + m_reactionService->baseUrl());
}

void DemoHost::requestToGetJwtToken()
{
    say(QStringLiteral("token requested"));
    // The answer comes later, from the event loop. With this object as context, the timer does not
    // fire once the host is destroyed.
    QTimer::singleShot(m_tokenDelayMs, this, [this] {
        // Must come before signing: with a party server, startService replaces m_signingSecret. If
        // no service can be started, no token is posted and the request stays unanswered.
        if (!startService())
            return;
        const QByteArray token = Jwt::issue(m_userName, m_signingSecret);
        ++m_tokensIssued;
        emit tokensIssuedChanged();
        // The token goes back the way a host delivers it: the module's token notification.
        NotificationCenter::defaultCenter().post(rawValue(KTWatchPartyNotificationName::jwtTokenToCreateParty), nullptr,
                                                 QVariantMap{{QStringLiteral("jwtToken"), QString::fromLatin1(token)}});
        say(QStringLiteral("token issued by the local signer"));
    });
}

void DemoHost::pressTermsAndConditionLink(const QVariant &url)
{
    const QUrl link = url.toUrl();
    if (!link.isValid() || (link.scheme() != QLatin1String("https") && link.scheme() != QLatin1String("http"))) {
        m_termsLink = QStringLiteral("(no terms page configured)");
        emit termsLinkChanged();
        say(QStringLiteral("terms link pressed without a usable address"));
        return;
    }
    m_termsLink = link.toString();
    emit termsLinkChanged();
    say(QStringLiteral("terms link: ") + m_termsLink);
    if (m_openLinks)
        QDesktopServices::openUrl(link);
}

void DemoHost::requestToShareInvite(const QString &meetingID, const QString &meetingPIN, const QString &userName)
{
    // These fields are set together before the single invitationChanged, so a panel reading them
    // on that signal never mixes two invitations.
    m_invitationRoom = meetingID;
    m_invitationPin = meetingPIN;
    m_invitationFrom = userName;
    m_invitationLink = DemoInvitation{meetingID, meetingPIN, userName}.link();
    emit invitationChanged();
    // The PIN (and so the link) is shown on screen to the user who shares it, never written to the output.
    say(QStringLiteral("invitation to room %1 from %2 shown").arg(meetingID, userName));
    if (!m_invitationFile.isEmpty()) {
        QString why;
        // The newline makes it a proper text line; openInvitation accepts the file's content
        // unchanged, since fromLink trims it. Messages name the path but not the link, which
        // contains the PIN.
        if (writeOwnerOnlyFile(m_invitationFile, m_invitationLink.toUtf8() + '\n', &why))
            say(QStringLiteral("invitation link written to ") + m_invitationFile);
        else
            say(QStringLiteral("invitation link could not be written to %1: %2").arg(m_invitationFile, why));
    }
}

void DemoHost::setInvitationNote(const QString &note)
{
    m_invitationNote = note;
    emit invitationNoteChanged();
}

void DemoHost::copyInvitation()
{
    if (m_invitationLink.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(m_invitationLink);
    setInvitationNote(QStringLiteral("Link copied"));
}

bool DemoHost::openInvitation(const QString &text)
{
    // The text is parsed before the party state is looked at, so a wrong link is reported as such
    // even during a party.
    const std::optional<DemoInvitation> invitation = DemoInvitation::fromLink(text);
    if (!invitation) {
        setInvitationNote(QStringLiteral("That is no invitation link"));
        say(QStringLiteral("the text opened is no invitation link"));
        return false;
    }
    if (!m_viewModel || m_viewModel->isUserAlreadyInParty()) {
        setInvitationNote(QStringLiteral("Leave the party to open another"));
        return false;
    }
    const QString from = invitation->from.isEmpty() ? QStringLiteral("a friend") : invitation->from;
    // Hands the invitation's data to the view model without joining; joining remains the user's
    // step.
    m_viewModel->setMeetingData(invitation->party, invitation->pin, from);
    setInvitationNote(QStringLiteral("Opened the invitation from ") + from);
    say(QStringLiteral("invitation to room %1 from %2 opened").arg(invitation->party, from));
    return true;
}

void DemoHost::requiredToChangeMediaPlayerVolume(double level)
{
    // Out-of-range levels are clamped: 1.4 is kept as 1.0 and -0.2 as 0. The next soundtrack tick
    // renders with the new value.
    m_playerVolume = qBound(0.0, level, 1.0);
    emit playerVolumeChanged();
    say(QStringLiteral("player volume %1%").arg(qRound(m_playerVolume * 100)));
}

void DemoHost::requestForUserLogin()
{
    m_loginRequested = true;
    emit loginRequestedChanged();
    say(QStringLiteral("login requested"));
}

void DemoHost::logIn()
{
    m_loginRequested = false;
    emit loginRequestedChanged();
    // The name given to the module is the same one the tokens are issued for.
    if (m_viewModel)
        m_viewModel->setUserType(KTPartyUserType::loggedIn(m_userName));
    say(QStringLiteral("logged in as ") + m_userName);
}

void DemoHost::dismissLogin()
{
    m_loginRequested = false;
    emit loginRequestedChanged();
}

void DemoHost::requestToSendAnalyticsEvent(const QVariantMap &event)
{
    // Compact JSON has no line breaks, so the file holds one event per line. The flush below makes
    // each event readable by others straight away.
    const QByteArray line = QJsonDocument::fromVariant(event).toJson(QJsonDocument::Compact);
    if (m_analyticsFile.isOpen()) {
        m_analyticsFile.write(line + '\n');
        m_analyticsFile.flush();
    }
    // The name sits at meta.data.eventName. Where a level is missing the lookup gives an empty
    // string, and the entry shows just the time.
    const QString name = event.value(QStringLiteral("meta")).toMap().value(QStringLiteral("data")).toMap()
                             .value(QStringLiteral("eventName")).toString();
    m_recentEvents.prepend(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + name);
    // Newest first, with at most eight kept. The total keeps growing: after nine events the list
    // has 8 entries and m_eventCount is 9. Both share one signal, so both are updated before it is
    // emitted.
    while (m_recentEvents.size() > 8)
        m_recentEvents.removeLast();
    ++m_eventCount;
    emit recentEventsChanged();
}
