// The party server's create-party service: places each party's rooms on one of its media servers (the
// least loaded of those that answer) and answers like the meeting platform's service. It keeps nothing
// of its own: the parties live in the media servers, invitations and credentials are worked out from
// its secrets, so any number of copies with the same settings answer alike and a restart loses nothing.
// Started by scripts/party-server, which starts the media servers and the relay first and hands this
// program its settings.
//
//   watchparty-party-server --settings <file> [--connection <file>] [--listen <address>] [--port <n>]
//                           [--media-server <ws url>] [--public-media-server <url>] [--room-lifetime <s>]
//                           [--relay <turn:host:port?transport=tcp|udp>]... [--relay-lifetime <s>]
//                           [--balancer <address>]...
//
// The settings file (INI, readable by its owner only) holds "tokenSecret", "roomSecret", "turnSecret"
// (with relays) and either "adminKey" (one media server, --media-server) or one group per media server:
//   [media.<name>]  serviceUrl=ws://10.0.0.5:8188/  publicUrl=wss://media1.example:8989/  adminKey=…
// None of the secrets is ever printed or logged. The connection file this program writes (owner only) is what a
// demo on another machine needs: the service's address, the media server's, the certificates to trust
// and the token secret (the demo signs its own tokens, as a host's back end would).

#include "meeting/janus/media_server_pool.h"
#include "meeting/party_configuration.h"
#include "meeting/inprocess/local_party_service.h"
#include "platform/log.h"
#include "platform/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>

