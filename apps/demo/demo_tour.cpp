/*
 * Drives the demo window through a fixed list of states and saves a picture of each named one.
 * runStep() performs a step's action; check(), called by a poll timer and by session, roster and
 * frame signals, tests the step's condition, takes the picture and queues the next runStep().
 * Steps build on each other: each starts from the state the previous one left, so their order
 * matters. The tour ends through finished(true) after the last step, or through fail() and
 * finished(false).
 */
#include "demo_tour.h"

#include "demo_camera.h"
#include "demo_host.h"

#include "chat/tenor_gif_model.h"
#include "media/tab_bar.h"
#include "meeting/cv_meeting.h"
#include "meeting/inprocess/local_party_service.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "platform/log.h"
#include "session/kt_watch_party_view_model.h"

#include <QDir>
#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace wp;

namespace {
// Counted from the start of each step. check() looks at it only after testing the condition, so a
// state found late still passes.
constexpr int kStepTimeoutMs = 15000;

void say(const QString &text)
{
    wp::logLine(QStringLiteral("Demo"), text);
}
} // namespace

DemoTour::DemoTour(QQuickWindow *window, KTWatchPartyViewModel *viewModel, DemoHost *host,
                   DemoCameraAuthorization *camera, QString folder, QString userName, QObject *parent)
    : QObject(parent),
      m_window(window),
      m_viewModel(viewModel),
      m_host(host),
      m_camera(camera),
      m_folder(std::move(folder)),
      m_userName(std::move(userName))
{
    // The poll covers conditions that have no signal connected here, such as the host's terms
    // link, and is what notices a timeout when nothing happens at all.
    m_poll.setInterval(25);
    connect(&m_poll, &QTimer::timeout, this, &DemoTour::check);
    // Brief states (the leaving screen, the joining screen of an invitation) are caught as they happen.
    const auto vm = m_viewModel.data();
    // The signals in one braced list must share a class and a signature, because the list has a
    // single element type.
    for (auto signal : {&PartySession::currentScreenChanged, &PartySession::currentOverlayScreenChanged,
                        &PartySession::partyJoinErrorChanged, &PartySession::joiningCaseChanged,
                        &PartySession::isErrorInCurrentUserNameChanged})
        connect(vm->session(), signal, this, &DemoTour::check);
    for (auto signal : {&PartyRoster::allUsersChanged, &PartyRoster::isConnectedToNetworkChanged})
        connect(vm->roster(), signal, this, &DemoTour::check);
    buildSteps();
}

// Returns null when the window is gone or no such item exists at the moment. Conditions that use
// the result directly count on an earlier step having opened that view.
QQuickItem *DemoTour::find(const QString &objectName) const
{
    return m_window ? m_window->findChild<QQuickItem *>(objectName) : nullptr;
}

// Calls a method of the item by name, without arguments. A missing item and a missing method both
// end the tour, so a renamed objectName or QML function shows up as a failed step.
void DemoTour::press(const QString &objectName, const char *member)
{
    QQuickItem *item = find(objectName);
    if (!item || !QMetaObject::invokeMethod(item, member))
        fail(QStringLiteral("%1 cannot %2").arg(objectName, QLatin1String(member)));
}

