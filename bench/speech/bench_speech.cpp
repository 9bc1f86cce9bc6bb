// Feeds a long stream of in-call speech events to the view model and reports the cost per event and
// how many observable assignments they caused.
//
// The room: 8 participants (the local one first). Every participant yields 50 volume samples a second;
// the meeting client turns the local participant's samples into local-volume events and every remote
// sample into a loudest-speaker report. The loudest speaker changes every 2 to 6 seconds, the local
// user mutes or unmutes the microphone about every 45 seconds (and keeps talking while muted), and a
// friend turns the camera off or on about every 70 seconds. Besides the assignments it counts the
// participant list model's signals: every change must reach the screens as row-level signals, never a reset.
//
// Usage: bench_speech [simulated seconds, default 3600]

#include "idle_client.h"
#include "media/participant_model.h"
#include "meeting/cv_client.h"
#include "session/kt_watch_party_view_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

using namespace wp;

namespace {

enum class Kind : std::uint8_t { localVolume, loudestReport, loudestChange, micToggle, cameraToggle };

struct Event {
    Kind kind;
    std::int8_t who;     // loudestChange: the new loudest participant
    std::int16_t volume; // localVolume: the level; micToggle, cameraToggle: 1 = off
};

constexpr int kParticipants = 8;
constexpr int kSamplesPerSecond = 50;

std::vector<Event> makeStream(int seconds)
{
    std::mt19937 random(20261214);
    std::vector<Event> stream;
    stream.reserve(std::size_t(seconds) * kSamplesPerSecond * kParticipants + 1024);

    const int ticks = seconds * kSamplesPerSecond;
    int loudest = 1;
    int nextLoudestChange = 0;
    int nextMicToggle = 45 * kSamplesPerSecond;
    bool muted = false;
    int nextCameraToggle = 70 * kSamplesPerSecond;
    bool cameraOff = false;
    for (int tick = 0; tick < ticks; ++tick) {
        if (tick == nextCameraToggle) {
            cameraOff = !cameraOff;
            stream.push_back({Kind::cameraToggle, 3, std::int16_t(cameraOff)});
            nextCameraToggle = tick + 70 * kSamplesPerSecond;
        }
        if (tick == nextLoudestChange) {
            loudest = int(random() % kParticipants);
            stream.push_back({Kind::loudestChange, std::int8_t(loudest), 0});
            nextLoudestChange = tick + kSamplesPerSecond * 2 + int(random() % (kSamplesPerSecond * 4));
        }
        if (tick == nextMicToggle) {
            muted = !muted;
            stream.push_back({Kind::micToggle, 0, std::int16_t(muted)});
            nextMicToggle = tick + 45 * kSamplesPerSecond;
        }
        for (int p = 0; p < kParticipants; ++p) {
            if (p == 0) {
                // The local user talks while loudest (muted or not); otherwise mostly room noise,
                // with an occasional laugh above the speech threshold.
                const bool talking = loudest == 0 || random() % 100 < 2;
                const int volume = talking ? 30 + int(random() % 40) : int(random() % 19);
                stream.push_back({Kind::localVolume, 0, std::int16_t(volume)});
            } else {
                stream.push_back({Kind::loudestReport, std::int8_t(p), 0});
            }
        }
    }
    return stream;
}

struct Room {
    QList<CVMeetingUserRef> users;
    CVMeeting meeting;

