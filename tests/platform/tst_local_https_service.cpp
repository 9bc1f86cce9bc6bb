/*
 * Starts real HTTPS services on the loopback address and talks to them through a raw TLS socket,
 * to check what the connection handling does around the parser: refusals, keep-alive, time limits,
 * late answers and the cap on connections. Two small services stand in for real ones, one
 * answering at once and one after a delay or not at all. Service and clients share one thread, so
 * each wait in Client runs the event loop that also lets the service work.
 */
#include "platform/local_https_service.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

#include <memory>

using namespace wp;

namespace {

// Answers every request with the size of its body.
class EchoService : public LocalHttpsService
{
public:
    EchoService() : LocalHttpsService(QStringLiteral("EchoService"), nullptr) {}
    // Shows whether a request got as far as the handler; refused ones must leave it at 0.
    int handled = 0;

protected:
    HttpResponse handle(const HttpRequest &request) override
    {
        ++handled;
        return HttpResponse::json({{QStringLiteral("bytes"), request.body.size()}});
    }
};

// Answers each request a moment later, with its path; "/never" is never answered.
class DeferringService : public LocalHttpsService
{
public:
    DeferringService() : LocalHttpsService(QStringLiteral("DeferringService"), nullptr) {}

protected:
    // Requests are expected to go to handleLater below; a 500 in a test would show that one came
    // here instead.
    HttpResponse handle(const HttpRequest &) override { return HttpResponse::withStatus(500); }
    void handleLater(const HttpRequest &request, Responder respond) override
    {
        if (request.path() == "/never")
            return;
        // Copied because the timer fires after this call has returned, when `request` may no
        // longer exist.
        const QByteArray path = request.path();
        // With the service as context, the timer is dropped if the service is destroyed first.
        QTimer::singleShot(20, this, [respond, path] { respond({200, "text/plain", path}); });
    }
};

// A raw HTTPS client that trusts only the service's certificate.
class Client
{
public:
    // Connecting only begins here, and the handshake runs later in the event loop. The certificate
    // must also name `host`, or the handshake fails.
    explicit Client(const LocalHttpsService &service, const QString &host = QStringLiteral("127.0.0.1"))
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates({service.certificate()});
        m_socket.setSslConfiguration(tls);
        m_socket.connectToHostEncrypted(host, service.port());
    }

    bool waitEncrypted()
    {
        // The handshake may be over already, and then the signal would not come again.
        if (m_socket.isEncrypted())
            return true;
        QSignalSpy encrypted(&m_socket, &QSslSocket::encrypted);
        return encrypted.wait(10000);
    }

    // QSslSocket holds back what is written before the handshake ends, so this may be called right
    // after construction.
    void send(const QByteArray &bytes) { m_socket.write(bytes); }

    // Status of the next response (0 when none came); reads its body too.
    int readStatus()
    {
        // Goes on reading until one whole response is there, since head and body may come in
        // separate pieces. A response without a length, such as 100, is taken to end with its
        // head.
        while (true) {
            const qsizetype end = m_received.indexOf("\r\n\r\n");
            if (end >= 0) {
                const QByteArray head = m_received.left(end);
                const qsizetype lengthAt = head.indexOf("Content-Length: ");
                const qsizetype length = lengthAt < 0 ? 0 : head.mid(lengthAt + 16, head.indexOf("\r\n", lengthAt) - lengthAt - 16).toLongLong();
                // The 4 is the blank line's CRLF CRLF. For the body {"bytes":3} the length is 11,
                // so end + 15 bytes are needed before anything is cut off.
                if (m_received.size() >= end + 4 + length) {
                    m_lastBody = m_received.mid(end + 4, length);
                    // Removes just this response; a second one that came in the same read stays
                    // for the next call.
                    m_received.remove(0, end + 4 + length);
                    // In "HTTP/1.1 200 OK" the status is the three characters from index 9.
                    return head.mid(9, 3).toInt();
                }
            }
            if (!waitForBytes())
                return 0;
        }
    }

    // Whether the service closes the connection (waiting by signal, with a generous bound).
    bool waitClosed()
    {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            return true;
        QSignalSpy disconnected(&m_socket, &QSslSocket::disconnected);
        // The state is looked at again in case the socket reached it without the spy counting a
        // signal.
        return disconnected.wait(20000) || m_socket.state() == QAbstractSocket::UnconnectedState;
    }

    QSslSocket &socket() { return m_socket; }
    QByteArray lastBody() const { return m_lastBody; }

private:
    bool waitForBytes()
    {
        // Bytes that are already waiting need not bring another readyRead, so they are taken
        // first. This also lets the last response be read after the service has closed the
        // connection.
        if (m_socket.bytesAvailable() == 0) {
            if (m_socket.state() != QAbstractSocket::ConnectedState)
                return false;
            QSignalSpy readyRead(&m_socket, &QSslSocket::readyRead);
            if (!readyRead.wait(20000) && m_socket.bytesAvailable() == 0)
                return false;
        }
        m_received += m_socket.readAll();
        return true;
    }