// Fills m_steps with closures that run long after this function returns, so the view model pointer
// and the helper lambdas are captured by value. The meeting can be captured by reference because
// it names the instance returned by SimulatedMeeting::instance(), not a local object.
void DemoTour::buildSteps()
{
    KTWatchPartyViewModel *vm = m_viewModel;
    auto &meeting = SimulatedMeeting::instance();
    auto screenIs = [vm](PartyCurrentScreen s) { return vm->currentScreen() == s; };
    auto overlayIs = [vm](OverlayScreen o) { return vm->currentOverlayScreen() == o; };
    // The name is handed over as the argument of the editor's own send method, so it takes the
    // path of a real send. The editor must be open, which is why each use follows a step that
    // opens it.
    auto sendName = [this](const QString &name) {
        QQuickItem *editor = find(QStringLiteral("NameInputActiveView"));
        if (!editor) {
            fail(QStringLiteral("no name editor"));
            return;
        }
        if (!QMetaObject::invokeMethod(editor, "pressSendButton", Q_ARG(QString, name)))
            fail(QStringLiteral("the name editor cannot send"));
    };
    auto pressStart = [this] { press(QStringLiteral("PartyHomeScreenView"), "pressStartButton"); };
    // The same home screen serves several cases, so the screen alone does not tell them apart.
    // Requiring no error and no overlay also keeps a picture from being taken while something
    // still covers the screen.
    auto homeIn = [vm](PartyJoinCase c) {
        return vm->currentScreen() == PartyCurrentScreen::nameInput && vm->joiningCase() == c
            && vm->partyJoinError() == PartyJoinError::noError && vm->currentOverlayScreen() == OverlayScreen::none;
    };

    // Each entry gives the picture name, the action, the condition and, where GIFs matter, the
    // view holding them and the least number to be shown. An empty name means no picture; an empty
    // action means the step only waits. "starting" and "live", for example, wait for what pressing
    // start in "permission-prompt" set going.
    m_steps = {
        // Starting a party of one's own.
        {QStringLiteral("config-loading"), {}, [] { return true; }},
        {QStringLiteral("home-start"), {}, [=, this] { return screenIs(PartyCurrentScreen::nameInput); }},
        {QStringLiteral("terms-opened"), [this] { press(QStringLiteral("PartyHomeScreenView"), "pressTermsLink"); },
         [this] { return !m_host->termsLink().isEmpty(); }},
        {QStringLiteral("name-editor"), [vm] { vm->openNameEditView(); },
         [=, this] { return overlayIs(OverlayScreen::nameActiveInput); }},
        {QStringLiteral("home-name-error"), [=, this] { sendName(QStringLiteral("A")); },
         [=, this] { return overlayIs(OverlayScreen::none) && vm->isErrorInCurrentUserName(); }},
        {{}, [vm] { vm->openNameEditView(); }, [=, this] { return overlayIs(OverlayScreen::nameActiveInput); }},
        {{}, [=, this] { sendName(m_userName); },
         [=, this] { return overlayIs(OverlayScreen::none) && !vm->isErrorInCurrentUserName(); }},
        {QStringLiteral("permission-prompt"), pressStart,
         [=, this] { return overlayIs(OverlayScreen::micCameraPermissionInfo); }},
        {QStringLiteral("starting"), {}, [=, this] { return screenIs(PartyCurrentScreen::joining); }},
        {QStringLiteral("live"), {}, [=, this] { return screenIs(PartyCurrentScreen::live); }},

        // Friends join with their cameras on; the user shares the invitation and sets the volumes.
        {QStringLiteral("live-friends-joined"),
         [this, vm, &meeting] {
             // The id is read once the party is live; later simulator calls for this party use it.
             // The friend added first is both m_friend and index 0 of m_friends, the second is
             // index 1. With the local user that makes the 3 users the condition waits for.
             m_room = vm->meetingID();
             m_friend = meeting.addRemoteParticipant(m_room, QStringLiteral("Grace Hopper"));
             m_friends = {m_friend, meeting.addRemoteParticipant(m_room, QStringLiteral("Alan Turing"))};
             meeting.setLoudestSpeaker(m_room, m_friend);
         },
         [vm] { return vm->allUsers().size() == 3; }},
        {QStringLiteral("menu-3-of-8"),
         [vm] {
             vm->openPartyMenuView();
             vm->sendShareInvitationNotification(OverlayScreen::partyMenu);
             // 0.4f is not exactly 0.4 once widened to double, so the condition accepts a
             // difference below 0.01 instead of testing for equality.
             vm->media()->changeMediaPlayerVolume(0.4f);
             vm->media()->changePartyVolume(0.7f);
         },
         [this] { return !m_host->invitationRoom().isEmpty() && qAbs(m_host->playerVolume() - 0.4) < 0.01; }},
        {QStringLiteral("live-full-party"),
         [this, vm, &meeting] {
             vm->closePartyMenuView();
             // Five more friends on top of the 3 users make the 8 the condition expects. They take
             // indexes 2 to 6 of m_friends, and are the ones who leave later.
             for (const char *name : {"Katherine Johnson", "Linus Pauling", "Hedy Lamarr", "Edsger Dijkstra",
                                      "Barbara Liskov"})
                 m_friends << meeting.addRemoteParticipant(m_room, QString::fromLatin1(name));
         },
         [vm] { return vm->allUsers().size() == 8; }},
        {QStringLiteral("menu-8-of-8"), [vm] { vm->openPartyMenuView(); },
         [=, this] { return overlayIs(OverlayScreen::partyMenu); }},
        {QStringLiteral("live-camera-off"),
         [this, vm, &meeting] {
             vm->closePartyMenuView();
             // Index 1 is one of the two friends who stay to the end of this party, so later steps
             // can still use that id.
             meeting.setRemoteCameraOff(m_room, m_friends.value(1), true);
         },
         [this, vm] { return userVideoMuted(vm, m_friends.value(1)); }},
        {QStringLiteral("live-loudest-moved"), [this, &meeting] { meeting.setLoudestSpeaker(m_room, m_friends.value(2)); },
         [this, vm] { return vm->loudestUserUid() == m_friends.value(2); }},
        {QStringLiteral("live-own-camera-off"), [vm] { vm->didPressTabBarItem(int(TabBarItemType::toggleVideo)); },
         [vm] { return vm->isLocalUserVideoMuted() && vm->localUser() && userVideoMuted(vm, vm->localUser()->id()); }},
        {{},
         [vm] { vm->didPressTabBarItem(int(TabBarItemType::toggleVideo)); },
         [vm] {
             // Both the local flag and the user's video track must have switched back before the
             // tour goes on, just as both had to change in the step before.
             return !vm->isLocalUserVideoMuted() && vm->localUser() && !userVideoMuted(vm, vm->localUser()->id());
         }},
        {{}, [vm] { vm->muteUnmuteLocalMic(); }, [vm] { return vm->isLocalUserMicMuted(); }},
        {QStringLiteral("live-speaking-on-mute"), [this, &meeting] { meeting.sendLocalSpeakerVolume(m_room, 60); },
         [vm] { return vm->isUserSpeakingOnMute(); }},
        {{},
         [vm] {
             // Undoes the two steps before, so that neither the hint nor the muted microphone
             // shows in later pictures.
             vm->roster()->closeSpeakingOnMuteHint();
             vm->muteUnmuteLocalMic();
         },
         [vm] { return !vm->isLocalUserMicMuted() && !vm->isUserSpeakingOnMute(); }},

        // Reactions: the picker, then one sent and one returned by a friend, caught mid-animation.
        {QStringLiteral("reactions-picker"), [vm] { vm->didPressTabBarItem(int(TabBarItemType::reaction)); },
         [vm] { return vm->isReactionsClicked(); }},
        {QStringLiteral("reaction-playing"),
         [this, vm, &meeting] {
             // One reaction goes out and one comes in. The condition wants a receiving user and an
             // animation already under way, otherwise the picture could show a tile before
             // anything is drawn on it.
             vm->sendReaction(2);
             meeting.sendRemoteReaction(m_room, m_friend, QStringLiteral("3"));
         },
         [this, vm] { return vm->reactionReceivedUser() && animationPlaying(); }},

        // Chat from both sides, with text and GIFs.
        {QStringLiteral("chat-open"),
         [this, vm, &meeting] {
             vm->openChat();
             meeting.sendRemoteChat(m_room, m_friend, QStringLiteral("Hi Ada! Popcorn ready?"));
         },
         [=, this] { return overlayIs(OverlayScreen::chat) && vm->chatMessages().size() >= 1; }},
        {QStringLiteral("chat-text-and-gifs"),
         [this, vm, &meeting] {
             // The condition needs two attachments: the friend's and one chosen from the picker.
             // The picker must therefore have rows by now; with none, only the friend's GIF would
             // be added.
             vm->sendChatMessage(QStringLiteral("Always! Who is winning?"));
             CVChatMessageAttachment gif;
             gif.fileId = QStringLiteral("0a1b2c3d4e5f_96x96");
             gif.fileName = QStringLiteral("0a1b2c3d4e5f");
             gif.fileSize = QStringLiteral("4096");
             gif.documentUrl = m_host->gifAddress(QStringLiteral("0a1b2c3d4e5f")); // the local service draws any 12-hex id
             meeting.sendRemoteAttachment(m_room, m_friends.value(1), QStringLiteral("Goal!"), gif);
             if (vm->chat()->gifs()->rowCount() > 0) {
                 vm->chat()->selectPickerGIF(0);
                 vm->sendChatMessage(QStringLiteral("Yes!"));
             }
         },
         [this, vm] {
             int gifs = 0;
             bool own = false;
             for (const auto &entry : vm->chatMessages()) {
                 // A bool adds 0 or 1, so this counts the attachment messages from both sides.
                 gifs += entry.isAttachmentMessage;
                 own = own || !entry.isIncomingMessage;
             }
             // Being at the bottom means the newest messages are the ones in view, which is where
             // the two GIFs awaited in messageList are.
             return own && gifs >= 2 && find(QStringLiteral("PartyChatView"))->property("isAtBottomOfChat").toBool();
         },
         QStringLiteral("messageList"), 2},
        // The GIF picker, then the search: spinners while it runs, its results, a choice framed in the picker.
        {QStringLiteral("gif-picker"), [this] { press(QStringLiteral("PartyChatView"), "openGifPicker"); },
         [this] { return find(QStringLiteral("PartyChatView"))->property("showGifSelector").toBool(); },
         QStringLiteral("pickerGrid"), 3},
        {QStringLiteral("gif-search-open"), [this] { press(QStringLiteral("GifPickerView"), "searchPressed"); },
         [this] { return find(QStringLiteral("GifSearchView")) != nullptr; }, QStringLiteral("defaultGifGrid"), 3},
        {QStringLiteral("gif-search-spinners"),
         [this] {
             // The term is set before submitting. runStep() checks directly after the action, so a
             // search still running is caught even if it is short.
             find(QStringLiteral("GifSearchView"))->setProperty("searchTerm", QStringLiteral("celebrate"));
             press(QStringLiteral("GifSearchView"), "submit");
         },
         [vm] { return vm->isSearchingGIFs(); }},
        {QStringLiteral("gif-search-results"),
         {},
         [vm] { return !vm->isSearchingGIFs() && !vm->currentSearchedGifs().isEmpty(); },
         QStringLiteral("searchResultGrid"),
         3},
        {QStringLiteral("gif-chosen"),
         [this, vm] {
             // The choice is made in the model first, then the search view is told. The step is
             // complete when the picker is back, the search view is gone and the picker's first
             // entry is the selected one.
             vm->chat()->selectSearchedGIF(0);
             press(QStringLiteral("GifSearchView"), "gifSelected");
         },
         [this, vm] {
             return find(QStringLiteral("PartyChatView"))->property("showGifSelector").toBool()
                 && !find(QStringLiteral("GifSearchView"))
                 && vm->chat()->gifs()->index(0).data(TenorGifModel::IsSelectedRole).toBool();
         },
         QStringLiteral("pickerGrid"), 3},
        // The chosen GIF sent as the send button would: the picker closes, the GIF is the newest message.
        {QStringLiteral("chat-gif-sent"), [this] { press(QStringLiteral("PartyChatView"), "sendMessage"); },
         [this, vm] {
             const auto messages = vm->chatMessages();
             const QQuickItem *chat = find(QStringLiteral("PartyChatView"));
             const auto ownGif = [](const WatchPartyChatMessage &m) {
                 return m.isAttachmentMessage && !m.isIncomingMessage;
             };
             // One own GIF was sent in "chat-text-and-gifs" and this is the second, hence exactly
             // 2. The count is tested before messages.last(), which needs a list that is not
             // empty.
             return !chat->property("showGifSelector").toBool() && chat->property("isAtBottomOfChat").toBool()
                 && std::count_if(messages.begin(), messages.end(), ownGif) == 2 && ownGif(messages.last());
         },
         QStringLiteral("messageList"), 1},

        // Friends leave while the chat is closed; two messages wait unread.
        {QStringLiteral("live-friends-left"),
         [this, vm, &meeting] {
             // The chat is closed first, so the messages of the next step arrive unread. mid(2)
             // gives indexes 2 to 6: five friends leave, and 8 users become 3.
             vm->closeChat();
             for (const QString &id : m_friends.mid(2))
                 meeting.removeRemoteParticipant(m_room, id);
         },
         [vm] { return vm->allUsers().size() == 3 && vm->currentOverlayScreen() == OverlayScreen::none; }},
        {QStringLiteral("chat-unread"),
         [this, &meeting] {
             meeting.sendRemoteChat(m_room, m_friend, QStringLiteral("Half time already?"));
             meeting.sendRemoteChat(m_room, m_friends.value(1), QStringLiteral("Snacks run, back soon"));
         },
         [vm] {
             const auto messages = vm->chatMessages();
             // The emptiness test must come before last(). Waiting for the text of the second
             // message makes sure both have arrived, not just two unread ones of any kind.
             return !messages.isEmpty() && messages.last().messageText == QLatin1String("Snacks run, back soon")
                 && vm->chat()->unreadMessageCount() >= 2;
         }},

        {QStringLiteral("no-network"), [this, &meeting] { meeting.setNetworkConnected(m_room, false); },
         [vm] { return !vm->isConnectedToNetwork(); }},
        {{}, [this, &meeting] { meeting.setNetworkConnected(m_room, true); },
         [vm] { return vm->isConnectedToNetwork(); }},

        // Leaving one's own party.
        {QStringLiteral("leave-confirm"), [vm] { vm->openLeavePartyConfirmView(); },
         [=, this] { return overlayIs(OverlayScreen::leaveConfirm); }},
        {QStringLiteral("leaving"), [this] { press(QStringLiteral("LeavePartyConfirmView"), "clickConfirLeave"); },
         [=, this] { return overlayIs(OverlayScreen::leavingParty); }},
        {QStringLiteral("home-rejoin-self"), {}, [=, this] { return homeIn(PartyJoinCase::rejoinSelfParty); }},

        // An invitation to a friend's party.
        {QStringLiteral("home-join-invitation"),
         [vm, &meeting] {
             // The room and a friend in it are set up before the invitation names them.
             // createRoom() and setMeetingData() must be given the same two strings.
             meeting.createRoom(QStringLiteral("grace-party"), QStringLiteral("975319"));
             meeting.addRemoteParticipant(QStringLiteral("grace-party"), QStringLiteral("Grace Hopper"));
             vm->setMeetingData(QStringLiteral("grace-party"), QStringLiteral("975319"), QStringLiteral("Grace Hopper"));
         },
         [=, this] { return homeIn(PartyJoinCase::joinParty); }},
        {QStringLiteral("joining"), pressStart, [=, this] { return screenIs(PartyCurrentScreen::joining); }},
        {QStringLiteral("live-at-friend"), {}, [vm] {
             // The friend already in the room and the local user make 2.
             return vm->currentScreen() == PartyCurrentScreen::live && vm->allUsers().size() == 2;
         }},
        {{}, [vm] { vm->openLeavePartyConfirmView(); }, [=, this] { return overlayIs(OverlayScreen::leaveConfirm); }},
        {{}, [this] { press(QStringLiteral("LeavePartyConfirmView"), "clickConfirLeave"); },
         [=, this] { return overlayIs(OverlayScreen::leavingParty); }},
        {QStringLiteral("home-rejoin-others"), {}, [=, this] { return homeIn(PartyJoinCase::rejoinOthersParty); }},

        // Refused camera and microphone.
        {QStringLiteral("permission-refused"),
         [this, pressStart] {
             // The refusal has to be in place before start is pressed, since starting is what
             // leads to the camera and microphone request.
             m_camera->setRefused(true);
             pressStart();
         },
         [=, this] { return overlayIs(OverlayScreen::micCameraError); }},
        {{},
         [this] {
             press(QStringLiteral("CameraMicPermissionErrorView"), "pressCancelButton");
             // Lifted again because the steps that follow press start too and are after other
             // errors than this one.
             m_camera->setRefused(false);
         },
         [=, this] { return overlayIs(OverlayScreen::none); }},

        // A link that has expired, then back to the start.
        {QStringLiteral("join-error-expired"),
         [vm, pressStart] {
             // No step creates this room, so the attempt to join it ends in partyExpired.
             vm->setMeetingData(QStringLiteral("gone-party"), QStringLiteral("1357"), QStringLiteral("Grace Hopper"));
             pressStart();
         },
         [vm] { return vm->partyJoinError() == PartyJoinError::partyExpired; }},
        {QStringLiteral("home-start-after-error"),
         [this] { press(QStringLiteral("PartyJoinErrorView"), "clickCloseButton"); },
         [=, this] { return homeIn(PartyJoinCase::startParty); }},

        // An invitation to a party that is full.
        {QStringLiteral("join-error-party-full"),
         [vm, &meeting, pressStart] {
             const QString room = QStringLiteral("full-party");
             meeting.createRoom(room, QStringLiteral("864200"));
             // Eight participants fill the room before the invitation is opened, leaving no place
             // for the local user.
             for (const char *name : {"Grace Hopper", "Alan Turing", "Katherine Johnson", "Linus Pauling",
                                      "Hedy Lamarr", "Edsger Dijkstra", "Barbara Liskov", "Margaret Hamilton"})
                 meeting.addRemoteParticipant(room, QString::fromLatin1(name));
             vm->setMeetingData(room, QStringLiteral("864200"), QStringLiteral("Grace Hopper"));
             pressStart();
         },
         [vm] { return vm->partyJoinError() == PartyJoinError::participantLimit; }},
        {{}, [this] { press(QStringLiteral("PartyJoinErrorView"), "clickCloseButton"); },
         [=, this] { return homeIn(PartyJoinCase::startParty); }},

        // The service has no room for another party.
        {QStringLiteral("create-error-limit"),
         [this, pressStart] {
             if (m_host->startService())
                 m_host->service()->setPartyLimit(m_host->service()->partyCount());
             pressStart();
         },
         [vm] { return vm->partyJoinError() == PartyJoinError::partyLimitReached; }},
        {{},
         [this] {
             press(QStringLiteral("PartyJoinErrorView"), "clickCloseButton");
             // Raised again so the refusal does not carry over into later starts.
             m_host->service()->setPartyLimit(100);
         },
         [=, this] { return homeIn(PartyJoinCase::startParty); }},

        // A guest who has used up the guest parties is asked to log in.
        {QStringLiteral("login-requested"),
         [vm, pressStart] {
             vm->setIsUserTavuGuest(true);
             // The count is set to the limit itself, whatever its value, so the next start asks
             // for a login instead of opening a party.
             vm->setGuestAccessCounts(vm->guestUserAccessLimit());
             pressStart();
         },
         [this] { return m_host->loginRequested(); }},
        {{}, [this] { m_host->logIn(); }, [this, vm] { return !m_host->loginRequested() && !vm->isUserTavuGuest(); }},
    };
}

