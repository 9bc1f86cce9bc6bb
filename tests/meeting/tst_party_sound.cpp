// The party's sound on its own, without a server: the output keeps playing whatever its inputs do.

#include "meeting/janus/party_sound.h"
#include "meeting/janus/residual_echo_gate.h"
#include "meeting/janus/webrtc_peer.h"
#include "media/programme_soundtrack.h"
#include "simulated_room.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace wp;
using wp::test::SimulatedRoom;

namespace {

// The pieces the room's speakers played during the next `ms`.
qsizetype piecesPlayedWithin(SimulatedRoom &room, int ms)
{
    room.clearPieces();
    QTest::qWait(ms);
    return room.pieces().size();
}

} // namespace

class TestPartySound : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(WebRtcPeer::initialise()); }

    // The programme plays for a while and stops (the host paused): the friends' voices must go on.
    void theOutputPlaysOnWhenAnInputStops()
    {
        SimulatedRoom room(QStringLiteral("alone"));
        std::shared_ptr<PartySound> sound = room.makeSound({});
        QVERIFY(sound->isValid());
        std::shared_ptr<PartySound::Voice> voice = sound->addVoice();
        QVERIFY(voice);
        QVERIFY(piecesPlayedWithin(room, 1000) >= 50);

        QElapsedTimer clock;
        clock.start();
        qint64 frame = 0;
        while (clock.elapsed() < 1000) {
            const qint64 due = clock.nsecsElapsed() * ProgrammeSoundtrack::kSampleRate / 1'000'000'000;
            if (due > frame)
                QVERIFY(sound->writeProgramme(ProgrammeSoundtrack::render(frame, int(due - frame), 1.0),
                                              ProgrammeSoundtrack::kSampleRate, ProgrammeSoundtrack::kChannels));
            frame = due;
            QTest::qWait(20);
        }
        // The programme stopped, the voice never spoke: 10 ms pieces still play, at their pace.
        QVERIFY(piecesPlayedWithin(room, 2000) >= 150);
        voice.reset(); // a friend leaves: nothing waits for her, nothing stops
        QVERIFY(piecesPlayedWithin(room, 1000) >= 75);
    }

    void theLocalUserSpeaksOnlyWhenAVoiceIsHeardAboveWhatTheCancellerLeft_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<bool>("friendSpeaking");
        QTest::addColumn<int>("heard");
        QTest::newRow("speech alone") << 40 << true << false << 40;
        QTest::newRow("loud but no voice (the programme's rest)") << 70 << false << false << 0;
        QTest::newRow("echo left while a friend speaks") << PartySound::kSpeechOverFriendLevel << true << true << 0;
        QTest::newRow("speaking over a friend") << 80 << true << true << 80;
        QTest::newRow("a level out of range") << 140 << true << false << 100;
    }
    void theLocalUserSpeaksOnlyWhenAVoiceIsHeardAboveWhatTheCancellerLeft()
    {
        QFETCH(int, level);
        QFETCH(bool, voice);
        QFETCH(bool, friendSpeaking);
        QFETCH(int, heard);
        QCOMPARE(PartySound::heardSpeechLevel(level, voice, friendSpeaking), heard);
    }

    // 10 ms pieces at 48 kHz; a friend's voice entered the mix (or not) and the user spoke (or not)
    // some time before a piece of the microphone: mostly one that holds only a remainder (-40 dBFS).
    void whatTheCancellerLeftIsLoweredOnlyWhileAFriendSpeaksAndTheUserIsSilent_data()
    {
        QTest::addColumn<int>("farPeak");     // of the friend's voice, 0 for none
        QTest::addColumn<int>("farAgoMs");
        QTest::addColumn<int>("nearAgoMs");   // the user's own loud piece, -1 for none
        QTest::addColumn<int>("piece");       // the microphone's piece now
        QTest::addColumn<float>("gain");
        constexpr int loud = 8000;            // -12 dBFS
        constexpr int remainder = 327;        // -40 dBFS: what the canceller leaves
        constexpr int spoken = 16000;         // -6 dBFS
        constexpr float lowered = ResidualEchoGate::kAttenuation;
        QTest::newRow("a friend speaks, the user is silent") << loud << 20 << -1 << remainder << lowered;
        QTest::newRow("a friend's echo may still be in the room") << loud << 250 << -1 << remainder << lowered;
        QTest::newRow("the friend stopped long ago") << loud << 400 << -1 << remainder << 1.0f;
        QTest::newRow("nobody speaks") << 0 << 20 << -1 << remainder << 1.0f;
        QTest::newRow("the friend's comfort noise is no voice") << 20 << 20 << -1 << remainder << 1.0f;
        QTest::newRow("the user spoke a moment ago (end of a word)") << loud << 20 << 100 << remainder << 1.0f;
        QTest::newRow("the user spoke a while ago") << loud << 20 << 300 << remainder << lowered;
        QTest::newRow("the user speaks now, over the friend") << loud << 20 << -1 << spoken << 1.0f;
        QTest::newRow("the canceller lost the echo's path: the room's own -8 dB") << spoken << 20 << -1 << 6400 << lowered;
        QTest::newRow("the user over a loud friend") << spoken << 20 << -1 << 30000 << 1.0f;
        QTest::newRow("a loud piece with nobody speaking is left alone") << 0 << 20 << -1 << 6400 << 1.0f;
    }
    void whatTheCancellerLeftIsLoweredOnlyWhileAFriendSpeaksAndTheUserIsSilent()
    {
        QFETCH(int, farPeak);
        QFETCH(int, farAgoMs);
        QFETCH(int, nearAgoMs);
        QFETCH(int, piece);
        QFETCH(float, gain);
        constexpr qint64 now = 10'000'000;
        constexpr qsizetype size = 480;
        const std::vector<qint16> far(size * 2, qint16(farPeak));
        ResidualEchoGate gate;
        gate.farEnd(far.data(), qsizetype(far.size()), now - farAgoMs * 1000);
        if (nearAgoMs > 0) {
            std::vector<qint16> earlier(size, 30000);
            gate.process(earlier.data(), size, now - nearAgoMs * 1000);
        }
        std::vector<qint16> samples(size, qint16(piece));
        gate.process(samples.data(), size, now);
        QCOMPARE(gate.gain(), gain);
        QCOMPARE(samples.back(), qint16(std::lround(piece * gain)));
        // The next piece holds the gain throughout: no click where the pieces meet.
        std::vector<qint16> next(size, qint16(piece));
        gate.process(next.data(), size, now + 10'000);
        QCOMPARE(next.front(), qint16(std::lround(piece * gain)));
    }

    void programmePiecesThatAreNoSoundAreRefused_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("played");
        QTest::newRow("stereo at 48 kHz") << 1920 << 48000 << 2 << true;
        QTest::newRow("mono at 44.1 kHz") << 882 << 44100 << 1 << true;
        QTest::newRow("nothing") << 0 << 48000 << 2 << false;
        QTest::newRow("no rate") << 1920 << 0 << 2 << false;
        QTest::newRow("a rate far too high") << 1920 << 1'000'000 << 2 << false;
        QTest::newRow("three channels") << 1920 << 48000 << 3 << false;
        QTest::newRow("half a frame") << 1922 << 48000 << 2 << false;
    }
    void programmePiecesThatAreNoSoundAreRefused()
    {
        QFETCH(int, bytes);
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(bool, played);
        SimulatedRoom room(QStringLiteral("formats"));
        std::shared_ptr<PartySound> sound = room.makeSound({});
        QCOMPARE(sound->writeProgramme(QByteArray(bytes, '\0'), rate, channels), played);
    }
};

QTEST_GUILESS_MAIN(TestPartySound)

#include "tst_party_sound.moc"
