// Renders the party panel offscreen with the software scene graph at the demo's panel size and reports:
//  - the static home screen: render cost (from synchronising to the end of rendering) over forced frames;
//  - the live party (8 participants with live video, 2 GIF rows in the chat, a reaction playing, served by a
//    local reaction service as in the demo): 60 frames of warm-up, then at least 300 frames as the screen's
//    own animations drive them: render cost, interval between frames, process CPU (share of one core),
//    resident memory, and the frames that had a reaction on screen;
//  - a microphone toggle in the 8-person party: tiles re-created (must be 0) and participant rows changed;
//  - memory after scrolling a 1,000-message chat with 200 GIF rows top to bottom and back, against the chat closed.
//
// Usage: bench_live [measured frames, default 300]

#include "chat/local_gif_service.h"
#include "event_wait.h"
#include "chat/tenor_client.h"
#include "chat/watch_party_chat_message.h"
#include "media/local_reaction_service.h"
#include "media/participant_model.h"
#include "meeting/client_configuration.h"
#include "meeting/party_configuration.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "platform/media_authorization.h"
#include "platform/network_trust.h"
#include "session/kt_watch_party_view_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

Q_IMPORT_QML_PLUGIN(WatchPartyPlugin)

using namespace wp;
using wp::test::waitFor;

namespace {

constexpr QSize kPanelSize(402, 820);

/// Every visual descendant of `root` (delegates are not always QObject children).
QList<QQuickItem *> descendants(QQuickItem *root)
{
    QList<QQuickItem *> all;
    for (QQuickItem *child : root->childItems()) {
        all << child;
        all << descendants(child);
    }
    return all;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5));
    return values[index];
}

struct FrameFigures {
    std::vector<double> costMs;
    std::vector<double> intervalMs;
    double cpuShare = 0;
    double seconds = 0;
};

/// Measures `frames` frames after `warmUp`; `forced` asks for a new frame after each one (a static screen
/// draws nothing by itself).
FrameFigures measureFrames(QQuickWindow *window, int warmUp, int frames, bool forced)
{
    FrameFigures figures;
    QElapsedTimer clock;
    clock.start();
    qint64 syncStart = -1;
    qint64 lastSwap = -1;
    int seen = 0;
    double cpuStart = 0;
    qint64 wallStart = 0;
    auto c1 = QObject::connect(window, &QQuickWindow::beforeSynchronizing, window,
                               [&] { syncStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
    auto c2 = QObject::connect(window, &QQuickWindow::afterRendering, window, [&] {
        if (seen >= warmUp && syncStart >= 0)
            figures.costMs.push_back(double(clock.nsecsElapsed() - syncStart) / 1e6);
    }, Qt::DirectConnection);
    auto c3 = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (seen == warmUp) {
            cpuStart = cpuSeconds();
            wallStart = now;
        } else if (seen > warmUp && lastSwap >= 0) {
            figures.intervalMs.push_back(double(now - lastSwap) / 1e6);
        }
        lastSwap = now;
        ++seen;
        if (forced)
            window->update();
    }, Qt::DirectConnection);
    window->update();
    waitFor([&] { return seen > warmUp + frames; }, forced ? 120000 : 60000);
    figures.seconds = double(clock.nsecsElapsed() - wallStart) / 1e9;
    figures.cpuShare = figures.seconds > 0 ? (cpuSeconds() - cpuStart) / figures.seconds : 0;
    QObject::disconnect(c1);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    return figures;
}

void printFrames(const char *what, const FrameFigures &f)
{
    const double over33 = double(std::count_if(f.intervalMs.begin(), f.intervalMs.end(), [](double v) { return v > 33.4; }));
    std::printf("%-34s frames %zu  render median %.2f ms  p95 %.2f ms  max %.2f ms | interval median %.1f ms  "
                "p95 %.1f ms  max %.1f ms  intervals over 33 ms: %.0f",
                what, f.costMs.size(), percentile(f.costMs, 0.5), percentile(f.costMs, 0.95),
                percentile(f.costMs, 1.0), percentile(f.intervalMs, 0.5), percentile(f.intervalMs, 0.95),
                percentile(f.intervalMs, 1.0), over33);
    std::printf(" | CPU %.1f %% of one core\n", f.cpuShare * 100);
}

/// Items of the view whose object name carries a participant id: the tiles.
QSet<QQuickItem *> tiles(QQuickItem *root, const QStringList &ids)
{
    QSet<QQuickItem *> found;
    for (QQuickItem *item : descendants(root)) {
        for (const QString &id : ids)
            if (item->objectName() == QStringLiteral("participant_") + id)
                found.insert(item);
    }
    return found;
}