// Samples a grid of points, counts them by rough colour and calls the picture blank when one
// colour has more than 99 % of them. A null image is blank as well.
bool DemoTour::isBlankPicture(const QImage &image)
{
    if (image.isNull())
        return true;
    // A state's picture always shows text and controls: more than 99 % of one colour is a frame not yet drawn.
    QHash<QRgb, int> counts;
    int samples = 0;
    // The shorter side gives about 64 samples. At 1280 x 720 the step is 720 / 64 = 11, which
    // makes 117 x 66 = 7722 points. The lower bound of 1 matters for sides under 64 pixels, where
    // a step of 0 would never end the loops.
    const int step = std::max(1, std::min(image.width(), image.height()) / 64);
    for (int y = 0; y < image.height(); y += step) {
        for (int x = 0; x < image.width(); x += step) {
            // The mask drops alpha and the low four bits of each channel, so close shades count as
            // one colour: 0x10 and 0x1F both become 0x10.
            ++counts[image.pixel(x, y) & 0xF0F0F0];
            ++samples;
        }
    }
    int most = 0;
    for (int count : std::as_const(counts))
        most = std::max(most, count);
    // Multiplying keeps the comparison in whole numbers. Of 7722 samples, 7645 in one colour make
    // a blank picture and 7644 do not.
    return most * 100 > samples * 99;
}

