#include "event_recorder.h"
#include "meeting/inprocess/simulated_meeting.h"
#include "test_support.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace wp;
using namespace wp::test;
using Kind = CVMeetingJoinError::Kind;

namespace {

const QString kRoom = QStringLiteral("room-1");
const QString kPin = QStringLiteral("1234");

/// One person of the party: a client and the recorder that is its delegate and chat delegate.
struct Person {
    std::unique_ptr<EventRecorder> recorder = std::make_unique<EventRecorder>();
    std::unique_ptr<SimulatedMeetingClient> client = std::make_unique<SimulatedMeetingClient>();

    explicit Person(const QVariantMap &params = {})
    {
        if (!params.isEmpty())
            client->setParameters(params);
        client->addChatDelegate(recorder.get(), QUuid::createUuid());
    }
    void join(const QString &name, const QString &room = kRoom, const QString &pin = kPin,
              const CVJoinMeetingConfig &config = {})
    {
        client->joinMeeting({room, pin, name}, config, recorder.get());
    }
    EventRecorder &rec() { return *recorder; }
    /// Waits for the joined event and keeps the local participant it reported.
    bool joined()
    {
        if (!QTest::qWaitFor([this] { return rec().count("localJoined") == 1; }))
            return false;
        me = rec().last("localJoined").user;
        return true;
    }
    CVMeetingUserRef self() const { return me; }

private:
    CVMeetingUserRef me;
};

SimulatedParticipant info(const QString &participantId)
{
    for (const auto &p : SimulatedMeeting::instance().participants(kRoom))
        if (p.id == participantId)
            return p;
    return {};
}

/// The participant as this person's client reports it now.
CVMeetingUserRef seenBy(Person &person, const QString &participantId)
{
    const auto events = person.rec().events;
    for (auto it = events.crbegin(); it != events.crend(); ++it)
        for (const auto &u : it->meeting.allParticipants)
            if (u->id() == participantId)
                return u;
    return {};
}

/// Waits for a frame from the user's picture, if there is one.
bool framesArrive(const CVMeetingUserRef &user)
{
    auto *source = qobject_cast<VideoFrameSource *>(user ? user->streamView() : nullptr);
    if (!source)
        return false;
    QSignalSpy announced(source, &VideoFrameSource::frameChanged);
    return announced.wait() && !source->frame().isNull();
}

QStringList idsOf(const QList<CVMeetingUserRef> &users)
{
    QStringList out;
    for (const auto &u : users)
        out.append(u->id());
    return out;
}

} // namespace

class TestSimulatedMeeting : public QObject
{
    Q_OBJECT

    SimulatedMeeting &meeting = SimulatedMeeting::instance();

private slots:
    void init()
    {
        meeting.clear();
        meeting.createRoom(kRoom, kPin);
    }
    void cleanup() { meeting.clear(); }

    void defaultClientIsTheSimulatedOne()
    {
        const auto client = CVClient::create();
        QVERIFY(qobject_cast<SimulatedMeetingClient *>(client.get()));
    }

    void joinReportsTheLocalUserLater()
    {
        Person ana;
        ana.join(QStringLiteral("Ana Lee"), kRoom, kPin, CVJoinMeetingConfig{CVUserRole::speaker, false, true});
        QVERIFY(ana.rec().events.isEmpty());
        QVERIFY(ana.joined());

        const MeetingEvent e = ana.rec().last("localJoined");
        QCOMPARE(e.meeting.meetingId, kRoom);
        QVERIFY(e.user);
        QCOMPARE(e.meeting.localParticipant, e.user);
        QCOMPARE(e.meeting.allParticipants, QList<CVMeetingUserRef>{e.user});
        QCOMPARE(e.user->id(), ana.client->localParticipantId());
        QCOMPARE(e.user->displayName(), QStringLiteral("Ana Lee"));
        QVERIFY(e.user->isAudioMuted());
        QVERIFY(!e.user->isVideoMuted());
        QVERIFY(!e.user->getUserGuestID().isEmpty());
        QVERIFY(e.user->getUserGuestID() != e.user->id());

        const SimulatedParticipant p = info(e.user->id());
        QVERIFY(p.isLocal);
        QVERIFY(p.micMuted);
        QCOMPARE(p.guestId, e.user->getUserGuestID());
    }

