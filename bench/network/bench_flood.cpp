// A participant floods a networked party: 6,000 distinct chat messages, each as large as a message can
// be in memory (a GIF message with every field at its length limit), reach one
// client through a media server scripted in this process. Prints the client's resident memory after
// joining, after the flood and once the process has handed back freed memory, with what the client
// keeps (the history it answers with). The client's bounds, not the flood's length, decide the growth.
//
// Usage: bench_flood [messages, default 6000]

#include "event_wait.h"
#include "scripted_media_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <malloc.h>

using namespace wp;

namespace {

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

class Counter : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
public:
    bool joined = false;
    int received = 0;

private:
    void didLocalUserJoinedMeeting(const CVMeeting &, const CVMeetingUserRef &) override { joined = true; }
    void didRecieveNewChatMessage(const CVChatMessage &) override { ++received; } // seen, not kept
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 6000;
    qputenv("WP_MEDIA_SERVER_URL", "ws://127.0.0.1:1/");
    test::ScriptedMediaServer server;
    server.textParticipants = {QJsonObject{{QStringLiteral("username"), QStringLiteral("flooder")},
                                           {QStringLiteral("display"), QStringLiteral("Flooder")}}};
    Counter counter;
    JanusMeetingClient client(server.backends());
    client.addChatDelegate(&counter, QUuid::createUuid());
    client.joinMeeting({QStringLiteral("party"), QStringLiteral("482913"), QStringLiteral("Ana")}, {}, &counter);
    if (!wp::test::waitFor([&] { return counter.joined; }, 10'000)) {
        std::fprintf(stderr, "not joined\n");
        return 1;
    }
    malloc_trim(0);
    const double joined = residentMiB();

    PartyDataMessage largest;
    largest.kind = PartyDataMessage::Kind::attachment;
    largest.text = QString(PartyDataMessage::kMaxTextLength, QLatin1Char('x'));
    for (QString *field : {&largest.fileId, &largest.fileName, &largest.fileSize, &largest.fileUrl})
        *field = QString(PartyDataMessage::kMaxFieldLength, QLatin1Char('y'));
    for (int i = 0; i < count; ++i) {
        PartyDataMessage message = largest;
        message.id = QStringLiteral("flood-%1").arg(i);
        server.injectText({{QStringLiteral("textroom"), QStringLiteral("message")},
                           {QStringLiteral("from"), QStringLiteral("flooder")},
                           {QStringLiteral("text"), QString::fromUtf8(message.toJson())}});
        if (i % 100 == 99)
            QCoreApplication::processEvents(); // the flood arrives as a stream, not all at once
    }
    if (!wp::test::waitFor([&] { return counter.received == count; }, 120'000)) {
        std::fprintf(stderr, "only %d of %d messages arrived\n", counter.received, count);
        return 1;
    }
    const double flooded = residentMiB();
    malloc_trim(0);
    const double trimmed = residentMiB();

    qsizetype kept = -1;
    client.getChatThreadMessages(QStringLiteral("party"), [&](std::optional<CVThreadChatMessages> history, auto) {
        kept = history && history->messages ? history->messages->size() : 0;
    });
    wp::test::waitFor([&] { return kept >= 0; }, 5000);
    largest.id = QStringLiteral("flood-0");
    std::printf("messages received: %d of %lld bytes each as they travel\n", counter.received,
                static_cast<long long>(largest.toJson().size()));
    std::printf("history kept: %lld (bound %lld)\n", static_cast<long long>(kept),
                static_cast<long long>(JanusMeetingClient::kMaxHistory));
    std::printf("resident memory: joined %.1f MiB, after the flood %.1f MiB, freed memory handed back %.1f MiB\n",
                joined, flooded, trimmed);
    std::printf("growth kept: %.1f MiB\n", trimmed - joined);
    return 0;
}