CVChatMessage chatRecord(int index, bool gif, const QString &gifBase)
{
    CVChatMessage m;
    m.id = QStringLiteral("m%1").arg(index);
    m.creatorId = QStringLiteral("guest-%1").arg(index % 3);
    m.ownerFullName = QStringLiteral("Friend %1").arg(index % 3);
    m.messageText = gif ? QStringLiteral("look at this") : QStringLiteral("Message number %1 about the match").arg(index);
    if (gif) {
        m.isAttachmentMessage = true;
        CVChatMessageAttachment attachment;
        // The local GIF service draws a GIF for any 12-digit hexadecimal id.
        const QString id = QStringLiteral("%1").arg(index, 12, 16, QLatin1Char('0'));
        attachment.fileId = id + QStringLiteral("_96x96");
        attachment.fileName = id;
        attachment.fileSize = QStringLiteral("4000");
        attachment.documentUrl = gifBase + id + QStringLiteral("-tiny.gif");
        m.attachments = QList{attachment};
    }
    return m;
}

/// The reaction player on screen (a tile shows at most one reaction), or null.
QQuickItem *reactionOnScreen(QQuickItem *root)
{
    for (QQuickItem *item : descendants(root)) {
        if (item->inherits("wp::RemoteAnimationView") && item->isVisible())
            return item;
    }
    return nullptr;
}