    void joinOutcome_data()
    {
        QTest::addColumn<QString>("room");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<int>("expiresInSeconds"); // 0: never
        QTest::addColumn<int>("present");          // scripted participants already in the room
        QTest::addColumn<QVariant>("limit");       // the client's participant limit parameter
        QTest::addColumn<int>("demanded");         // failure set with failNextJoin, -1: none
        QTest::addColumn<bool>("joins");
        QTest::addColumn<int>("expected");

        const int ok = -1;
        const QVariant noLimit;
        QTest::newRow("right PIN") << kRoom << kPin << 0 << 0 << noLimit << -1 << true << ok;
        QTest::newRow("wrong PIN") << kRoom << "9999" << 0 << 0 << noLimit << -1 << false
                                   << int(Kind::invalidMeetingDetails);
        QTest::newRow("unknown room") << "nowhere" << kPin << 0 << 0 << noLimit << -1 << false
                                      << int(Kind::invalidMeetingDetails);
        QTest::newRow("empty room id") << "" << "" << 0 << 0 << noLimit << -1 << false
                                       << int(Kind::invalidMeetingDetails);
        QTest::newRow("expired") << kRoom << kPin << -60 << 0 << noLimit << -1 << false << int(Kind::meetingExpired);
        QTest::newRow("expires later") << kRoom << kPin << 3600 << 0 << noLimit << -1 << true << ok;
        QTest::newRow("wrong PIN of an expired room")
            << kRoom << "9999" << -60 << 0 << noLimit << -1 << false << int(Kind::invalidMeetingDetails);
        QTest::newRow("full at the limit") << kRoom << kPin << 0 << 2 << QVariant(2) << -1 << false
                                           << int(Kind::maxParticipantsLimit);
        QTest::newRow("one place left") << kRoom << kPin << 0 << 1 << QVariant(2) << -1 << true << ok;
        QTest::newRow("full at the default limit of 8")
            << kRoom << kPin << 0 << 8 << noLimit << -1 << false << int(Kind::maxParticipantsLimit);
        QTest::newRow("eighth place") << kRoom << kPin << 0 << 7 << noLimit << -1 << true << ok;
        QTest::newRow("limit as a text counts as the default")
            << kRoom << kPin << 0 << 8 << QVariant(QStringLiteral("20")) << -1 << false
            << int(Kind::maxParticipantsLimit);
        QTest::newRow("failure on demand") << kRoom << kPin << 0 << 0 << noLimit << int(Kind::partyLimitReached)
                                           << false << int(Kind::partyLimitReached);
        QTest::newRow("failure on demand beats a wrong PIN")
            << kRoom << "9999" << 0 << 0 << noLimit << int(Kind::failedToRegisterUser) << false
            << int(Kind::failedToRegisterUser);
    }

