// Runs the create-party and GIF search services on 127.0.0.1 for load.py: prints one JSON line with
// their ports, certificate files, a valid token and the GIF key, then serves until standard input
// closes or five minutes have passed.

#include "chat/local_gif_service.h"
#include "meeting/jwt.h"
#include "meeting/inprocess/local_party_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace wp;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QByteArray secret = "load test secret";
    LocalPartyService party(secret, 1'000'000);
    LocalGifService gifs;
    if (!party.start() || !gifs.start()) {
        std::fprintf(stderr, "cannot start: %s %s\n", qPrintable(party.errorString()), qPrintable(gifs.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    auto writeCertificate = [&](const QString &name, const QSslCertificate &certificate) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(certificate.toPem());
        return file.fileName();
    };
    const QJsonObject info{
        {QStringLiteral("party_port"), party.port()},
        {QStringLiteral("gif_port"), gifs.port()},
        {QStringLiteral("party_cert"), writeCertificate(QStringLiteral("party.pem"), party.certificate())},
        {QStringLiteral("gif_cert"), writeCertificate(QStringLiteral("gifs.pem"), gifs.certificate())},
        {QStringLiteral("token"), QString::fromLatin1(Jwt::issue(QStringLiteral("load"), secret, 3600))},
        {QStringLiteral("gif_key"), gifs.apiKey()},
    };
    std::printf("%s\n", QJsonDocument(info).toJson(QJsonDocument::Compact).constData());
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    QTimer::singleShot(5 * 60 * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}