QQuickItem *chatList(QQuickItem *root)
{
    for (QQuickItem *item : descendants(root)) {
        if (item->objectName() == QLatin1String("messageList") && item->isVisible()
            && item->property("count").toInt() >= 100)
            return item;
    }
    return nullptr;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const int measured = argc > 1 ? std::max(300, QByteArray(argv[1]).toInt()) : 300;

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    QStandardPaths::setTestModeEnabled(true);

    LocalGifService gifs;
    if (!gifs.start()) {
        std::fprintf(stderr, "GIF service: %s\n", qPrintable(gifs.errorString()));
        return 1;
    }
    NetworkTrust::addTrustedCertificate(gifs.certificate());
    const QString gifBase = QStringLiteral("https://%1/gifs/").arg(gifs.hostText());
    // The reactions come from this machine, as in the demo: the player plays only web addresses.
    LocalReactionService reactionService;
    if (!reactionService.start()) {
        std::fprintf(stderr, "reaction service: %s\n", qPrintable(reactionService.errorString()));
        return 1;
    }
    NetworkTrust::addTrustedCertificate(reactionService.certificate());

    KTWatchPartyViewModel vm;
    vm.setcustomParameters({{kTenorHostParameter, gifs.hostText()}, {kTenorApiKeyParameter, gifs.apiKey()}});
    QVariantMap configuration = defaultMeetingConfiguration();
    configuration.insert(PartyConfiguration::kReactionsBaseUrlKey, reactionService.baseUrl());
    configuration.insert(PartyConfiguration::kReactionsCountKey, LocalReactionService::kReactionCount);
    SimulatedMeeting::instance().announceConfiguration(configuration);
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}});
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/WatchParty/KTWatchPartyView.qml")));
    if (view.status() != QQuickView::Ready) {
        std::fprintf(stderr, "view: %s\n", qPrintable(view.errors().value(0).toString()));
        return 1;
    }
    view.resize(kPanelSize);
    view.show();
    if (!waitFor([&] {
            return vm.currentScreen() == PartyCurrentScreen::nameInput
                && vm.reactionsbaseurl() == reactionService.baseUrl();
        })) {
        std::fprintf(stderr, "the home screen with the local reactions' configuration did not come\n");
        return 1;
    }

    std::printf("bench_live: party panel %dx%d, software scene graph, offscreen\n", kPanelSize.width(),
                kPanelSize.height());
    printFrames("home screen (forced frames)", measureFrames(&view, 60, measured, true));
    const double homeMiB = residentMiB();

    // A party of eight, everybody's camera on.
    auto &meeting = SimulatedMeeting::instance();
    const QString room = QStringLiteral("bench-room");
    meeting.createRoom(room, QStringLiteral("2468"));
    vm.setCurrentUserName(QStringLiteral("Ada Lovelace"));
    vm.setMeetingData(room, QStringLiteral("2468"), QStringLiteral("Ada Lovelace"));
    vm.joinMeeting();
    waitFor([&] { return vm.currentScreen() == PartyCurrentScreen::live; }, 20'000);
    QStringList ids;
    for (int i = 0; i < 7; ++i)
        ids << meeting.addRemoteParticipant(room, QStringLiteral("Friend %1 Example").arg(i + 1));
    waitFor([&] { return vm.allUsers().size() == 8; }, 20'000);
    ids << vm.localUser()->id();

    // Two GIFs in the chat, and a reaction that keeps playing.
    QList<WatchPartyChatMessage> entries;
    for (int i = 0; i < 6; ++i)
        entries << WatchPartyChatMessage(chatRecord(i, i == 2 || i == 4, gifBase));
    vm.setChatMessages(entries);
    // A new reaction as soon as the last one's window closes: sent while one shows, the earlier window's
    // end would take the new one off at once.
    auto reactions = QObject::connect(
        vm.media(), &MediaControls::isReactionSendChanged, &vm,
        [&] {
            if (!vm.isReactionSend())
                vm.sendReaction(1);
        },
        Qt::QueuedConnection);
    vm.sendReaction(1);
    waitFor([] { return false; }, 1500); // let the videos start
    const auto reactionPlays = [&] {
        QQuickItem *reaction = reactionOnScreen(view.rootObject());
        return reaction && reaction->property("currentFrame").toInt() > 3;
    };
    if (!waitFor(reactionPlays, 10000)) {
        std::fprintf(stderr, "no reaction animation plays on the tiles\n");
        return 1;
    }

    // Which frames had a reaction on screen, and how many of its own frames it drew meanwhile.
    int framesSeen = 0;
    int framesWithReaction = 0;
    int reactionFramesDrawn = 0;
    int lastReactionFrame = -1;
    auto reactionWatch = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
        QQuickItem *reaction = reactionOnScreen(view.rootObject());
        const int frame = reaction ? reaction->property("currentFrame").toInt() : -1;
        ++framesSeen;
        framesWithReaction += frame >= 0;
        reactionFramesDrawn += frame >= 0 && frame != lastReactionFrame;
        lastReactionFrame = frame;
    });
    const FrameFigures live = measureFrames(&view, 60, measured, false);
    QObject::disconnect(reactionWatch);
    printFrames("live: 8 videos + reaction", live);
    std::printf("%-34s a reaction on screen in %d of %d frames, %d of its frames drawn\n", "", framesWithReaction,
                framesSeen, reactionFramesDrawn);
    std::printf("%-34s resident %.1f MiB (home screen %.1f MiB)\n", "", residentMiB(), homeMiB);
    QObject::disconnect(reactions);
    vm.openChat();
    waitFor([] { return false; }, 1500); // GIF downloads
    printFrames("live: chat with 2 GIFs playing", measureFrames(&view, 60, measured, false));
    std::printf("%-34s resident %.1f MiB\n", "", residentMiB());
    vm.closeChat();

    // A microphone toggle in the full party: which tiles are re-created, how many rows change.
    waitFor([] { return false; }, 300);
    const QSet<QQuickItem *> before = tiles(view.rootObject(), ids);
    int rowChanges = 0;
    QObject::connect(vm.roster()->participants(), &QAbstractItemModel::dataChanged, &vm, [&] { ++rowChanges; });
    meeting.setRemoteMicMuted(room, ids.first(), true);
    waitFor([&] { return rowChanges > 0; }, 3000);
    waitFor([] { return false; }, 300);
    const QSet<QQuickItem *> after = tiles(view.rootObject(), ids);
    std::printf("microphone toggle, 8 participants: %d participant row change(s), %lld of %lld tile items re-created\n",
                rowChanges, (long long)(after - before).size(), (long long)before.size());

    // A long chat: memory with the chat closed, then after scrolling it through and back.
    QList<WatchPartyChatMessage> history;
    for (int i = 0; i < 1000; ++i)
        history << WatchPartyChatMessage(chatRecord(1000 + i, i % 5 == 0, gifBase));
    vm.setChatMessages(history);
    waitFor([] { return false; }, 500);
    const double closedMiB = residentMiB();
    vm.openChat();
    waitFor([&] { return chatList(view.rootObject()) != nullptr; }, 5000);
    QQuickItem *list = chatList(view.rootObject());
    if (!list) {
        std::printf("long chat: no chat list on screen; memory not measured\n");
        return 0;
    }
    auto scrollTo = [&](double y) {
        list->setProperty("contentY", y);
        waitFor([] { return false; }, 15);
    };
    const double top = list->property("originY").toDouble();
    const double bottom = [&] {
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        waitFor([] { return false; }, 50);
        return list->property("contentY").toDouble();
    }();
    for (double y = top; y <= bottom; y += 200)
        scrollTo(y);
    for (double y = bottom; y >= top; y -= 200)
        scrollTo(y);
    waitFor([] { return false; }, 500);
    const double scrolledMiB = residentMiB();
    std::printf("long chat (1,000 messages, 200 GIF rows): %.1f MiB with the chat closed, %.1f MiB after scrolling "
                "through and back (x%.2f)\n",
                closedMiB, scrolledMiB, scrolledMiB / closedMiB);
    return 0;
}
