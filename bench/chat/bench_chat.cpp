// Two figures of the chat:
//  1. Loading a chat history of 1,000 and of 10,000 messages into the view model (and the chat list
//     model the screens use). The work is linear in the number of messages, so the ratio of the two
//     times would be 10 if memory were uniform; 1,000 entries still fit a core's cache and 10,000 do
//     not, so a 20,000-message load is timed too: from 10,000 to 20,000 the ratio shows the growth.
//  2. Showing a GIF whose file is already cached against its first show, which downloads it from a
//     local HTTPS server and stores it.
//
// Usage: bench_chat [repetitions of each history load, default 15]

#include "chat/gif_file_manager.h"
#include "chat/gif_loader.h"
#include "idle_client.h"
#include "meeting/cv_client.h"
#include "session/kt_watch_party_view_model.h"
#include "tenor_fixture_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace wp;

namespace {

/// Answers the two history requests at once with a prepared thread; everything else does nothing.
class HistoryClient : public test::IdleClient
{
public:
    static QList<CVChatMessage> history;

    void getMainChatThread(ThreadCompletion completion) override
    {
        completion(CVChatThread{QStringLiteral("main"), QStringLiteral("Main")}, std::nullopt);
    }
    void getChatThreadMessages(const QString &threadId, MessagesCompletion completion) override
    {
        completion(CVThreadChatMessages{threadId, history}, std::nullopt);
    }
};
QList<CVChatMessage> HistoryClient::history;

// A party's thread: eight writers, a GIF every 10th message, a joined line every 25th, and one id
// in 50 delivered twice.
QList<CVChatMessage> makeHistory(int count)
{
    QList<CVChatMessage> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        CVChatMessage m;
        m.id = QStringLiteral("msg-%1").arg(i % 50 == 49 ? i - 1 : i);
        m.creatorId = QStringLiteral("guest-%1").arg(i % 8);
        m.ownerFullName = QStringLiteral("Writer %1").arg(i % 8);
        m.messageText = QStringLiteral("message number %1 of the party").arg(i);
        if (i % 10 == 0) {
            m.isAttachmentMessage = true;
            CVChatMessageAttachment a;
            a.fileId = QStringLiteral("%1_220x165").arg(100000 + i);
            a.documentUrl = QStringLiteral("https://media.example/%1/tiny.gif").arg(100000 + i);
            m.attachments = QList{a};
        } else if (i % 25 == 0) {
            m.isSystemMessage = true;
            m.addedUsers = QList{CVChatUser{m.creatorId, m.ownerFullName}};
        }
        messages.append(m);
    }
    return messages;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Timing {
    double best = 0;
    double median = 0;
};

// The best run is the figure least disturbed by other work on the machine; the median is shown beside it.
Timing historyLoadMs(KTWatchPartyViewModel &vm, int count, int repetitions)
{
    HistoryClient::history = makeHistory(count);
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        vm.setChatMessages({});
        QElapsedTimer timer;
        timer.start();
        vm.getChatMessages();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (vm.chatMessages().size() != count - count / 50) {
            std::fprintf(stderr, "unexpected entry count %lld\n", static_cast<long long>(vm.chatMessages().size()));
            std::exit(1);
        }
    }
    return {*std::min_element(times.begin(), times.end()), median(times)};
}

// Shows one GIF as a fresh view would; returns milliseconds until the bytes are published.
double showMs(const QString &fileID, const QString &url, bool expectCached)
{
    GifLoader loader;
    QEventLoop loop;
    QObject::connect(&loader, &GifLoader::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    loader.setFileID(fileID);
    loader.setUrlString(url);
    loader.reload(); // start now rather than on the next turn of the loop
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (loader.status() != GifLoader::Status::ready || loader.fromCache() != expectCached) {
        std::fprintf(stderr, "GIF %s did not load as expected\n", qPrintable(fileID));
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;

    // Documents (the GIF cache) in a throw-away home.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);

    CVClient::setFactory([] { return std::unique_ptr<CVClient>(new HistoryClient); });
    KTWatchPartyViewModel vm;
    vm.setCurrentUserGuestIDS({QStringLiteral("guest-0"), QStringLiteral("guest-old")});

    historyLoadMs(vm, 1000, 3); // warm-up
    const Timing small = historyLoadMs(vm, 1000, repetitions);
    const Timing large = historyLoadMs(vm, 10000, repetitions);
    const Timing larger = historyLoadMs(vm, 20000, std::max(1, repetitions / 2));
    std::printf("chat history load, best (median) of %d, view model + chat list model:\n", repetitions);
    std::printf("  1,000 messages:  %8.3f ms (%8.3f)  %.2f us per message\n", small.best, small.median,
                small.best * 1000 / 1000);
    std::printf("  10,000 messages: %8.3f ms (%8.3f)  %.2f us per message\n", large.best, large.median,
                large.best * 1000 / 10000);
    std::printf("  20,000 messages: %8.3f ms (%8.3f)  %.2f us per message\n", larger.best, larger.median,
                larger.best * 1000 / 20000);
    std::printf("  ratio 10,000 / 1,000: %.2f (linear growth is 10)\n", large.best / small.best);
    std::printf("  ratio 20,000 / 10,000: %.2f (linear growth is 2)\n", larger.best / large.best);

    test::TenorFixtureServer server;
    if (!server.start()) {
        std::fprintf(stderr, "could not start the local HTTPS server\n");
        return 1;
    }
    const QByteArray gif = test::TenorFixtureServer::tinyGif(3000); // about the size of a small chat GIF
    constexpr int gifs = 20;
    std::vector<double> first, cached;
    for (int i = 0; i < gifs; ++i) {
        test::TenorFixtureServer::Response response;
        response.body = gif;
        response.contentType = "image/gif";
        server.setFile(QStringLiteral("%1.gif").arg(i), response);
    }
    for (int i = 0; i < gifs; ++i)
        first.push_back(showMs(QStringLiteral("%1_220x165").arg(7000 + i), server.baseUrl() + QStringLiteral("/gifs/%1.gif").arg(i), false));
    for (int i = 0; i < gifs; ++i)
        cached.push_back(showMs(QStringLiteral("%1_220x165").arg(7000 + i), server.baseUrl() + QStringLiteral("/gifs/%1.gif").arg(i), true));
    std::printf("GIF of %lld bytes, median of %d:\n", static_cast<long long>(gif.size()), gifs);
    std::printf("  first show (download from local HTTPS + store): %8.3f ms\n", median(first));
    std::printf("  shown again (read from the cache):               %8.3f ms\n", median(cached));
    std::printf("  requests to the server: %lld (one per GIF)\n", static_cast<long long>(server.requests.size()));
    return 0;
}
