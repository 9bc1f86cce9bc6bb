#pragma once

#include "platform/local_tls.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <utility>

namespace wp::test {

/// A small HTTPS server on 127.0.0.1 (port chosen by the system) that answers like the GIF
/// service: "/v2/search" serves a canned page per query (fixture files from tests/data/chat, with
/// "{{base}}" replaced by the server's address) and "/gifs/<name>" serves GIF bytes. One request
/// per connection. Every request is recorded, so tests can count network use.
class TenorFixtureServer : public QTcpServer
{
    Q_OBJECT
public:
    struct Request {
        QString path;
        QList<std::pair<QString, QString>> query; ///< decoded, in order
        QByteArray target;                        ///< as sent on the request line
        QString queryValue(const QString &name) const;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        int delayMs = 0;
    };

    explicit TenorFixtureServer(QObject *parent = nullptr);

    /// Generates a certificate, trusts it through the module's trust setting and listens.
    bool start();
    const LocalTlsIdentity &identity() const { return m_identity; }
    /// "127.0.0.1:<port>", the form of the GIF host setting.
    QString hostAndPort() const;
    QString baseUrl() const;

    /// The answer to a search for `query`; unknown queries get 404. "{{base}}" in the body is replaced.
    void setSearchResponse(const QString &query, Response response);
    /// Same, with the body read from tests/data/chat/<fileName>.
    void setSearchFixture(const QString &query, const QString &fileName, int delayMs = 0);
    /// Searches must carry this key; others get 401 as the real service does.
    void setExpectedKey(const QString &key) { m_expectedKey = key; }
    /// Bytes served at "/gifs/<name>".
    void setFile(const QString &name, Response response);

    QList<Request> requests;
    int countFor(const QString &path) const;

    /// A valid animated GIF of 1 x 1 pixel with `frames` frames.
    static QByteArray tinyGif(int frames = 2);
    static QByteArray fixture(const QString &fileName);

signals:
    /// A response's delay is over (emitted also when the client has gone by then).
    void answerDue();

private:
    void incomingConnection(qintptr socketDescriptor) override;
    Response answer(const Request &request) const;

    LocalTlsIdentity m_identity;
    QString m_expectedKey;
    QHash<QString, Response> m_search;
    QHash<QString, Response> m_files;
};

} // namespace wp::test