    QSslSocket m_socket;
    QByteArray m_received;
    QByteArray m_lastBody;
};

// Time limits and the connection cap keep the defaults of HttpLimits; the tests that need others
// start from this and set them.
HttpLimits testLimits()
{
    HttpLimits limits;
    limits.maxBodyBytes = 4096;
    limits.maxHeadBytes = 2048;
    limits.maxHeaderCount = 16;
    return limits;
}

} // namespace

class TestLocalHttpsService : public QObject
{
    Q_OBJECT

    std::unique_ptr<EchoService> m_service;

private slots:
    void init()
    {
        // A new service for each test, so `handled` starts at 0 and no connection is carried over.
        m_service = std::make_unique<EchoService>();
        m_service->setLimits(testLimits());
        QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
    }
    void cleanup() { m_service.reset(); }

    void abusiveRequestsAreRefusedBeforeTheHandler_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        // Only the announcement is sent, so the refusal has to come without waiting for the body.
        QTest::newRow("50 MB body announced") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 52428800\r\n\r\n") << 413;
        // 0x1000 is 4096, exactly the limit, so the first chunk passes; the size line of one more
        // byte makes 4097 and is refused.
        QTest::newRow("chunked body over the limit")
            << "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000\r\n" + QByteArray(4096, 'a') + "\r\n1\r\n" << 413;
        QTest::newRow("chunk size 2^64-1") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n") << 413;
        QTest::newRow("negative length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n") << 400;
        QTest::newRow("malformed length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n") << 400;
        QTest::newRow("1 MiB header") << "GET / HTTP/1.1\r\nX: " + QByteArray(1024 * 1024, 'x') + "\r\n\r\n" << 431;
        // There is no Host line here, so the 17 lines alone are one above the limit of 16.
        QTest::newRow("many headers") << "GET / HTTP/1.1\r\n" + QByteArray("A: b\r\n").repeated(17) + "\r\n" << 431;
    }

    void abusiveRequestsAreRefusedBeforeTheHandler()
    {
        QFETCH(QByteArray, request);
        Client client(*m_service);
        QVERIFY(client.waitEncrypted());
        QSignalSpy handled(m_service.get(), &LocalHttpsService::requestHandled);
        client.send(request);
        QTEST(client.readStatus(), "status");
        QVERIFY(client.waitClosed());
        QCOMPARE(m_service->handled, 0);
        // A refused request is still reported once through the signal, although the handler was
        // not called.
        QCOMPARE(handled.size(), 1);
    }

    void servesOnAnIPv6Address()
    {
        EchoService service;
        service.setListenAddress(QHostAddress::LocalHostIPv6);
        // A machine without IPv6 is no failure of the service, so the test is skipped there.
        if (!service.start())
            QSKIP(qPrintable(QStringLiteral("no IPv6 loopback here: ") + service.errorString()));
        // The brackets keep the colons of the address apart from the one before the port.
        QCOMPARE(service.hostText(), QStringLiteral("[::1]:%1").arg(service.port()));
        // The certificate names the address, so a client that checks it is served.
        Client client(service, QStringLiteral("::1"));
        QVERIFY(client.waitEncrypted());
        client.send("POST /x HTTP/1.1\r\nHost: [::1]\r\nContent-Length: 3\r\n\r\nabc");
        QCOMPARE(client.readStatus(), 200);
        QCOMPARE(client.lastBody(), QByteArray(R"({"bytes":3})"));
    }

    void keptAliveConnectionServesRequestsInOrder()
    {
        Client client(*m_service);
        QVERIFY(client.waitEncrypted());
        // Two requests in one write, then a third that waits for its body's continuation.
        client.send("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET / HTTP/1.1\r\n\r\n");
        // Both answers may arrive in one read; the second call then finds its response in the
        // client's buffer.
        QCOMPARE(client.readStatus(), 200);
        QCOMPARE(client.readStatus(), 200);
        client.send("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\n");
        // The interim response is read like any other, and only then is the body sent, as a client
        // that waits for permission would do.
        QCOMPARE(client.readStatus(), 100);
        client.send("abc");
        QCOMPARE(client.readStatus(), 200);
        // Three requests gave four responses: the 100 is sent without a call to the handler.
        QCOMPARE(m_service->handled, 3);
    }

    void slowSenderIsClosed()
    {
        HttpLimits limits = testLimits();
        limits.requestTimeoutMs = 300;
        // The limits are changed while the service runs, and before the client connects so that
        // its connection gets them.
        m_service->setLimits(limits);
        Client client(*m_service);
        QVERIFY(client.waitEncrypted());
        // Stops inside a header name, so the head is never complete and the time limit has to end
        // the wait.
        client.send("POST / HTTP/1.1\r\nContent-Le");
        QCOMPARE(client.readStatus(), 408);
        QVERIFY(client.waitClosed());
        QCOMPARE(m_service->handled, 0);
    }

    void silentAndIdleConnectionsAreClosed()
    {
        // Two kinds of quiet connection: one that sends nothing after the handshake and one that
        // has had its answer. Both limits are shortened, so the test waits for neither default.
        HttpLimits limits = testLimits();
        limits.requestTimeoutMs = 300;
        limits.idleTimeoutMs = 300;
        m_service->setLimits(limits);
        Client silent(*m_service);
        QVERIFY(silent.waitEncrypted());
        Client idle(*m_service);
        QVERIFY(idle.waitEncrypted());
        idle.send("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(idle.readStatus(), 200);
        QVERIFY(silent.waitClosed());
        QVERIFY(idle.waitClosed());
        // Polled, because the two ends need not notice a close at the same moment.
        QTRY_COMPARE(m_service->openConnections(), 0);
    }

    void answersThatComeLaterKeepTheRequestsOrder()
    {
        DeferringService service;
        HttpLimits limits = testLimits();
        // Well above the 20 ms that an answer takes, so only "/never" runs into it.
        limits.requestTimeoutMs = 400;
        service.setLimits(limits);
        QVERIFY2(service.start(), qPrintable(service.errorString()));
        Client client(service);
        QVERIFY(client.waitEncrypted());
        // Pipelined: the second waits for the first's late answer, then is answered in turn.
        client.send("GET /first HTTP/1.1\r\n\r\nGET /second HTTP/1.1\r\n\r\n");
        QCOMPARE(client.readStatus(), 200);
        QCOMPARE(client.readStatus(), 200);
        // Only the second body is checked, which is enough: had the answers changed places,
        // "/first" would be the last one read.
        QCOMPARE(client.lastBody(), QByteArray("/second"));
        // Never answered: 503 once the request time limit is over, then closed.
        client.send("GET /never HTTP/1.1\r\n\r\n");
        QCOMPARE(client.readStatus(), 503);
        QVERIFY(client.waitClosed());
    }

    void atTheCapTheConnectionWaitingLongestMakesRoom()
    {
        HttpLimits limits = testLimits();
        limits.maxConnections = 3;
        m_service->setLimits(limits);
        // Three connections: the first has had a request answered (its wait starts again then), the second
        // is half-way through one and the third has sent nothing; the second has waited longest.
        std::vector<std::unique_ptr<Client>> held;
        for (int i = 0; i < 3; ++i) {
            held.push_back(std::make_unique<Client>(*m_service));
            // Each handshake is finished before the next connection begins, which fixes the order
            // in which they started to wait.
            QVERIFY(held.back()->waitEncrypted());
        }
        // Half a request does not start the wait again. After the answer to held[0], held[1] is
        // therefore the oldest, although held[0] connected first.
        held[1]->send("POST / HTTP/1.1\r\nContent-Le");
        held[0]->send("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(held[0]->readStatus(), 200);
        QCOMPARE(m_service->openConnections(), 3);

        // A newcomer is let in and served; the one that waited longest (the half-sent second) is closed.
        Client newcomer(*m_service);
        QVERIFY(newcomer.waitEncrypted());
        newcomer.send("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(newcomer.readStatus(), 200);
        QVERIFY(held[1]->waitClosed());
        QCOMPARE(held[0]->socket().state(), QAbstractSocket::ConnectedState);
        // The three are now held[0], held[2] and the newcomer: one went out for the one that came
        // in.
        QCOMPARE(m_service->openConnections(), 3);

        // A flood of newcomers never starves a good request that comes after it.
        std::vector<std::unique_ptr<Client>> flood;
        // Twelve connections are four times the cap. Their handshakes are not awaited, so they are
        // still in progress when the good client comes.
        for (int i = 0; i < 12; ++i) {
            flood.push_back(std::make_unique<Client>(*m_service));
            flood.back()->send("POST / HTTP/1.1\r\nContent-Le");
        }
        Client good(*m_service);
        QVERIFY(good.waitEncrypted());
        good.send("GET / HTTP/1.1\r\n\r\n");
        QCOMPARE(good.readStatus(), 200);
        // Not an exact count, since how many of the flood are still open at this moment depends on
        // timing; only the cap is certain.
        QVERIFY(m_service->openConnections() <= 3);
    }
};

// Sockets and timers need an event loop, but nothing here needs a display.
QTEST_GUILESS_MAIN(TestLocalHttpsService)
#include "tst_local_https_service.moc"
