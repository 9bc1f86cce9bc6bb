/*
 * Checks that an HTTPS request to a server using a freshly generated certificate succeeds once
 * that certificate is added to the trusted ones, and fails with none or another added. One server,
 * started in initTestCase, serves the tests in turn. Each test sets up the shared trusted set
 * before it calls fetch, and clears it so that its certificate cannot decide the next result.
 */
#include "platform/local_tls.h"
#include "platform/network_trust.h"

#include <QHttpServer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;

class TestLocalTls : public QObject
{
    Q_OBJECT

    LocalTlsIdentity m_identity;
    QHttpServer m_server;
    quint16 m_port = 0;

    QNetworkReply::NetworkError fetch()
    {
        QNetworkAccessManager manager; // fresh: a manager caches failed TLS connections
        QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/ping").arg(m_port)));
        NetworkTrust::apply(request);
        std::unique_ptr<QNetworkReply> reply(manager.get(request));
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        // Waiting runs the event loop, which the server needs too because it lives in this same
        // thread; a blocking wait would leave the request unanswered.
        if (!finished.wait(10000))
            return QNetworkReply::TimeoutError;
        return reply->error();
    }

private slots:
    void initTestCase()
    {
        m_identity = generateLocalTlsIdentity();
        QVERIFY2(m_identity.isValid(), qPrintable(m_identity.error));
        m_server.route(QStringLiteral("/ping"), [] { return QStringLiteral("pong"); });
        // Must precede listen(), which takes up the TLS configuration set here.
        m_server.sslSetup(m_identity.certificate, m_identity.privateKey);
        // Port 0 lets the system pick a free port; a result of 0 means listening failed.
        m_port = m_server.listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
    }

    void untrustedServiceIsRefused()
    {
        NetworkTrust::clearTrustedCertificates();
        QVERIFY(fetch() != QNetworkReply::NoError);
    }

    void trustedThroughTheExplicitSetting()
    {
        NetworkTrust::addTrustedCertificate(m_identity.certificate);
        QCOMPARE(fetch(), QNetworkReply::NoError);
        NetworkTrust::clearTrustedCertificates();
    }

    void anotherIdentityIsNotTrustedForThisService()
    {
        const LocalTlsIdentity other = generateLocalTlsIdentity();
        QVERIFY(other.isValid());
        NetworkTrust::addTrustedCertificate(other.certificate);
        QVERIFY(fetch() != QNetworkReply::NoError);
        NetworkTrust::clearTrustedCertificates();
    }
};

QTEST_GUILESS_MAIN(TestLocalTls)
#include "tst_local_tls.moc"
