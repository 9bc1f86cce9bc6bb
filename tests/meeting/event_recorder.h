/*
 * Collects the callbacks of a meeting client and of its chat side in one ordered list that a test
 * can query by event name. Each delegate override packs its arguments into a MeetingEvent through
 * make() and passes it to add(), which appends it and then calls onEvent if one is set. Which
 * fields are filled depends on the event, so the name has to be read first. Events are delivered
 * from a queue, and drainEvents() lets a test wait for those already in it.
 */
#pragma once

#include "meeting/cv_client.h"
#include "platform/main_thread.h"

#include <QObject>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace wp::test {

/// One meeting or chat event as a delegate received it.
struct MeetingEvent {
    // Short tag chosen by the override, such as "localLeft" or "remoteMic". Fields the event does
    // not use keep their defaults.
    QString name;
    // Default-constructed for "joinFailed" and "chat", whose callbacks carry no meeting.
    CVMeeting meeting;
    // Set for "localJoined", the remote events, "loudest" and "reaction"; empty otherwise.
    CVMeetingUserRef user;
    // The meaning changes with the event: true is muted for the mic and video events, speaking for
    // "volume" and connected for "network".
    bool flag = false;
    int number = 0;
    // Holds the type of a reaction; the content of a chat event is in message instead.
    QString text;
    std::optional<CVMeetingJoinError> error;
    std::optional<CVUserLeftReason> leftReason;
    std::optional<CVMeetingRefreshReason> refreshReason;
    CVChatMessage message;
};

/// Records every event of one meeting client; a QObject, as the view model is.
class EventRecorder : public QObject, public CVClientDelegate, public CVChatClientDelegate
{
public:
    QList<MeetingEvent> events;
    /// Called after each event is recorded (lets a test answer an event, e.g. subscribe).
    std::function<void(const MeetingEvent &)> onEvent;

    QStringList names() const
    {
        QStringList out;
        for (const auto &e : events)
            out.append(e.name);
        return out;
    }
    QList<MeetingEvent> named(const QString &name) const
    {
        QList<MeetingEvent> out;
        for (const auto &e : events)
            if (e.name == name)
                out.append(e);
        return out;
    }
    int count(const QString &name) const { return int(named(name).size()); }
    // Without a match this returns a default MeetingEvent, so a test that must tell the two apart
    // should use count().
    MeetingEvent last(const QString &name) const
    {
        const auto all = named(name);
        return all.isEmpty() ? MeetingEvent{} : all.last();
    }

    void didLocalUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &u) override
    {
        add(make("localJoined", m, u));
    }
    void didLocalUserFailedToJoinMeeting(const CVMeetingJoinError &e) override
    {
        auto ev = make("joinFailed");
        ev.error = e;
        add(ev);
    }
    void didLocalUserLeftMeeting(const CVMeeting &m, CVUserLeftReason r) override
    {
        auto ev = make("localLeft", m);
        ev.leftReason = r;
        add(ev);
    }
    void didRemoteUserJoinedMeeting(const CVMeeting &m, const CVMeetingUserRef &u) override
    {
        add(make("remoteJoined", m, u));
    }
    void didRemoteUserLeftMeeting(const CVMeeting &m, const CVMeetingUserRef &u, CVUserLeftReason r) override
    {
        auto ev = make("remoteLeft", m, u);
        ev.leftReason = r;
        add(ev);
    }
    void didRemoteUserMicStatusUpdated(const CVMeeting &m, const CVMeetingUserRef &u, bool muted) override
    {
        add(make("remoteMic", m, u, muted));
    }
    void didRemoteUserVideoStatusUpdated(const CVMeeting &m, const CVMeetingUserRef &u, bool muted) override
    {
        add(make("remoteVideo", m, u, muted));
    }
    void didLocalUserMicStatusUpdated(const CVMeeting &m, bool muted) override
    {
        add(make("localMic", m, {}, muted));
    }
    void didLocalUserVideoStatusUpdated(const CVMeeting &m, bool muted) override
    {
        add(make("localVideo", m, {}, muted));
    }
    void didLoudestSpeakerUpdated(const CVMeeting &m, const CVMeetingUserRef &u) override
    {
        add(make("loudest", m, u));
    }
    void didLocalSpeakerVolumeChanges(const CVMeeting &m, int volume, bool speaking) override
    {
        auto ev = make("volume", m, {}, speaking);
        ev.number = volume;
        add(ev);
    }
    void didMeetingDataRefreshed(const CVMeeting &m, CVMeetingRefreshReason r) override
    {
        auto ev = make("refreshed", m);
        ev.refreshReason = r;
        add(ev);
    }
    void didNetworkConnectedStateUpdated(const CVMeeting &m, bool connected) override
    {
        add(make("network", m, {}, connected));
    }
    void didRecieveReaction(const CVMeeting &m, const CVMeetingUserRef &u, const QString &type) override
    {
        auto ev = make("reaction", m, u);
        ev.text = type;
        add(ev);
    }
    void didRecieveNewChatMessage(const CVChatMessage &message) override
    {
        auto ev = make("chat");
        ev.message = message;
        add(ev);
    }

private:
    static MeetingEvent make(const char *name, const CVMeeting &m = {}, const CVMeetingUserRef &u = {},
                             bool flag = false)
    {
        MeetingEvent ev;
        ev.name = QString::fromLatin1(name);
        ev.meeting = m;
        ev.user = u;
        ev.flag = flag;
        return ev;
    }
    // The event is stored first, so onEvent already finds it in the list. The callback may cause
    // further events: e is the caller's own object and not a list element, so it stays valid when
    // a nested append reallocates.
    void add(const MeetingEvent &e)
    {
        events.append(e);
        if (onEvent)
            onEvent(e);
    }
};

/// Lets every event queued so far be delivered: a marker queued now runs after all of them.
inline bool drainEvents()
{
    // Shared ownership matters when the wait times out: the marker is then still queued and later
    // writes to a flag it co-owns, not to a dead local. The function returns false in that case.
    // Work queued by the drained events lands behind the marker and may still be pending.
    auto reached = std::make_shared<bool>(false);
    dispatchToMain(nullptr, [reached] { *reached = true; });
    return QTest::qWaitFor([reached] { return *reached; });
}

} // namespace wp::test
