// The party's sound through a real media server: each participant sits in a simulated room whose
// speakers its microphone hears again, and what one says must reach the others without coming back.

#include "meeting/janus/janus_meeting_client.h"
#include "meeting/janus/janus_rooms.h"
#include "meeting/programme_sound.h"
#include "media/programme_soundtrack.h"
#include "simulated_room.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace wp;
using wp::test::SimulatedRoom;
using wp::test::decibelsOfEnergy;
using wp::test::energy;
using wp::test::energyAbove;
using wp::test::energySaid;
using wp::test::floorOf;

namespace {

constexpr int kWaitMs = 20'000;
// The room's speech: loud enough to stand far above the room's noise, as a person does.
constexpr double kSpeechDbfs = -20.0;

QString adminKey()
{
    QFile file(qEnvironmentVariable("WP_MEDIA_ADMIN_KEY_FILE"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

// A participant in a room of its own, reaching the room on the media server by its name and key.
struct Person : QObject {
    explicit Person(const QString &name, bool echoCancellation = true) : name(name), room(name)
    {
        JanusMeetingClient::Backends backends;
        backends.roomAccess = [](const CVJoinMeetingData &data, QObject *context, std::function<void(const RoomAccess &)> done) {
            QTimer::singleShot(0, context, [done, data] { done(RoomCredentials{data.meetingId, data.meetingPin}); });
        };
        backends.sound = [this](const PartySound::Options &options) { return room.makeSound(options); };
        client = std::make_unique<JanusMeetingClient>(backends);
        client->setParameters({{JanusMeetingClient::kEchoCancellationParameter, echoCancellation}});
        connect(client.get(), &CVClient::didLocalUserJoinedMeeting, this, [this] { joined = true; });
        connect(client.get(), &CVClient::didRemoteUserJoinedMeeting, this, [this] { ++remotes; });
        connect(client.get(), &CVClient::didLoudestSpeakerUpdated, this, [this](const CVMeeting &, const CVMeetingUserRef &user) {
            loudest = user ? user->displayName() : QString();
            if (!loudest.isEmpty())
                shownLoudest.append(loudest);
        });
        connect(client.get(), &CVClient::didLocalSpeakerVolumeChanges, this, [this](const CVMeeting &, int, bool speaking) {
            speakingSamples += speaking;
        });
    }

    void join(const QString &party, const QString &pin)
    {
        CVJoinMeetingConfig config;
        config.isInitialVideoOn = false;
        client->joinMeeting({party, pin, name}, config, nullptr);
    }

    QString name;
    SimulatedRoom room;
    std::unique_ptr<JanusMeetingClient> client;
    bool joined = false;
    int remotes = 0;
    QString loudest;
    QStringList shownLoudest;
    int speakingSamples = 0; ///< level samples the client counted as the local user speaking
};

qint64 now()
{
    return SimulatedRoom::steadyNs();
}

} // namespace

class TestNetworkSound : public QObject
{
    Q_OBJECT

    std::unique_ptr<JanusRooms> m_rooms;
    const QString m_pin = QStringLiteral("552211");
    QList<qint16> m_speech;

    QString createRoom()
    {
        const QString room = QStringLiteral("sound-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        std::optional<bool> created;
        m_rooms->create(room, m_pin, 8, [&](bool ok, const QString &) { created = ok; });
        if (!QTest::qWaitFor([&] { return created.has_value(); }, kWaitMs))
            return {};
        return created.value_or(false) ? room : QString();
    }

    // Everyone joins `room` and hears everyone else.
    bool together(const QList<Person *> &people, const QString &room)
    {
        for (Person *person : people)
            person->join(room, m_pin);
        return QTest::qWaitFor(
            [&] {
                for (Person *person : people)
                    if (!person->joined || person->remotes < people.size() - 1)
                        return false;
                return true;
            },
            kWaitMs);
    }

    // Runs the event loop for `ms`.
    static void pass(int ms) { QTest::qWait(ms); }

private slots:
    void initTestCase()
    {
        QVERIFY2(!adminKey().isEmpty(), "run through run_in_namespace.sh");
        m_rooms = std::make_unique<JanusRooms>(QUrl(qEnvironmentVariable("WP_MEDIA_SERVER_URL")), adminKey(),
                                             QStringLiteral("room secret of the tests"));
        m_speech = wp::test::synthesisedSpeech(
            QStringLiteral("We are watching the match together tonight. Did you see that goal? "
                           "It was the best move of the whole season."),
            kSpeechDbfs);
        QVERIFY2(m_speech.size() > SimulatedRoom::kRate * 3, "the speech synthesiser (espeak-ng) is needed");
    }

    // Ana speaks; Bea's speakers play her, Bea's microphone hears them again. Only Bea's canceller
    // keeps Ana from hearing herself.
    void aSpeakerDoesNotHearHerselfBack_data()
    {
        QTest::addColumn<bool>("cancelling");
        QTest::newRow("canceller on") << true;
        QTest::newRow("canceller off") << false;
    }
    void aSpeakerDoesNotHearHerselfBack()
    {
        QFETCH(bool, cancelling);
        const QString room = createRoom();
        QVERIFY(!room.isEmpty());
        Person ana(QStringLiteral("Ana"));
        Person bea(QStringLiteral("Bea"), cancelling);
        QVERIFY(together({&ana, &bea}, room));
        pass(1500);
        const qint64 quietFrom = now();
        pass(1500);
        const double floor = floorOf(ana.room.pieces(), quietFrom, now());
        // Once for the canceller to learn the room, then once measured.
        ana.room.say(m_speech);
        QVERIFY(QTest::qWaitFor([&] { return !ana.room.isSaying(); }, kWaitMs));
        pass(1000);
        const qint64 from = now();
        ana.room.say(m_speech);
        QVERIFY(QTest::qWaitFor([&] { return !ana.room.isSaying(); }, kWaitMs));
        pass(1000); // the last of the echo on its way back
        const QList<SimulatedRoom::Piece> heard = ana.room.pieces();
        double said = 0;
        for (const SimulatedRoom::Piece &piece : heard)
            if (piece.steadyNs >= from)
                said += energy(piece.said);
        const double echo = decibelsOfEnergy(energyAbove(heard, from, now(), floor)) - decibelsOfEnergy(said);
        qInfo("Ana's own voice back at Ana: %.1f dB of how she spoke (canceller %s)", echo, cancelling ? "on" : "off");
        if (cancelling)
            QVERIFY2(echo <= -25.0, qPrintable(QString::number(echo)));
        else
            QVERIFY2(echo >= -20.0, qPrintable(QString::number(echo))); // the room does echo
    }

    // Bea watches with the programme aloud. Handed to the party, it is cancelled like a voice, and
    // nobody seems to speak over it; played by the host beside the party, everyone hears it twice.
    void theProgrammeIsCancelledWhenHandedToTheParty_data()
    {
        QTest::addColumn<bool>("handed");
        QTest::newRow("handed to the party") << true;
        QTest::newRow("played by the host itself") << false;
    }
    void theProgrammeIsCancelledWhenHandedToTheParty()
    {
        QFETCH(bool, handed);
        const QString room = createRoom();
        QVERIFY(!room.isEmpty());
        Person ana(QStringLiteral("Ana"));
        Person bea(QStringLiteral("Bea"));
        ProgrammeSound programme;
        bea.client->setProgrammeSound(&programme);
        QVERIFY(together({&ana, &bea}, room));
        QTRY_VERIFY_WITH_TIMEOUT(programme.isTaken(), kWaitMs);
        pass(1500);
        const qint64 quietFrom = now();
        pass(1500);
        const double floor = floorOf(ana.room.pieces(), quietFrom, now());

        qint64 frame = 0;
        QElapsedTimer playing;
        playing.start();
        QTimer player;
        if (handed) {
            // As a player does: what plays by now, in pieces of 20 ms.
            connect(&player, &QTimer::timeout, this, [&] {
                const qint64 due = playing.nsecsElapsed() * ProgrammeSoundtrack::kSampleRate / 1'000'000'000;
                if (due > frame) {
                    QVERIFY(programme.write(ProgrammeSoundtrack::render(frame, int(due - frame), 1.0),
                                            ProgrammeSoundtrack::kSampleRate, ProgrammeSoundtrack::kChannels));
                    frame = due;
                }
            });
            player.start(20);
        } else {
            QVERIFY(!programme.write({}, 0, 0)); // a piece that is no sound is refused, not played
            bea.room.playBeside([&frame](int frames) {
                const QByteArray stereo = ProgrammeSoundtrack::render(frame, frames, 1.0);
                frame += frames;
                const auto *samples = reinterpret_cast<const qint16 *>(stereo.constData());
                QList<qint16> mono(frames);
                for (int i = 0; i < frames; ++i)
                    mono[i] = qint16((int(samples[2 * i]) + samples[2 * i + 1]) / 2);
                return mono;
            });
        }
        pass(4000); // the canceller learns the programme
        const qint64 from = now();
        const int loudestBefore = ana.shownLoudest.count(QStringLiteral("Bea"));
        const int speakingBefore = bea.speakingSamples;
        pass(6000);
        const qint64 to = now();
        player.stop();
        bea.room.playBeside({});

        double programmeInRoom = 0;
        for (const SimulatedRoom::Piece &piece : bea.room.pieces())
            if (piece.steadyNs >= from && piece.steadyNs < to)
                programmeInRoom += energy(handed ? piece.heard : piece.direct);
        const double leak = decibelsOfEnergy(energyAbove(ana.room.pieces(), from, to, floor)) - decibelsOfEnergy(programmeInRoom);
        qInfo("Bea's programme at Ana: %.1f dB of its level in Bea's room (%s)", leak, handed ? "handed" : "beside");
        if (handed) {
            QVERIFY2(leak <= -25.0, qPrintable(QString::number(leak)));
            // Nobody speaks: neither Bea's own indicator nor Ana's view of who is loudest says so.
            QCOMPARE(bea.speakingSamples - speakingBefore, 0);
            QCOMPARE(ana.shownLoudest.count(QStringLiteral("Bea")) - loudestBefore, 0);
        } else {
            QVERIFY2(leak >= -20.0, qPrintable(QString::number(leak)));
        }
        bea.client->setProgrammeSound(nullptr);
        QVERIFY(!programme.isTaken());
    }

    // Three people: Cleo's sound is made once, and both friends play through it.
    void oneOutputPlaysTheWholeParty()
    {
        const QString room = createRoom();
        QVERIFY(!room.isEmpty());
        Person ana(QStringLiteral("Ana"));
        Person bea(QStringLiteral("Bea"));
        Person cleo(QStringLiteral("Cleo"));
        QVERIFY(together({&ana, &bea, &cleo}, room));
        pass(2000);
        QCOMPARE(cleo.room.soundsMade(), 1);
        const qint64 quietFrom = now();
        pass(1000);
        const double floor = floorOf(cleo.room.pieces(), quietFrom, now());
        for (Person *speaker : {&ana, &bea}) {
            const qint64 from = now();
            speaker->room.say(m_speech.mid(0, SimulatedRoom::kRate * 2));
            pass(3000);
            const double heard = energyAbove(cleo.room.pieces(), from, now(), floor);
            QVERIFY2(decibelsOfEnergy(heard) - decibelsOfEnergy(energy(std::pow(10.0, kSpeechDbfs / 20), 200)) > -12.0,
                     qPrintable(speaker->name + QStringLiteral(" not heard by Cleo")));
        }
        QCOMPARE(cleo.room.soundsMade(), 1);
    }
};

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    TestNetworkSound test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_network_sound.moc"
