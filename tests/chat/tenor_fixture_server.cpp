#include "tenor_fixture_server.h"

#include "platform/network_trust.h"

#include <QFile>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

namespace wp::test {

QString TenorFixtureServer::Request::queryValue(const QString &name) const
{
    for (const auto &[key, value] : query) {
        if (key == name)
            return value;
    }
    return {};
}

TenorFixtureServer::TenorFixtureServer(QObject *parent) : QTcpServer(parent)
{
}

bool TenorFixtureServer::start()
{
    m_identity = generateLocalTlsIdentity();
    if (!m_identity.isValid())
        return false;
    NetworkTrust::addTrustedCertificate(m_identity.certificate);
    return listen(QHostAddress::LocalHost, 0);
}

QString TenorFixtureServer::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(serverPort());
}

QString TenorFixtureServer::baseUrl() const
{
    return QStringLiteral("https://") + hostAndPort();
}

void TenorFixtureServer::setSearchResponse(const QString &query, Response response)
{
    m_search.insert(query, std::move(response));
}

void TenorFixtureServer::setSearchFixture(const QString &query, const QString &fileName, int delayMs)
{
    Response response;
    response.body = fixture(fileName);
    response.delayMs = delayMs;
    setSearchResponse(query, response);
}

void TenorFixtureServer::setFile(const QString &name, Response response)
{
    m_files.insert(name, std::move(response));
}

int TenorFixtureServer::countFor(const QString &path) const
{
    return int(std::count_if(requests.cbegin(), requests.cend(), [&](const Request &r) { return r.path == path; }));
}

QByteArray TenorFixtureServer::fixture(const QString &fileName)
{
    QFile file(QStringLiteral(WP_CHAT_DATA_DIR "/") + fileName);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(fileName));
    return file.readAll();
}

QByteArray TenorFixtureServer::tinyGif(int frames)
{
    QByteArray gif = QByteArray("GIF89a") + QByteArray::fromHex("01000100800000ffffff000000");
    gif += QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" + QByteArray::fromHex("0301000000"); // loop forever
    for (int i = 0; i < frames; ++i) {
        gif += QByteArray::fromHex("21f904040a000000");     // 0.1 s per frame
        gif += QByteArray::fromHex("2c0000000001000100000202440100");
    }
    return gif + QByteArray::fromHex("3b");
}

TenorFixtureServer::Response TenorFixtureServer::answer(const Request &request) const
{
    Response response;
    if (request.path == QLatin1String("/v2/search")) {
        if (request.queryValue(QStringLiteral("key")) != m_expectedKey) {
            response.status = 401;
            response.body = R"({"error":{"code":401,"message":"API key not valid"}})";
            return response;
        }
        const auto found = m_search.constFind(request.queryValue(QStringLiteral("q")));
        if (found == m_search.cend()) {
            response.status = 404;
            return response;
        }
        response = *found;
        response.body.replace("{{base}}", baseUrl().toUtf8());
        return response;
    }
    if (request.path.startsWith(QLatin1String("/gifs/"))) {
        const auto found = m_files.constFind(request.path.mid(6));
        if (found != m_files.cend())
            return *found;
    }
    response.status = 404;
    return response;
}

void TenorFixtureServer::incomingConnection(qintptr socketDescriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_identity.certificate);
    socket->setPrivateKey(m_identity.privateKey);
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
        if (buffer->contains("\r\n\r\n"))
            return; // already answered
        *buffer += socket->readAll();
        if (!buffer->contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer->left(buffer->indexOf("\r\n")).split(' ');
        Request request;
        request.target = requestLine.value(1);
        const qsizetype mark = request.target.indexOf('?');
        request.path = QString::fromUtf8(request.target.left(mark < 0 ? request.target.size() : mark));
        if (mark >= 0) {
            for (const QByteArray &item : request.target.mid(mark + 1).split('&')) {
                const qsizetype eq = item.indexOf('=');
                request.query.append({QUrl::fromPercentEncoding(item.left(eq)),
                                      QUrl::fromPercentEncoding(eq < 0 ? QByteArray() : item.mid(eq + 1))});
            }
        }
        requests.append(request);
        const Response response = answer(request);
        QPointer<QSslSocket> guard(socket);
        QTimer::singleShot(response.delayMs, this, [this, guard, response] {
            emit answerDue();
            if (!guard)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Fixture\r\n";
            head += "Content-Type: " + response.contentType + "\r\n";
            if (response.status != 304)
                head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
            head += "Connection: close\r\n\r\n";
            guard->write(head);
            if (response.status != 304)
                guard->write(response.body);
            guard->disconnectFromHost();
        });
    });
    socket->startServerEncryption();
}

} // namespace wp::test