// An id that is not in the list gives false, the same answer as a user whose camera is on.
bool DemoTour::userVideoMuted(wp::KTWatchPartyViewModel *vm, const QString &id)
{
    for (const auto &user : vm->allUsers())
        if (user && user->id() == id)
            return user->videoTrack().isMuted;
    return false;
}

bool DemoTour::animationPlaying() const
{
    // A reaction on a tile that has drawn past its first frames.
    std::function<bool(QQuickItem *)> playing = [&playing](QQuickItem *item) {
        // A hidden item ends the search of its whole branch.
        if (!item->isVisible())
            return false;
        // The frame must be at least 4 and the item at least 40 wide, so smaller animations
        // elsewhere in the window do not count.
        if (item->inherits("wp::RemoteAnimationView") && item->property("currentFrame").toInt() > 3
            && item->width() >= 40)
            return true;
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), playing);
    };
    return m_window && playing(m_window->contentItem());
}

// Counts the GIF views inside the named view that are at least partly in its bounds, and how many
// of them show a frame. A missing or hidden view gives zero for both.
DemoTour::GifsOnScreen DemoTour::gifsOnScreen(const QString &objectName) const
{
    GifsOnScreen gifs;
    QQuickItem *view = find(objectName);
    if (!view || !view->isVisible())
        return gifs;
    // Scene coordinates are used because the GIF views sit at different depths, each with its own
    // parent's coordinates.
    const QRectF bounds = view->mapRectToScene(view->boundingRect());
    std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        if (item->inherits("wp::GifView")) {
            // Rows and cells half scrolled out count: what shows of them must not be a spinner either.
            if (bounds.intersected(item->mapRectToScene(item->boundingRect())).isEmpty())
                return;
            ++gifs.shown;
            gifs.drawn += item->property("showsFrame").toBool();
            // The search does not go into a GIF view, so nothing inside it is counted a second
            // time.
            return;
        }
        for (QQuickItem *child : item->childItems())
            visit(child);
    };
    visit(view);
    return gifs;
}

