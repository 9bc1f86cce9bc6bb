// What a networked party's client receives from the media server: signalling replies and events, and
// the text room's messages, fed through the real meeting client while a scripted server answers its
// requests (no network, no media). Each input line is one message; a line starting with "#" goes
// through the text room's channel, "!" breaks the connection, "." lets the client leave, and any
// other line arrives on the signalling connection. Lines of the form "@<request>" replace the server's
// answers to the next request of that kind ("publish", "setup", "join", "attach", "create") by the
// line that follows.
#include "fuzz_support.h"
#include "scripted_media_server.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QJsonDocument>

using namespace wp;

namespace {

class Quiet : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
public:
    int joined = 0;
    int failed = 0;
    int left = 0;
    qsizetype remotes = 0;

private:
    void didLocalUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &) override
    {
        ++joined;
        remotes = m.allParticipants.size();
    }
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &) override { ++failed; }
    void didLocalUserLeftMeeting(const CVMeeting &, CVUserLeftReason) override { ++left; }
    void didRemoteUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &) override { remotes = m.allParticipants.size(); }
    void didRecieveNewChatMessage(const CVChatMessage &) override {}
};

// Each answer is a turn of the event loop away: turns until nothing is left to do (at most 64) let a
// reply and all it causes run.
void settle()
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int turn = 0; turn < 64; ++turn) {
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

QString requestKind(const QJsonObject &request)
{
    const QString body = request.value(QStringLiteral("body")).toObject().value(QStringLiteral("request")).toString();
    return body.isEmpty() ? request.value(QStringLiteral("janus")).toString() : body;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("WP_MEDIA_SERVER_URL", "ws://127.0.0.1:1/");
    fuzz::ensureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    {
        test::ScriptedMediaServer server;
        Quiet delegate;
        JanusMeetingClient client(server.backends());
        client.addChatDelegate(&delegate, QUuid::createUuid());
        QHash<QString, QByteArray> replaced; // request kind → the raw answer it gets instead
        server.answer = [&server, &replaced](const QJsonObject &request) {
            const QString kind = requestKind(request);
            if (const auto it = replaced.find(kind); it != replaced.end()) {
                const QByteArray raw = it.value();
                replaced.erase(it);
                QJsonObject answer = QJsonDocument::fromJson(raw).object();
                // Keeps the transaction so the client takes it as the answer, whatever else it says.
                if (!answer.contains(QStringLiteral("transaction")))
                    answer.insert(QStringLiteral("transaction"), request.value(QStringLiteral("transaction")));
                return QList<QJsonObject>{answer};
            }
            return server.defaultAnswers(request);
        };
        client.joinMeeting({QStringLiteral("party"), QStringLiteral("482913"), QStringLiteral("Fuzz")}, {}, &delegate);
        settle();
        QString pendingReplacement;
        for (const QByteArray &line : lines) {
            if (!pendingReplacement.isEmpty()) {
                replaced.insert(pendingReplacement, line);
                pendingReplacement.clear();
            } else if (line.startsWith('@')) {
                pendingReplacement = QString::fromUtf8(line.mid(1)).trimmed();
            } else if (line.startsWith('#')) {
                server.injectText(QJsonDocument::fromJson(line.mid(1)).object());
            } else if (line == "!") {
                server.dropConnection();
            } else if (line == ".") {
                client.leaveMeeting(CVUserLeftReason::leaveMeeting);
            } else {
                server.injectRaw(fuzz::text(line));
            }
            settle();
            fuzz::check(delegate.remotes <= JanusMeetingClient::kMaxRemotes + 1, "bounded roster");
        }
        client.leaveMeeting(CVUserLeftReason::leaveMeeting);
        settle();
        fuzz::check(delegate.joined <= 1 && delegate.failed <= 1 && delegate.joined + delegate.failed <= 1,
                    "one outcome per join");
    }
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the client's objects are deleted later
    return 0;
}
