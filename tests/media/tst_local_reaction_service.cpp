// The reaction service the demo runs on this machine: it serves exactly the bundled animations.

#include "media/local_reaction_service.h"
#include "platform/network_trust.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;

namespace {

struct Fetched {
    int status = 0;
    QByteArray body;
};

Fetched fetch(const QUrl &url)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    NetworkTrust::apply(request);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000))
        return {};
    reply->deleteLater();
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

} // namespace

class TestLocalReactionService : public QObject
{
    Q_OBJECT

    LocalReactionService m_service;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
        NetworkTrust::addTrustedCertificate(m_service.certificate());
        QCOMPARE(m_service.baseUrl(), QStringLiteral("https://127.0.0.1:%1/reactions/").arg(m_service.port()));
    }

    void servesEveryBundledReaction_data()
    {
        QTest::addColumn<int>("number");
        for (int n = 1; n <= LocalReactionService::kReactionCount; ++n)
            QTest::addRow("Reaction%d", n) << n;
    }

    void servesEveryBundledReaction()
    {
        QFETCH(int, number);
        const QString name = QStringLiteral("Reaction%1.json").arg(number);
        const Fetched fetched = fetch(QUrl(m_service.baseUrl() + name));
        QCOMPARE(fetched.status, 200);
        QFile source(QStringLiteral(WP_REACTIONS_DIR "/") + name);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QCOMPARE(fetched.body, source.readAll());
        QVERIFY(QJsonDocument::fromJson(fetched.body).object().contains(QStringLiteral("layers")));
    }

    void refusesOtherNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("number 0") << QStringLiteral("/reactions/Reaction0.json");
        QTest::newRow("beyond the count") << QStringLiteral("/reactions/Reaction7.json");
        QTest::newRow("leading zero") << QStringLiteral("/reactions/Reaction01.json");
        QTest::newRow("other case") << QStringLiteral("/reactions/reaction1.json");
        QTest::newRow("other extension") << QStringLiteral("/reactions/Reaction1.json.bak");
        QTest::newRow("folder itself") << QStringLiteral("/reactions/");
        QTest::newRow("outside the folder") << QStringLiteral("/Reaction1.json");
        QTest::newRow("encoded separator") << QStringLiteral("/reactions/..%2FReaction1.json");
    }

    void refusesOtherNames()
    {
        QFETCH(QString, path);
        const Fetched fetched = fetch(QUrl(QStringLiteral("https://") + m_service.hostText() + path));
        QCOMPARE(fetched.status, 404);
    }
};

QTEST_GUILESS_MAIN(TestLocalReactionService)
#include "tst_local_reaction_service.moc"