    void joinOutcome()
    {
        QFETCH(QString, room);
        QFETCH(QString, pin);
        QFETCH(int, expiresInSeconds);
        QFETCH(int, present);
        QFETCH(QVariant, limit);
        QFETCH(int, demanded);
        QFETCH(bool, joins);
        QFETCH(int, expected);

        if (expiresInSeconds != 0)
            meeting.createRoom(kRoom, kPin, QDateTime::currentDateTimeUtc().addSecs(expiresInSeconds));
        for (int i = 0; i < present; ++i)
            meeting.addRemoteParticipant(kRoom, QStringLiteral("Guest %1").arg(i));
        if (demanded >= 0)
            meeting.failNextJoin(CVMeetingJoinError(Kind(demanded)));

        Person ben(limit.isValid() ? QVariantMap{{rawValue(CVClientConstants::maxParticipantsLimit), limit}}
                                   : QVariantMap{});
        LogRecorder logs;
        ben.join(QStringLiteral("Ben"), room, pin);
        QVERIFY(ben.rec().events.isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return !ben.rec().events.isEmpty(); }));

        if (joins) {
            QCOMPARE(ben.rec().events.first().name, QStringLiteral("localJoined"));
            QCOMPARE(meeting.participants(kRoom).size(), present + 1);
            return;
        }
        QCOMPARE(ben.rec().names(), QStringList{QStringLiteral("joinFailed")});
        QCOMPARE(*ben.rec().last("joinFailed").error, CVMeetingJoinError(Kind(expected)));
        QCOMPARE(meeting.participants(kRoom).size(), present);
        QVERIFY(ben.client->roomId().isEmpty());
        const QString logged = logs.lines().join(QLatin1Char('\n'));
        QVERIFY(logged.contains(QStringLiteral("LOGS ::: SimulatedMeeting ::: Join refused")));
        QVERIFY(!logged.contains(kPin));
        QVERIFY(!logged.contains(QStringLiteral("9999")));
    }

    void failureOnDemandAppliesToTheNextJoinOnly()
    {
        meeting.failNextJoin(CVMeetingJoinError::failedToJoinCall(QStringLiteral("service down")));
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ben.joined());
        QCOMPARE(ana.rec().names(), QStringList{QStringLiteral("joinFailed")});
        QCOMPARE(*ana.rec().last("joinFailed").error,
                 CVMeetingJoinError::failedToJoinCall(QStringLiteral("service down")));
    }

    void participantsAlreadyPresentAreReportedAsArrivals()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        const QString anaId = ana.client->localParticipantId();

        Person ben;
        ben.rec().onEvent = [&ben](const MeetingEvent &e) {
            if (e.name == QLatin1String("remoteJoined")) {
                ben.client->subscribeParticipantAudio(e.user->id());
                ben.client->subscribeParticipantVideo(e.user->id());
            }
        };
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ben.joined());
        QVERIFY(drainEvents());

        QCOMPARE(ben.rec().names(), QStringList({"localJoined", "remoteJoined", "remoteJoined"}));
        const MeetingEvent joined = ben.rec().events.at(0);
        QCOMPARE(idsOf(joined.meeting.allParticipants), QStringList({cam, anaId, ben.client->localParticipantId()}));
        QCOMPARE(ben.rec().events.at(1).user, joined.meeting.allParticipants.at(0));
        QCOMPARE(ben.rec().events.at(2).user, joined.meeting.allParticipants.at(1));
        for (const QString &id : {cam, anaId}) {
            QVERIFY(ben.client->isSubscribedToAudio(id));
            QVERIFY(ben.client->isSubscribedToVideo(id));
        }
    }

    void eventsArriveAfterTheCall_data()
    {
        QTest::addColumn<QString>("operation");
        for (const char *op : {"mute audio", "mute video", "switch camera", "send text", "send attachment",
                               "get thread", "get messages", "react", "leave", "script chat", "script mute"})
            QTest::newRow(op) << QString::fromLatin1(op);
    }

    void eventsArriveAfterTheCall()
    {
        QFETCH(QString, operation);
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ana.joined() && ben.joined());
        QVERIFY(drainEvents());
        ana.rec().events.clear();
        ben.rec().events.clear();

        int completions = 0;
        auto *c = ana.client.get();
        if (operation == "mute audio")
            c->muteLocalAudio(true);
        else if (operation == "mute video")
            c->muteLocalVideo(true);
        else if (operation == "switch camera")
            c->switchCamera();
        else if (operation == "send text")
            c->sendChatTextMessage(QStringLiteral("hi"), [&](auto, auto) { ++completions; });
        else if (operation == "send attachment")
            c->sendAttachmentMessage({}, QStringLiteral("f"), QStringLiteral("n"), QStringLiteral("1"),
                                     QStringLiteral("https://media.example/f.gif"), [&](auto, auto) { ++completions; });
        else if (operation == "get thread")
            c->getMainChatThread([&](auto, auto) { ++completions; });
        else if (operation == "get messages")
            c->getChatThreadMessages(QStringLiteral("any"), [&](auto, auto) { ++completions; });
        else if (operation == "react")
            c->sendReactionType(QStringLiteral("2"));
        else if (operation == "leave")
            c->leaveMeeting(CVUserLeftReason::leaveMeeting);
        else if (operation == "script chat")
            meeting.sendRemoteChat(kRoom, cam, QStringLiteral("hello"));
        else if (operation == "script mute")
            meeting.setRemoteMicMuted(kRoom, cam, true);

        QVERIFY(ana.rec().events.isEmpty());
        QVERIFY(ben.rec().events.isEmpty());
        QCOMPARE(completions, 0);
        QVERIFY(drainEvents());
        QVERIFY(completions + ana.rec().events.size() + ben.rec().events.size() > 0);
    }

    void chatHistoryAndSends()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ben;
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ben.joined());
        const QString benGuest = ben.self()->getUserGuestID();
        const QString camGuest = info(cam).guestId;

        meeting.sendRemoteChat(kRoom, cam, QStringLiteral("first"));
        std::optional<CVChatMessage> text, gif;
        ben.client->sendChatTextMessage(QStringLiteral(" second "), [&](auto m, auto e) {
            QVERIFY(!e);
            text = m;
        });
        ben.client->sendAttachmentMessage(QStringLiteral("look"), QStringLiteral("gif-1_220_140"),
                                          QStringLiteral("party.gif"), QStringLiteral("2048"),
                                          QStringLiteral("https://media.example/party.gif"), [&](auto m, auto e) {
                                              QVERIFY(!e);
                                              gif = m;
                                          });
        QTRY_VERIFY(text && gif);

        QCOMPARE(text->creatorId, benGuest);
        QCOMPARE(text->getOwnerFullName(), std::optional<QString>(QStringLiteral("Ben")));
        QCOMPARE(text->messageText, QStringLiteral(" second "));
        QVERIFY(!text->isAttachmentMessage && !text->isSystemMessage);
        QVERIFY(gif->isAttachmentMessage);
        QCOMPARE(gif->messageText, QStringLiteral("look"));
        QCOMPARE(gif->attachments->size(), 1);
        const CVChatMessageAttachment a = gif->attachments->first();
        QCOMPARE(a.fileId, QStringLiteral("gif-1_220_140"));
        QCOMPARE(a.fileName, QStringLiteral("party.gif"));
        QCOMPARE(a.fileSize, QStringLiteral("2048"));
        QCOMPARE(a.documentUrl, QStringLiteral("https://media.example/party.gif"));
        // Only Cam's message came as an event; Ben's own came through the completions.
        QCOMPARE(ben.rec().count("chat"), 1);
        QCOMPARE(ben.rec().last("chat").message.creatorId, camGuest);

        std::optional<CVChatThread> thread;
        ben.client->getMainChatThread([&](auto t, auto e) {
            QVERIFY(!e);
            thread = t;
        });
        QTRY_VERIFY(thread);
        QVERIFY(!thread->id.isEmpty());
        std::optional<CVThreadChatMessages> history;
        ben.client->getChatThreadMessages(thread->id, [&](auto h, auto e) {
            QVERIFY(!e);
            history = h;
        });
        QTRY_VERIFY(history);
        QCOMPARE(history->threadId, thread->id);
        const QList<CVChatMessage> messages = history->messages.value();
        QCOMPARE(messages.size(), 5);
        QVERIFY(messages[0].isSystemMessage);
        QCOMPARE(messages[0].addedUsers->first().userId, std::optional<QString>(camGuest));
        QCOMPARE(messages[0].addedUsers->first().name, std::optional<QString>(QStringLiteral("Cam")));
        QVERIFY(messages[1].isSystemMessage);
        QCOMPARE(messages[1].addedUsers->first().userId, std::optional<QString>(benGuest));
        QCOMPARE(messages[2].messageText, QStringLiteral("first"));
        QCOMPARE(messages[3].id, text->id);
        QCOMPARE(messages[4].id, gif->id);
        for (const auto &m : messages)
            QCOMPARE(m.threadId, thread->id);

        // A scripted participant's GIF arrives like one sent by a client.
        CVChatMessageAttachment camGif;
        camGif.fileId = QStringLiteral("cam-1_96x96");
        camGif.documentUrl = QStringLiteral("https://media.example/cam.gif");
        meeting.sendRemoteAttachment(kRoom, cam, QStringLiteral("ha"), camGif);
        QTRY_COMPARE(ben.rec().count("chat"), 2);
        const CVChatMessage received = ben.rec().last("chat").message;
        QVERIFY(received.isAttachmentMessage);
        QCOMPARE(received.creatorId, camGuest);
        QCOMPARE(received.messageText, QStringLiteral("ha"));
        QCOMPARE(received.attachments->first().documentUrl, camGif.documentUrl);

        std::optional<CVApiRequestError> error;
        ben.client->getChatThreadMessages(QStringLiteral("another-thread"), [&](auto h, auto e) {
            QVERIFY(!h);
            error = e;
        });
        QTRY_VERIFY(error);
        QCOMPARE(error->getMessageString(), QStringLiteral("Unknown chat thread"));
    }

    void twoClientsInOneRoomSeeEachOther()
    {
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ben.joined());
        QVERIFY(drainEvents());

        QCOMPARE(ana.rec().names(), QStringList({"localJoined", "remoteJoined", "chat"}));
        const CVMeetingUserRef benForAna = ana.rec().last("remoteJoined").user;
        QVERIFY(benForAna);
        QCOMPARE(benForAna->id(), ben.client->localParticipantId());
        QCOMPARE(benForAna->displayName(), QStringLiteral("Ben"));
        QCOMPARE(ana.rec().last("remoteJoined").meeting.allParticipants.size(), 2);
        const CVChatMessage joinedEntry = ana.rec().last("chat").message;
        QVERIFY(joinedEntry.isSystemMessage);
        QCOMPARE(joinedEntry.addedUsers->first().userId, std::optional<QString>(ben.self()->getUserGuestID()));

        const CVMeetingUserRef anaForBen = ben.rec().last("remoteJoined").user;
        QVERIFY(anaForBen);
        QCOMPARE(anaForBen->id(), ana.client->localParticipantId());
        QVERIFY(anaForBen != ana.self()); // each client keeps its own participant objects

        ana.rec().events.clear();
        ben.rec().events.clear();
        ana.client->sendChatTextMessage(QStringLiteral("hi Ben"), {});
        ben.client->sendReactionType(QStringLiteral("3"));
        ben.client->muteLocalAudio(true);
        QVERIFY(drainEvents());
        QCOMPARE(ben.rec().names(), QStringList({"chat", "localMic"}));
        QCOMPARE(ben.rec().last("chat").message.creatorId, ana.self()->getUserGuestID());
        QCOMPARE(ben.rec().last("chat").message.messageText, QStringLiteral("hi Ben"));
        QCOMPARE(ana.rec().names(), QStringList({"reaction", "remoteMic"}));
        QCOMPARE(ana.rec().last("reaction").user, benForAna);
        QCOMPARE(ana.rec().last("reaction").text, QStringLiteral("3"));
        QCOMPARE(ana.rec().last("remoteMic").user, benForAna);
        QVERIFY(ana.rec().last("remoteMic").flag);
        QVERIFY(benForAna->isAudioMuted());
        QVERIFY(!ana.self()->isAudioMuted());

        ana.rec().events.clear();
        ben.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        QVERIFY(drainEvents());
        QCOMPARE(ben.rec().last("localLeft").leftReason, std::optional(CVUserLeftReason::leaveMeeting));
        QCOMPARE(ana.rec().names(), QStringList({"remoteLeft", "chat"}));
        const MeetingEvent left = ana.rec().last("remoteLeft");
        QCOMPARE(left.user, benForAna);
        QCOMPARE(left.leftReason, std::optional(CVUserLeftReason::leaveMeeting));
        QCOMPARE(left.meeting.allParticipants, QList<CVMeetingUserRef>{ana.self()});
        const CVChatMessage leftEntry = ana.rec().last("chat").message;
        QVERIFY(leftEntry.isSystemMessage);
        QVERIFY(!leftEntry.addedUsers);
        QCOMPARE(leftEntry.removedUsers->first().name, std::optional<QString>(QStringLiteral("Ben")));
        QCOMPARE(meeting.participants(kRoom).size(), 1);
    }

    void statusEventsAnswerMediaRequests()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        QVERIFY(drainEvents());
        const CVMeetingUserRef self = ana.self();
        const CVMeetingUserRef camUser = ana.rec().last("remoteJoined").user;
        QVERIFY(camUser);
        ana.rec().events.clear();

        ana.client->muteLocalAudio(true);
        ana.client->muteLocalVideo(true);
        ana.client->switchCamera();
        ana.client->muteLocalAudio(false);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList({"localMic", "localVideo", "refreshed", "localMic"}));
        QVERIFY(ana.rec().events[0].flag);
        QVERIFY(ana.rec().events[1].flag);
        QCOMPARE(ana.rec().events[2].refreshReason, std::optional(CVMeetingRefreshReason::participantUpdated));
        QVERIFY(!ana.rec().events[3].flag);
        QCOMPARE(ana.rec().events[3].meeting.localParticipant, self);
        QVERIFY(!self->isAudioMuted());
        QVERIFY(self->isVideoMuted());
        QVERIFY(!ana.client->isUsingFrontCamera());
        QVERIFY(!info(self->id()).micMuted);
        QVERIFY(info(self->id()).cameraOff);

        ana.rec().events.clear();
        meeting.setRemoteMicMuted(kRoom, cam, true);
        meeting.setRemoteCameraOff(kRoom, cam, true);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList({"remoteMic", "remoteVideo"}));
        QCOMPARE(ana.rec().events[0].user, camUser);
        QVERIFY(ana.rec().events[0].flag && ana.rec().events[1].flag);
        QVERIFY(camUser->isAudioMuted());
        QVERIFY(camUser->isVideoMuted());
    }

    void camerasGiveLivePictures_data()
    {
        QTest::addColumn<bool>("local"); // Ana's own camera, or a scripted participant's
        QTest::newRow("scripted participant") << false;
        QTest::newRow("local client") << true;
    }

    void camerasGiveLivePictures()
    {
        QFETCH(bool, local);
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ana.joined() && ben.joined());
        QVERIFY(drainEvents());
        const QString filmed = local ? ana.client->localParticipantId() : cam;
        const auto setCameraOff = [&](bool off) {
            if (local)
                ana.client->muteLocalVideo(off);
            else
                meeting.setRemoteCameraOff(kRoom, cam, off);
        };

        // Everybody shows the same live picture, the participant's own tile included.
        const QPointer<VideoFrameSource> first = info(filmed).video;
        QVERIFY(first);
        for (Person *person : {&ana, &ben}) {
            QCOMPARE(seenBy(*person, filmed)->streamView(), first.data());
            QVERIFY(framesArrive(seenBy(*person, filmed)));
        }

        QSignalSpy benRereads(seenBy(ben, filmed).data(), &CVMeetingUser::changed);
        ana.rec().events.clear();
        ben.rec().events.clear();
        setCameraOff(true);
        // No frozen frame anywhere, even before the event arrives: the picture is gone and the
        // participant tells the bindings that read it.
        QVERIFY(first.isNull());
        QCOMPARE(benRereads.size(), 1);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList{local ? "localVideo" : "remoteVideo"});
        QCOMPARE(ben.rec().names(), QStringList{"remoteVideo"});
        for (Person *person : {&ana, &ben}) {
            QVERIFY(seenBy(*person, filmed)->isVideoMuted());
            QVERIFY(!seenBy(*person, filmed)->streamView());
        }

        setCameraOff(false);
        QVERIFY(drainEvents());
        const QPointer<VideoFrameSource> again = info(filmed).video;
        QVERIFY(again);
        for (Person *person : {&ana, &ben}) {
            QVERIFY(!seenBy(*person, filmed)->isVideoMuted());
            QCOMPARE(seenBy(*person, filmed)->streamView(), again.data());
            QVERIFY(framesArrive(seenBy(*person, filmed)));
        }
    }

    void noPictureWhileTheCameraIsOff()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        meeting.setRemoteCameraOff(kRoom, cam, true);
        const QString dee = meeting.addRemoteParticipant(kRoom, QStringLiteral("Dee"));
        Person ana;
        ana.join(QStringLiteral("Ana"), kRoom, kPin, CVJoinMeetingConfig{CVUserRole::speaker, true, false});
        QVERIFY(ana.joined());
        // Off and on again before Ana hears of either: the later event brings the new picture.
        meeting.setRemoteCameraOff(kRoom, dee, true);
        meeting.setRemoteCameraOff(kRoom, dee, false);
        QVERIFY(drainEvents());

        QVERIFY(!info(cam).video);
        QVERIFY(!seenBy(ana, cam)->streamView());
        QVERIFY(!ana.self()->streamView());
        QVERIFY(!info(ana.self()->id()).video);
        QVERIFY(info(dee).video);
        QCOMPARE(seenBy(ana, dee)->streamView(), info(dee).video.data());

        ana.client->muteLocalVideo(false);
        QVERIFY(drainEvents());
        QVERIFY(framesArrive(ana.self()));
    }

    void leavingTakesThePictureAlong_data()
    {
        QTest::addColumn<QString>("how");
        for (const char *how : {"scripted participant removed", "client leaves", "client deleted", "room removed"})
            QTest::newRow(how) << QString::fromLatin1(how);
    }

    void leavingTakesThePictureAlong()
    {
        QFETCH(QString, how);
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ana.joined() && ben.joined());
        QVERIFY(drainEvents());
        const QString leaver = how.startsWith(QLatin1String("scripted")) ? cam : ben.client->localParticipantId();
        const QPointer<VideoFrameSource> picture = info(leaver).video;
        const QPointer<VideoFrameSource> camPicture = info(cam).video;
        QVERIFY(picture && camPicture);

        if (how == QLatin1String("scripted participant removed"))
            meeting.removeRemoteParticipant(kRoom, cam);
        else if (how == QLatin1String("client leaves"))
            ben.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        else if (how == QLatin1String("client deleted"))
            ben.client.reset();
        else
            meeting.removeRoom(kRoom);
        QVERIFY(picture.isNull());
        QCOMPARE(camPicture.isNull(), how == QLatin1String("room removed") || leaver == cam);
        QVERIFY(drainEvents());
        QVERIFY(!seenBy(ana, leaver) || !seenBy(ana, leaver)->streamView());
    }

    void loudestSpeakerAndVolumeSamples()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        const QString dee = meeting.addRemoteParticipant(kRoom, QStringLiteral("Dee"));
        meeting.setLoudestSpeaker(kRoom, dee);
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        QVERIFY(drainEvents());
        const auto loudestIds = [&ana] {
            QStringList ids;
            for (const auto &u : ana.rec().events.last().meeting.allParticipants)
                if (u->isLoudest())
                    ids.append(u->id());
            return ids;
        };
        // Someone loudest before the join shows in the joined snapshot.
        QCOMPARE(ana.rec().events.first().meeting.allParticipants.at(1)->isLoudest(), true);
        ana.rec().events.clear();

        meeting.setLoudestSpeaker(kRoom, cam);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList{"loudest"});
        QCOMPARE(ana.rec().last("loudest").user->id(), cam);
        QCOMPARE(loudestIds(), QStringList{cam});

        meeting.setLoudestSpeaker(kRoom, QString());
        QVERIFY(drainEvents());
        QVERIFY(!ana.rec().last("loudest").user);
        QCOMPARE(loudestIds(), QStringList());

        // The loudest leaving leaves nobody loudest.
        meeting.setLoudestSpeaker(kRoom, dee);
        meeting.removeRemoteParticipant(kRoom, dee);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names().mid(2), QStringList({"loudest", "remoteLeft", "loudest", "chat"}));
        QVERIFY(!ana.rec().last("loudest").user);

        ana.rec().events.clear();
        LogRecorder logs;
        meeting.setLoudestSpeaker(kRoom, QStringLiteral("nobody-here"));
        meeting.sendLocalSpeakerVolume(kRoom, 35);
        meeting.sendLocalSpeakerVolume(kRoom, 20);
        meeting.sendLocalSpeakerVolume(kRoom, 150);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList({"volume", "volume", "volume"}));
        QCOMPARE(ana.rec().events[0].number, 35);
        QVERIFY(ana.rec().events[0].flag);
        QCOMPARE(ana.rec().events[1].number, 20);
        QVERIFY(!ana.rec().events[1].flag);
        QCOMPARE(ana.rec().events[2].number, 100);
        QCOMPARE(ana.rec().events[0].meeting.localParticipant, ana.self());
        QCOMPARE(logs.lines().size(), 2);
        QVERIFY(logs.lines()[0].contains(QStringLiteral("setLoudestSpeaker ignored")));
        QVERIFY(logs.lines()[1].contains(QStringLiteral("sent as 100")));
    }

    void networkStateReachesEveryClient()
    {
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        QVERIFY(drainEvents());
        ana.rec().events.clear();

        meeting.setNetworkConnected(kRoom, false);
        meeting.setNetworkConnected(kRoom, true);
        meeting.setNetworkConnected(kRoom, false);
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList({"network", "network", "network"}));
        QVERIFY(!ana.rec().events[0].flag);
        QVERIFY(ana.rec().events[1].flag);
        QVERIFY(!ana.rec().events[2].flag);

        // A later arrival learns that the room is disconnected right after joining.
        Person ben;
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ben.joined());
        QVERIFY(drainEvents());
        QCOMPARE(ben.rec().names(), QStringList({"localJoined", "remoteJoined", "network"}));
        QVERIFY(!ben.rec().last("network").flag);
    }

    void remotePlaybackVolume()
    {
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        QCOMPARE(ana.client->remoteUsersPlaybackVolumeLevel(), 1.0f);
        ana.client->setRemoteUsersPlaybackVolumeLevel(0.6f);
        QCOMPARE(ana.client->remoteUsersPlaybackVolumeLevel(), 0.6f);

        LogRecorder logs;
        ana.client->setRemoteUsersPlaybackVolumeLevel(1.5f);
        QCOMPARE(ana.client->remoteUsersPlaybackVolumeLevel(), 1.0f);
        ana.client->setRemoteUsersPlaybackVolumeLevel(std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(ana.client->remoteUsersPlaybackVolumeLevel(), 1.0f);
        QCOMPARE(logs.lines().size(), 2);
    }

    void callsOutsideAMeetingAreRejected_data()
    {
        QTest::addColumn<bool>("joinFirst");
        QTest::newRow("never joined") << false;
        QTest::newRow("after leaving") << true;
    }

    void callsOutsideAMeetingAreRejected()
    {
        QFETCH(bool, joinFirst);
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        Person ana;
        if (joinFirst) {
            ana.join(QStringLiteral("Ana"));
            QVERIFY(ana.joined());
            ana.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
            QTRY_COMPARE(ana.rec().count("localLeft"), 1);
            QVERIFY(ana.client->roomId().isEmpty());
            ana.rec().events.clear();
        }

        LogRecorder logs;
        QList<CVApiRequestError> errors;
        int results = 0;
        ana.client->getMainChatThread([&](auto t, auto e) {
            results += t.has_value();
            errors.append(e.value());
        });
        ana.client->getChatThreadMessages(QStringLiteral("thread"), [&](auto m, auto e) {
            results += m.has_value();
            errors.append(e.value());
        });
        ana.client->sendChatTextMessage(QStringLiteral("late"), [&](auto m, auto e) {
            results += m.has_value();
            errors.append(e.value());
        });
        ana.client->sendAttachmentMessage({}, QStringLiteral("f"), QStringLiteral("n"), QStringLiteral("1"),
                                          QStringLiteral("https://media.example/f.gif"), [&](auto m, auto e) {
                                              results += m.has_value();
                                              errors.append(e.value());
                                          });
        ana.client->muteLocalAudio(true);
        ana.client->muteLocalVideo(true);
        ana.client->switchCamera();
        ana.client->setRemoteUsersPlaybackVolumeLevel(0.3f);
        ana.client->subscribeParticipantAudio(cam);
        ana.client->subscribeParticipantVideo(cam);
        ana.client->sendReactionType(QStringLiteral("1"));
        ana.client->leaveMeeting(CVUserLeftReason::leaveMeeting);
        QTRY_COMPARE(errors.size(), 4);
        QVERIFY(drainEvents());

        QCOMPARE(results, 0);
        for (const auto &e : errors) {
            QCOMPARE(e.getMessageString(), QStringLiteral("Not joined to a meeting"));
            QCOMPARE(e.code(), SimulatedMeetingClient::kNotJoinedErrorCode);
        }
        QVERIFY(ana.rec().events.isEmpty());
        QCOMPARE(ana.client->remoteUsersPlaybackVolumeLevel(), 1.0f);
        QVERIFY(!ana.client->isSubscribedToAudio(cam));
        QVERIFY(meeting.chatHistory(kRoom).size() == (joinFirst ? 3 : 1)); // nothing sent
        for (const char *op : {"getMainChatThread", "sendChatTextMessage", "muteLocalAudio", "muteLocalVideo",
                               "switchCamera", "setRemoteUsersPlaybackVolumeLevel", "subscribeParticipantAudio",
                               "subscribeParticipantVideo", "sendReactionType", "leaveMeeting"})
            QVERIFY2(logs.contains(QStringLiteral("LOGS ::: SimulatedMeeting ::: %1 ignored: not joined to a meeting")
                                       .arg(QLatin1String(op))),
                     op);
    }

    void deletedClientReceivesNothing()
    {
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ana.joined() && ben.joined());
        QVERIFY(drainEvents());
        ana.rec().events.clear();
        ben.rec().events.clear();

        bool completed = false;
        ben.client->muteLocalAudio(true);
        ben.client->sendChatTextMessage(QStringLiteral("bye"), [&](auto, auto) { completed = true; });
        meeting.sendRemoteReaction(kRoom, ana.client->localParticipantId(), QStringLiteral("1"));
        ben.client.reset();
        QVERIFY(drainEvents());

        QVERIFY(ben.rec().events.isEmpty());
        QVERIFY(!completed);
        // For the others the deleted client lost its connection.
        QCOMPARE(ana.rec().names(), QStringList({"remoteMic", "chat", "remoteLeft", "chat"}));
        QCOMPARE(ana.rec().last("remoteLeft").leftReason, std::optional(CVUserLeftReason::connectionLost));
        QCOMPARE(meeting.participants(kRoom).size(), 1);

        // A client deleted before its join was reported hears nothing either.
        Person cid;
        cid.join(QStringLiteral("Cid"));
        cid.client.reset();
        QVERIFY(drainEvents());
        QVERIFY(cid.rec().events.isEmpty());
        QCOMPARE(meeting.participants(kRoom).size(), 1);
    }

    void deletedDelegateIsNotCalled()
    {
        const QString cam = meeting.addRemoteParticipant(kRoom, QStringLiteral("Cam"));
        SimulatedMeetingClient client;
        auto *recorder = new EventRecorder;
        int calls = 0;
        recorder->onEvent = [&calls](const MeetingEvent &) { ++calls; };
        client.addChatDelegate(recorder, QUuid::createUuid());
        client.joinMeeting({kRoom, kPin, QStringLiteral("Ana")}, {}, recorder);
        meeting.sendRemoteChat(kRoom, cam, QStringLiteral("hello"));
        meeting.setRemoteMicMuted(kRoom, cam, true);
        delete recorder;
        QVERIFY(drainEvents()); // without the guard: a use-after-free that the asan preset reports
        QCOMPARE(calls, 0);
        QCOMPARE(client.roomId(), kRoom); // the client itself carries on
    }

    void removingTheRoomEndsTheMeeting()
    {
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        ana.rec().events.clear();

        meeting.removeRoom(kRoom);
        QVERIFY(!meeting.hasRoom(kRoom));
        QVERIFY(ana.client->roomId().isEmpty());
        QVERIFY(drainEvents());
        QCOMPARE(ana.rec().names(), QStringList{"localLeft"});
        QCOMPARE(ana.rec().last("localLeft").leftReason, std::optional(CVUserLeftReason::meetingEnded));
    }

    void removingALocalParticipantRemovesItsClient()
    {
        Person ana, ben;
        ana.join(QStringLiteral("Ana"));
        ben.join(QStringLiteral("Ben"));
        QVERIFY(ana.joined() && ben.joined());
        QVERIFY(drainEvents());
        ana.rec().events.clear();
        ben.rec().events.clear();

        meeting.removeRemoteParticipant(kRoom, ben.client->localParticipantId());
        QVERIFY(drainEvents());
        QCOMPARE(ben.rec().names(), QStringList{"localLeft"});
        QCOMPARE(ben.rec().last("localLeft").leftReason, std::optional(CVUserLeftReason::removedByHost));
        QCOMPARE(ana.rec().last("remoteLeft").leftReason, std::optional(CVUserLeftReason::removedByHost));
        QVERIFY(ben.client->roomId().isEmpty());
    }

    void scriptCallsOnUnknownTargetsAreLogged()
    {
        Person ana;
        ana.join(QStringLiteral("Ana"));
        QVERIFY(ana.joined());
        QVERIFY(drainEvents());
        ana.rec().events.clear();

        LogRecorder logs;
        QCOMPARE(meeting.addRemoteParticipant(QStringLiteral("nowhere"), QStringLiteral("Cam")), QString());
        meeting.setRemoteMicMuted(kRoom, QStringLiteral("ghost"), true);
        meeting.sendRemoteChat(kRoom, QStringLiteral("ghost"), QStringLiteral("boo"));
        meeting.sendRemoteReaction(QStringLiteral("nowhere"), QStringLiteral("ghost"), QStringLiteral("1"));
        meeting.removeRoom(QStringLiteral("nowhere"));
        QVERIFY(drainEvents());
        QVERIFY(ana.rec().events.isEmpty());
        QCOMPARE(logs.lines(),
                 QStringList({
                     "LOGS ::: SimulatedMeeting ::: addRemoteParticipant ignored: unknown room \"nowhere\"",
                     "LOGS ::: SimulatedMeeting ::: setRemoteMicMuted ignored: no participant \"ghost\" in room \"room-1\"",
                     "LOGS ::: SimulatedMeeting ::: sendRemoteChat ignored: no participant \"ghost\" in room \"room-1\"",
                     "LOGS ::: SimulatedMeeting ::: sendRemoteReaction ignored: unknown room \"nowhere\"",
                     "LOGS ::: SimulatedMeeting ::: removeRoom ignored: unknown room \"nowhere\"",
                 }));
        QCOMPARE(meeting.chatHistory(kRoom).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSimulatedMeeting)
#include "tst_simulated_meeting.moc"