    Room()
    {
        for (int p = 0; p < kParticipants; ++p)
            users << CVMeetingUserRef::create(QStringLiteral("p%1").arg(p), QStringLiteral("Person %1").arg(p));
        meeting.meetingId = QStringLiteral("bench-room");
        meeting.allParticipants = users;
        meeting.localParticipant = users.first();
    }
};

/// Plays one event as the meeting client would deliver it.
inline void play(KTWatchPartyViewModel &vm, Room &room, const Event &event)
{
    switch (event.kind) {
    case Kind::localVolume:
        emit vm.corvaneClient()->didLocalSpeakerVolumeChanges(room.meeting, event.volume, event.volume > 20);
        break;
    case Kind::loudestReport:
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(room.meeting, room.users.at(event.who));
        break;
    case Kind::loudestChange:
        for (int p = 0; p < kParticipants; ++p)
            room.users.at(p)->setLoudest(p == event.who);
        emit vm.corvaneClient()->didLoudestSpeakerUpdated(room.meeting, room.users.at(event.who));
        break;
    case Kind::micToggle:
        room.users.first()->setAudioMuted(event.volume != 0);
        emit vm.corvaneClient()->didLocalUserMicStatusUpdated(room.meeting, event.volume != 0);
        break;
    case Kind::cameraToggle:
        room.users.at(event.who)->setVideoMuted(event.volume != 0);
        emit vm.corvaneClient()->didRemoteUserVideoStatusUpdated(room.meeting, room.users.at(event.who), event.volume != 0);
        break;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    CVClient::setFactory([] { return std::unique_ptr<CVClient>(new test::IdleClient); });

    const int seconds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 3600;
    const std::vector<Event> stream = makeStream(seconds);

    // Timed run: no instrumentation at all.
    qint64 elapsedNs = 0;
    {
        KTWatchPartyViewModel vm;
        Room room;
        emit vm.corvaneClient()->didLocalUserJoinedMeeting(room.meeting, room.users.first());
        QElapsedTimer timer;
        timer.start();
        for (const Event &event : stream)
            play(vm, room, event);
        elapsedNs = timer.nsecsElapsed();
    }

    // Counted run: the same stream, every observable assignment attributed to the event that made it.
    std::int64_t assignments = 0, byChangingSamples = 0, byIdleSamples = 0, byMicToggles = 0;
    std::int64_t samples = 0, loudestChanges = 0, hintChanges = 0, micToggles = 0, cameraToggles = 0;
    std::int64_t rowChanges = 0, rowInserts = 0, rowRemovals = 0, resets = 0;
    {
        KTWatchPartyViewModel vm;
        Room room;
        emit vm.corvaneClient()->didLocalUserJoinedMeeting(room.meeting, room.users.first());
        QObject::connect(&vm, &KTWatchPartyViewModel::objectWillChange, [&] { ++assignments; });
        ParticipantModel *model = vm.roster()->participants();
        QObject::connect(model, &QAbstractItemModel::dataChanged, [&] { ++rowChanges; });
        QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] { ++rowInserts; });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, [&] { ++rowRemovals; });
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        QObject::connect(model, &QAbstractItemModel::layoutChanged, [&] { ++resets; });
        for (const Event &event : stream) {
            const std::int64_t before = assignments;
            const QString loudestBefore = vm.loudestUserUid();
            const bool hintBefore = vm.isUserSpeakingOnMute();
            play(vm, room, event);
            const std::int64_t made = assignments - before;
            if (event.kind == Kind::cameraToggle) {
                ++cameraToggles;
                byMicToggles += made;
                continue;
            }
            if (event.kind == Kind::micToggle) {
                ++micToggles;
                byMicToggles += made;
                hintChanges += vm.isUserSpeakingOnMute() != hintBefore;
                continue;
            }
            ++samples;
            const bool loudestChanged = vm.loudestUserUid() != loudestBefore;
            const bool hintChanged = vm.isUserSpeakingOnMute() != hintBefore;
            loudestChanges += loudestChanged;
            hintChanges += hintChanged;
            (loudestChanged || hintChanged ? byChangingSamples : byIdleSamples) += made;
        }
    }

    const double perEvent = double(elapsedNs) / double(stream.size());
    std::printf("bench_speech: %d participants, %d samples/s each, %d s simulated\n", kParticipants,
                kSamplesPerSecond, seconds);
    std::printf("events:                 %zu (%lld samples, %lld microphone toggles, %lld camera toggles)\n",
                stream.size(), (long long)samples, (long long)micToggles, (long long)cameraToggles);
    std::printf("time:                   %.1f ms total, %.1f ns per event\n", double(elapsedNs) / 1e6, perEvent);
    std::printf("loudest changes:        %lld; speaking-on-mute hint changes: %lld\n", (long long)loudestChanges,
                (long long)hintChanges);
    std::printf("observable assignments: %lld total = %lld by samples that changed something + %lld by "
                "microphone and camera toggles + %lld by samples that changed nothing\n",
                (long long)assignments, (long long)byChangingSamples, (long long)byMicToggles,
                (long long)byIdleSamples);
    std::printf("participant model:      %lld row changes, %lld inserts, %lld removals, %lld resets\n",
                (long long)rowChanges, (long long)rowInserts, (long long)rowRemovals, (long long)resets);
    return byIdleSamples == 0 && resets == 0 ? 0 : 1;
}
