#pragma once

#include "meeting/janus/janus_meeting_client.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>

#include <chrono>

#include <functional>
#include <optional>

namespace wp::test {

class ScriptedConnection;
class ScriptedNetworkWatch;
class StandInPeer;

/// A media server inside the test process for the networked meeting client: it reads the client's
/// signalling and answers as a well-behaved server would, unless a test (or a fuzzer) answers
/// otherwise or sends events of its own. No media flows: the client's peers are stand-ins that answer
/// a description at once, and the text room's channel is this object.
///
/// \code
///   ScriptedMediaServer server;
///   JanusMeetingClient client(server.backends());
///   client.joinMeeting({"party", "123456", "Ana"}, {}, &delegate);   // joined, by default
///   server.injectEvent(ScriptedMediaServer::videoRoomEvent({{"leaving", "x"}}));
/// \endcode
class ScriptedMediaServer : public QObject
{
public:
    explicit ScriptedMediaServer(QObject *parent = nullptr);
    ~ScriptedMediaServer() override;

    /// Everything a client needs to talk to this server; the invitation grants room = party id,
    /// key = PIN unless `accessRefusal` is set.
    JanusMeetingClient::Backends backends();
    std::optional<CVMeetingJoinError> accessRefusal;

    /// What the client sent, oldest first: signalling requests and text-room requests alike.
    QList<QJsonObject> requests;
    /// Decides the answer to each signalling request; by default `defaultAnswers()`. The answers are
    /// delivered in order, each a message the client receives.
    std::function<QList<QJsonObject>(const QJsonObject &request)> answer;
    QList<QJsonObject> defaultAnswers(const QJsonObject &request);
    /// The same for the text room's requests; by default `defaultTextAnswers()`.
    std::function<QList<QJsonObject>(const QJsonObject &request)> answerText;
    QList<QJsonObject> defaultTextAnswers(const QJsonObject &request);

    /// Default behaviour: the publishers and attendees the video room reports at join, whether the
    /// published media comes up, and who is in the text room.
    QJsonArray publishers;
    QJsonArray attendees;
    QJsonArray textParticipants;
    bool mediaComesUp = true;
    /// The next this many text-room channels never open (a set-up stalled under loss).
    int textChannelsThatStall = 0;
    /// How long the published media has heard nothing from this server, as its peer reports it.
    std::chrono::milliseconds publisherReportSilence{0};
    /// The same for every subscription (0: never heard); by default heard a moment ago.
    std::chrono::milliseconds subscriberReportSilence{100};
    /// Whether each subscription shows pictures (a small one every 200 ms), as a working one does.
    bool subscriberPicturesFlow = true;

    /// The machine's addresses as the client's network watch reads them: one usable address at first.
    /// Each signalling connection goes out from the first usable one as it is when it connects, and a
    /// publishing connection's media from the first it was offered.
    QList<LocalAddress> machineAddresses{{QHostAddress(QStringLiteral("192.0.2.10")), true}};
    /// The machine's addresses become `addresses`: the client's watch says so, as once a burst settled.
    void changeAddresses(const QList<LocalAddress> &addresses);
    /// The addresses each publishing connection was offered (the host's ICE address, or the machine's), oldest first.
    QList<QStringList> publishersOffered;

    /// A message from the server on the newest connection, and one on the text room's channel.
    void injectEvent(const QJsonObject &message);
    void injectText(const QJsonObject &event);
    /// The raw text of a message as the connection would receive it (anything, for a fuzzer).
    void injectRaw(const QString &text);
    /// The transport breaks, as when the server goes away.
    void dropConnection();

    /// A video-room event ("videoroom": "event", with `fields`) for the publisher's handle.
    QJsonObject videoRoomEvent(const QJsonObject &fields) const;
    qint64 publisherHandle() const { return m_publisherHandle; }
    qint64 sessionId() const { return 1; }

    /// The text-room request of a kind ("join", "message", …) sent last, or an empty object.
    QJsonObject lastTextRequest(const QString &kind) const;

private:
    friend class ScriptedConnection;
    friend class StandInPeer;
    void received(ScriptedConnection *connection, const QString &text);
    void receivedText(StandInPeer *peer, const QString &text);
    void deliver(const QList<QJsonObject> &messages);

    QPointer<ScriptedConnection> m_connection;
    QPointer<ScriptedNetworkWatch> m_watch;
    QPointer<StandInPeer> m_textPeer;
    qint64 m_nextHandle = 100;
    qint64 m_publisherHandle = 0;
    QHash<qint64, QString> m_plugins; ///< handle → plugin
    QString m_textName;               ///< the client's name in the text room
};

} // namespace wp::test