using namespace wp;

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void say(const QString &text)
{
    std::printf("party server: %s\n", qPrintable(text));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Create-party service of a party server"));
    parser.addHelpOption();
    const QCommandLineOption settingsOption(QStringLiteral("settings"), QStringLiteral("Secrets (INI file)."), QStringLiteral("file"));
    const QCommandLineOption connectionOption(QStringLiteral("connection"), QStringLiteral("Where to write the connection file."),
                                              QStringLiteral("file"));
    const QCommandLineOption listenOption(QStringLiteral("listen"), QStringLiteral("Address to listen on."),
                                          QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption mediaOption(QStringLiteral("media-server"), QStringLiteral("The media server, as this program reaches it."),
                                         QStringLiteral("url"), QStringLiteral("ws://127.0.0.1:8188/"));
    const QCommandLineOption publicMediaOption(QStringLiteral("public-media-server"),
                                               QStringLiteral("The media server, as participants reach it."), QStringLiteral("url"));
    const QCommandLineOption mediaCertificateOption(QStringLiteral("media-certificate"),
                                                    QStringLiteral("The media server's certificate (PEM), for participants to trust."),
                                                    QStringLiteral("file"));
    const QCommandLineOption lifetimeOption(QStringLiteral("room-lifetime"), QStringLiteral("Seconds a party lasts (0: for ever)."),
                                            QStringLiteral("seconds"), QStringLiteral("0"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption relayOption(QStringLiteral("relay"), QStringLiteral("A TURN relay participants may use (repeatable)."),
                                         QStringLiteral("turn url"));
    const QCommandLineOption relayLifetimeOption(QStringLiteral("relay-lifetime"),
                                                 QStringLiteral("Seconds the relay credentials given for a party last; clients renew them."),
                                                 QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption certificateOption(QStringLiteral("certificate"),
                                               QStringLiteral("The service's certificate (PEM); every copy behind one address shows the same."),
                                               QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"), QStringLiteral("The certificate's private key (PEM)."), QStringLiteral("file"));
    const QCommandLineOption balancerOption(
        QStringLiteral("balancer"),
        QStringLiteral("A balancer in front of this copy (repeatable): its PROXY header or X-Forwarded-For names the client."),
        QStringLiteral("address"));
    parser.addOptions({settingsOption, connectionOption, listenOption, mediaOption, publicMediaOption, mediaCertificateOption,
                       lifetimeOption, portOption, relayOption, relayLifetimeOption, certificateOption, keyOption, balancerOption});
    parser.process(app);

    QSettings settings(parser.value(settingsOption), QSettings::IniFormat);
    const QByteArray tokenSecret = settings.value(QStringLiteral("tokenSecret")).toString().toUtf8();
    const QString roomSecret = settings.value(QStringLiteral("roomSecret")).toString();
    const QByteArray turnSecret = settings.value(QStringLiteral("turnSecret")).toString().toUtf8();
    if (tokenSecret.isEmpty() || roomSecret.isEmpty()) {
        say(QStringLiteral("the settings file lacks tokenSecret or roomSecret"));
        return 2;
    }
    const QHostAddress address(parser.value(listenOption));
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (address.isNull() || !portOk || port > 65535) {
        say(QStringLiteral("--listen needs an IP address and --port a port number"));
        return 2;
    }
    auto isMediaUrl = [](const QUrl &url) {
        return url.isValid() && !url.host().isEmpty() && (url.scheme() == QLatin1String("ws") || url.scheme() == QLatin1String("wss"));
    };
    QList<MediaServerPool::Server> servers;
    const QString mediaPrefix = QStringLiteral("media.");
    for (const QString &group : settings.childGroups()) {
        if (!group.startsWith(mediaPrefix))
            continue;
        const QString name = group.mid(mediaPrefix.size());
        const MediaServerPool::Server server{name, QUrl(settings.value(group + QStringLiteral("/serviceUrl")).toString()),
                                             QUrl(settings.value(group + QStringLiteral("/publicUrl")).toString()),
                                             settings.value(group + QStringLiteral("/adminKey")).toString()};
        if (!MediaServerPool::isValidName(name) || !isMediaUrl(server.serviceUrl) || !isMediaUrl(server.publicUrl)
            || server.adminKey.isEmpty()) {
            say(QStringLiteral("media server \"%1\": needs a name of 1 to 16 lower-case letters and digits, a ws:// or wss:// "
                               "serviceUrl and publicUrl, and an adminKey").arg(name.left(40)));
            return 2;
        }
        servers.append(server);
    }
    if (servers.isEmpty()) {
        // One media server, beside this service.
        const QString adminKey = settings.value(QStringLiteral("adminKey")).toString();
        const QUrl mediaServer(parser.value(mediaOption));
        const QUrl publicMediaServer(parser.isSet(publicMediaOption) ? parser.value(publicMediaOption) : parser.value(mediaOption));
        if (adminKey.isEmpty() || !isMediaUrl(mediaServer) || !isMediaUrl(publicMediaServer)) {
            say(QStringLiteral("one media server needs adminKey in the settings and --media-server a ws:// or wss:// address"));
            return 2;
        }
        servers.append({QStringLiteral("m1"), mediaServer, publicMediaServer, adminKey});
    }
    const QStringList relayUrls = parser.values(relayOption);
    for (const QString &relay : relayUrls) {
        if (!relay.startsWith(QLatin1String("turn:")) || relay.size() > 256) {
            say(QStringLiteral("--relay takes a turn: address"));
            return 2;
        }
    }
    if (!relayUrls.isEmpty() && turnSecret.isEmpty()) {
        say(QStringLiteral("relays need turnSecret in the settings"));
        return 2;
    }
    const auto relayLifetime = std::chrono::seconds(std::clamp(parser.value(relayLifetimeOption).toLongLong(), 120LL, 86400LL));

    if (parser.isSet(certificateOption) != parser.isSet(keyOption)) {
        say(QStringLiteral("--certificate and --key go together"));
        return 2;
    }
    QSslCertificate certificate;
    QSslKey key;
    if (parser.isSet(certificateOption)) {
        QFile certificateFile(parser.value(certificateOption));
        QFile keyFile(parser.value(keyOption));
        if (certificateFile.open(QIODevice::ReadOnly))
            certificate = QSslCertificate(certificateFile.readAll());
        if (keyFile.open(QIODevice::ReadOnly))
            key = QSslKey(keyFile.readAll(), QSsl::Ec);
        if (certificate.isNull() || key.isNull()) {
            say(QStringLiteral("cannot read the certificate or its key (an EC key in PEM)"));
            return 2;
        }
    }

    QList<QHostAddress> balancers;
    for (const QString &balancer : parser.values(balancerOption)) {
        const QHostAddress parsed(balancer);
        if (parsed.isNull()) {
            say(QStringLiteral("--balancer takes an IP address"));
            return 2;
        }
        balancers.append(parsed);
    }

    MediaServerPool pool(servers, roomSecret);
    LocalPartyService service(tokenSecret, 1'000'000);
    service.setListenAddress(address);
    service.setListenPort(quint16(port));
    service.setTrustedBalancers(balancers);
    if (!certificate.isNull())
        service.setIdentity(certificate, key);
    service.setRoomLifetime(std::chrono::seconds(parser.value(lifetimeOption).toLongLong()));
    // Invitations stay valid across restarts: the PINs and room credentials come from a secret that lasts.
    service.setAccessSecret(QMessageAuthenticationCode::hash("party access", roomSecret.toUtf8(), QCryptographicHash::Sha256));
    service.setOwnerSecretKey(roomSecret.toUtf8()); // the key the pool's text rooms are made with
    service.setRoomPlacer([&pool](auto credentialsOn, const QDateTime &expiresAt, auto done) {
        pool.place(std::move(credentialsOn), PartyConfiguration::kPartyCapacity, expiresAt, std::move(done));
    });
    // A party whose media server died goes on at the next one of its order, the same for every copy.
    service.setPartyLocator([&pool](const QString &named, const QString &partyId, const RoomCredentials &credentials,
                                    const QDateTime &expiresAt, auto done) {
        pool.locate(named, partyId, credentials, PartyConfiguration::kPartyCapacity, expiresAt, std::move(done));
    });
    // Each party's wrong invitations are counted on its media server, alike for every copy.
    service.setAttemptChecker([&pool](const QString &server, const QString &room, bool wrong, auto done) {
        pool.checkAttempt(server, room, wrong, std::move(done));
    });
    service.setPlaceDetails([&pool, relayUrls, turnSecret, relayLifetime](const QString &name,
                                                                        const QString &partyId) -> std::optional<RoomCredentials> {
        const auto server = pool.server(name);
        if (!server)
            return std::nullopt;
        RoomCredentials place;
        place.mediaServer = server->publicUrl;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QString &url : relayUrls)
            place.relays.append(turnRelay(url, turnSecret, partyId, now, relayLifetime));
        return place;
    });
    // Expired parties end on every media server, whichever copy of the service looks first.
    QTimer sweep;
    QObject::connect(&sweep, &QTimer::timeout, &pool, [&pool] { pool.sweepExpired(QDateTime::currentDateTimeUtc()); });
    sweep.start(10'000);
    if (!service.start()) {
        say(QStringLiteral("cannot start: ") + service.errorString());
        return 1;
    }

    QJsonArray certificates{QString::fromLatin1(service.certificate().toPem())};
    if (parser.isSet(mediaCertificateOption)) {
        QFile certificate(parser.value(mediaCertificateOption));
        if (certificate.open(QIODevice::ReadOnly))
            certificates.append(QString::fromLatin1(certificate.readAll()));
    }
    const QJsonObject connection{{QStringLiteral("partyService"), service.hostText()},
                                 {QStringLiteral("mediaServer"), servers.first().publicUrl.toString()},
                                 {QStringLiteral("certificates"), certificates},
                                 {QStringLiteral("tokenSecret"), QString::fromUtf8(tokenSecret)}};
    // Owner-only from its first byte: made anew with those permissions, never narrowed afterwards.
    const QString connectionFile = parser.value(connectionOption);
    if (!connectionFile.isEmpty() && !writeOwnerOnlyFile(connectionFile, QJsonDocument(connection).toJson())) {
        say(QStringLiteral("cannot write the connection file ") + connectionFile);
        return 1;
    }
    QStringList names;
    for (const MediaServerPool::Server &server : std::as_const(servers))
        names << QStringLiteral("%1 (%2)").arg(server.name, server.publicUrl.toString());
    say(QStringLiteral("create-party service on https://%1, media servers %2, %3 relay(s)")
            .arg(service.hostText(), names.join(QStringLiteral(", ")))
            .arg(relayUrls.size()));
    if (!connectionFile.isEmpty())
        say(QStringLiteral("a demo on another machine joins with: scripts/demo --party-server <a copy of %1>").arg(connectionFile));

    // Ends on SIGTERM or SIGINT: the handler only sets a flag, which a timer looks at.
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &app, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    watch.start(200);
    return app.exec();
}