// Tells whether the picture may be taken as far as GIFs go; steps that name no view pass at once.
// If the state was first seen at frame 2, only frame 3 or a later one lets the GIFs be counted.
bool DemoTour::gifsDrawn(const Step &step) const
{
    if (step.gifsIn.isEmpty())
        return true;
    // Views build the rows and cells of a new state when they lay out for a frame: until one is drawn,
    // its GIFs are not on screen yet.
    if (m_stateFrame < 0 || m_stepFrames <= m_stateFrame)
        return false;
    const GifsOnScreen gifs = gifsOnScreen(step.gifsIn);
    // Each shown GIF must have a frame: 2 drawn out of 3 is not enough. The minimum keeps a view
    // that is still empty from passing as 0 of 0.
    return gifs.shown >= step.gifsAtLeast && gifs.drawn == gifs.shown;
}

void DemoTour::start()
{
    // mkpath() also succeeds when the folder already exists, so a second tour can use the same
    // one.
    if (!QDir().mkpath(m_folder)) {
        fail(QStringLiteral("cannot create ") + m_folder);
        return;
    }
    say(QStringLiteral("tour pictures go to ") + QDir(m_folder).absolutePath());
    m_poll.start();
    m_index = 0;
    runStep();
}

// Begins the step at m_index, or ends the tour when none is left. The clock and the frame counts
// are reset before the action, because the action can already bring signals that call check().
void DemoTour::runStep()
{
    if (m_done)
        return;
    if (m_index >= m_steps.size()) {
        m_done = true;
        m_poll.stop();
        QObject::disconnect(m_frameWatch);
        say(QStringLiteral("tour finished: %1 pictures in %2").arg(m_pictures).arg(QDir(m_folder).absolutePath()));
        emit finished(true);
        return;
    }
    m_stepClock.start();
    // The index is kept because a signal raised by the action can complete the step and move
    // m_index on. The comparison after the action then leaves the following step to its own
    // runStep().
    const int index = m_index;
    const Step step = m_steps.at(index);
    QObject::disconnect(m_frameWatch);
    m_stepFrames = 0;
    m_stateFrame = -1;
    if (!step.gifsIn.isEmpty() && m_window) {
        // Counted as the frame is swapped, so a frame of an earlier step never counts for this one.
        m_frameWatch = connect(
            m_window, &QQuickWindow::frameSwapped, this,
            [this] {
                // A direct connection runs in the thread that emits the signal, which with Qt
                // Quick can be the render thread. Only the count is done here; the check is queued
                // to this object's own thread.
                ++m_stepFrames;
                QMetaObject::invokeMethod(this, &DemoTour::check, Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    if (step.action)
        step.action();
    // The state may already have been reached (and the step closed) while the action ran.
    if (m_index == index)
        check();
}

// Tests the current step and closes it once its state is reached and its GIFs are drawn. It can be
// called at any moment and any number of times; calls outside a running step return at once.
void DemoTour::check()
{
    if (m_done || m_checking || m_index < 0 || m_index >= m_steps.size())
        return;
    // Keeps a signal raised during the check from starting a second one inside it. Each way out
    // below must clear it again, or later calls would all return at the top.
    m_checking = true;
    const Step step = m_steps.at(m_index);
    const bool reached = step.until();
    // Losing the state forgets the frame at which it was seen, so GIFs have to wait for a new
    // frame when it comes back.
    if (!reached)
        m_stateFrame = -1;
    else if (m_stateFrame < 0)
        m_stateFrame = m_stepFrames;
    if (reached && gifsDrawn(step)) {
        if (!step.picture.isEmpty() && m_window) {
            // Taken at once: some states last only until the next queued meeting event. A picture taken
            // before the window ever drew that state comes out blank; it is taken again after the next frame.
            const QImage image = m_window->grabWindow();
            // The retries are limited. When they are used up the picture is saved even if blank,
            // so a state that really has one colour does not hold up the tour.
            if (isBlankPicture(image) && m_blankRetries < kBlankRetries) {
                ++m_blankRetries;
                m_checking = false;
                // Asks for a frame even if nothing in the scene has changed; without one,
                // frameSwapped might not come and the retry would be left to the poll.
                m_window->update();
                QObject::connect(m_window, &QQuickWindow::frameSwapped, this, &DemoTour::check,
                                 Qt::SingleShotConnection);
                return;
            }
            m_blankRetries = 0;
            // The number counts pictures, not steps. "permission-prompt" is the eighth step, but
            // two before it have no name, so its file is 06-permission-prompt.png.
            const QString path = QDir(m_folder).filePath(
                QStringLiteral("%1-%2.png").arg(++m_pictures, 2, 10, QLatin1Char('0')).arg(step.picture));
            // A picture that cannot be saved is only logged. Its number stays used and the tour
            // goes on.
            if (image.isNull() || !image.save(path))
                say(QStringLiteral("could not save ") + path);
            else
                say(QStringLiteral("state %1 -> %2").arg(step.picture, path));
        }
        ++m_index;
        m_checking = false;
        // The next action runs from the event loop, never inside a view-model notification.
        QTimer::singleShot(0, this, &DemoTour::runStep);
        return;
    }
    m_checking = false;
    // Reached only while the step is still open. Up to and including the limit, the next poll or
    // signal simply tries again.
    if (m_stepClock.elapsed() <= kStepTimeoutMs)
        return;
    // Two causes are told apart: the state never came, or it is there but its GIFs are not all
    // drawn. The second can only happen in steps that name a view for GIFs. The step number in the
    // message starts at 1 and differs from the picture number.
    if (!reached) {
        fail(QStringLiteral("step %1 (%2) did not reach its state").arg(m_index + 1).arg(step.picture));
        return;
    }
    const GifsOnScreen gifs = gifsOnScreen(step.gifsIn);
    fail(QStringLiteral("step %1 (%2): %3 of %4 GIFs on screen in %5 draw a frame (at least %6 expected)")
             .arg(m_index + 1)
             .arg(step.picture)
             .arg(gifs.drawn)
             .arg(gifs.shown)
             .arg(step.gifsIn)
             .arg(step.gifsAtLeast));
}

// Ends the tour at the first failure. m_done makes later failures, checks and steps return early,
// so finished() is emitted once. An action may call this midway: the rest of that action still
// runs, but the check after it does nothing.
void DemoTour::fail(const QString &why)
{
    if (m_done)
        return;
    m_done = true;
    m_poll.stop();
    QObject::disconnect(m_frameWatch);
    say(QStringLiteral("tour failed: ") + why);
    emit finished(false);
}
