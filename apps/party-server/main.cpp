// The party server's create-party service: creates each party's rooms on the media server beside it
// and answers like the meeting platform's service. Started by scripts/party-server, which starts the
// media server first and hands this program its settings.
//
//   watchparty-party-server --settings <file> --connection <file> [--listen <address>]
//                           [--media-server <ws url>] [--public-media-server <url>] [--room-lifetime <s>]
//
// The settings file (INI, readable by its owner only) holds "tokenSecret", "adminKey" and "roomSecret";
// none of them is ever printed or logged. The connection file this program writes (owner only) is what a
// demo on another machine needs: the service's address, the media server's, the certificates to trust
// and the token secret (the demo signs its own tokens, as a host's back end would).

#include "meeting/janus/janus_rooms.h"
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
#include <QTimer>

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
    parser.addOptions({settingsOption, connectionOption, listenOption, mediaOption, publicMediaOption, mediaCertificateOption,
                       lifetimeOption});
    parser.process(app);

    const QSettings settings(parser.value(settingsOption), QSettings::IniFormat);
    const QByteArray tokenSecret = settings.value(QStringLiteral("tokenSecret")).toString().toUtf8();
    const QString adminKey = settings.value(QStringLiteral("adminKey")).toString();
    const QString roomSecret = settings.value(QStringLiteral("roomSecret")).toString();
    if (tokenSecret.isEmpty() || adminKey.isEmpty() || roomSecret.isEmpty()) {
        say(QStringLiteral("the settings file lacks tokenSecret, adminKey or roomSecret"));
        return 2;
    }
    const QHostAddress address(parser.value(listenOption));
    const QUrl mediaServer(parser.value(mediaOption));
    const QUrl publicMediaServer(parser.isSet(publicMediaOption) ? parser.value(publicMediaOption) : parser.value(mediaOption));
    if (address.isNull() || !mediaServer.isValid() || !publicMediaServer.isValid()) {
        say(QStringLiteral("--listen needs an IP address and --media-server a ws:// or wss:// address"));
        return 2;
    }

    JanusRooms rooms(mediaServer, adminKey, roomSecret);
    LocalPartyService service(tokenSecret, 1'000'000);
    service.setListenAddress(address);
    service.setRoomLifetime(std::chrono::seconds(parser.value(lifetimeOption).toLongLong()));
    // Invitations stay valid across restarts: the PINs and room credentials come from a secret that lasts.
    service.setAccessSecret(QMessageAuthenticationCode::hash("party access", roomSecret.toUtf8(), QCryptographicHash::Sha256));
    service.setRoomCreator([&rooms](const RoomCredentials &room, std::function<void(bool)> done) {
        rooms.create(room.room, room.key, PartyConfiguration::kPartyCapacity, [done](bool ok, const QString &) { done(ok); });
    });
    service.setRoomRemover([&rooms](const QString &roomId) { rooms.expire(roomId, [](bool, const QString &) {}); });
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
                                 {QStringLiteral("mediaServer"), publicMediaServer.toString()},
                                 {QStringLiteral("certificates"), certificates},
                                 {QStringLiteral("tokenSecret"), QString::fromUtf8(tokenSecret)}};
    // Owner-only from its first byte: made anew with those permissions, never narrowed afterwards.
    const QString connectionFile = parser.value(connectionOption);
    if (!writeOwnerOnlyFile(connectionFile, QJsonDocument(connection).toJson())) {
        say(QStringLiteral("cannot write the connection file ") + connectionFile);
        return 1;
    }
    say(QStringLiteral("create-party service on https://%1, media server %2").arg(service.hostText(), publicMediaServer.toString()));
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
