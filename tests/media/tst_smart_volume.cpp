/*
 * Checks that the programme's volume goes down while a friend speaks and comes back afterwards.
 * SmartVolume turns speaking or silent stretches into a gain, and requestedMediaPlayerLevel
 * multiplies that gain with the slider. Both are tested alone first. The later tests go through
 * the view model: Party reports the loudest speaker and advances time in 30 ms steps by hand, so
 * no test waits. Recorders then show the levels asked of the host, the analytics events and the
 * log lines. They are created after the setup, so the join and the first slider move are not
 * counted.
 */
#include "media/smart_volume.h"
#include "recording_client.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"
#include "view_model_fixture.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <utility>

using namespace wp;
using namespace wp::test;
using namespace std::chrono_literals;

namespace {

const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");
const QString kMediaVolume = QStringLiteral("kt_wp_party_change_media_player_volume");
const QString kConfig = QStringLiteral("cv_client_get_config_notification");
// The two log texts are compared whole and in order, so a change of wording in the code under test
// has to be repeated here.
const QString kLowered = QStringLiteral("LOGS ::: SmartVolume ::: Programme lowered under a friend's voice");
const QString kBack = QStringLiteral("LOGS ::: SmartVolume ::: Programme back to the slider's level");

/// A stretch of time with a friend speaking or not, in milliseconds.
using Script = QList<std::pair<bool, int>>;

Script speak(int ms)
{
    return {{true, ms}};
}
Script quiet(int ms)
{
    return {{false, ms}};
}
/// The same stretch in 30 ms steps, as the timer runs it.
Script ticks(bool speaking, int count)
{
    // The round brackets matter: they select the constructor that repeats one entry count times.
    // ticks(true, 5) is five steps of 30 ms, or 150 ms of speech.
    return Script(count, {speaking, 30});
}

// The gain is a share from 0 to 1, unlike the configuration, which gives a percentage.
SmartVolume::Settings settings(bool enabled, float duckedGain)
{
    SmartVolume::Settings s;
    s.enabled = enabled;
    s.duckedGain = duckedGain;
    return s;
}

/// The levels asked of the host, in order.
QList<float> levels(const NotificationRecorder &recorder)
{
    QList<float> result;
    for (const auto &posted : recorder.named(kMediaVolume))
        result.append(posted.userInfo.toMap().value(QStringLiteral("newLevel")).toFloat());
    return result;
}

// Keeps only the lines with this tag, so that other messages of the view model do not disturb the
// exact comparisons.
QStringList smartVolumeLines(const LogRecorder &log)
{
    return log.lines().filter(QStringLiteral("::: SmartVolume :::"));
}

/// A party in progress: the local user "me" with friends "ann" and "bob", the slider at `slider`.
struct Party {
    CVMeetingUserRef me = makeUser(QStringLiteral("me"));
    CVMeetingUserRef ann = makeUser(QStringLiteral("ann"));
    CVMeetingUserRef bob = makeUser(QStringLiteral("bob"));
    // Built from the three users above, so it must stay declared after them: members are
    // initialised in the order of declaration.
    CVMeeting meeting = meetingWith({me, ann, bob});

    // Joins first and then moves the slider, as a real party would. The view model is kept by
    // reference and has to outlive the Party.
    Party(KTWatchPartyViewModel &vm, float slider) : m_vm(vm)
    {
        emit vm.corvaneClient()->didLocalUserJoinedMeeting(meeting, me);
        vm.media()->changeMediaPlayerVolume(slider);
    }

    /// Makes `user` the loudest (none: nobody speaks), as the meeting reports it.
    void loudest(const CVMeetingUserRef &user)
    {
        // Sets every flag anew, so at most one participant is loudest. An empty user equals none
        // of them and clears all flags.
        for (const auto &participant : meeting.allParticipants)
            participant->setLoudest(participant == user);
        emit m_vm.corvaneClient()->didLoudestSpeakerUpdated(meeting, user);
    }

    void run(int ms)
    {
        // Time is rounded up to whole steps: run(90) makes three steps and run(100) would make
        // four, which is 120 ms.
        for (int t = 0; t < ms; t += 30)
            m_vm.media()->stepSmartVolume(30ms);
    }

private:
    KTWatchPartyViewModel &m_vm;
};

} // namespace

// Only the settings need this; Qt itself registers a QList of std::pair<bool, int>, which is what
// Script is.
Q_DECLARE_METATYPE(wp::SmartVolume::Settings)

class TestSmartVolume : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    // The rule alone: 150 ms attack, 600 ms hold, 1.5 s release; ramps even in decibels, so halfway
    // down to 0.3 is sqrt(0.3).
    void gainOverTime_data()
    {
        QTest::addColumn<SmartVolume::Settings>("settings");
        QTest::addColumn<Script>("script");
        QTest::addColumn<float>("gain");
        const auto on = settings(true, 0.3f);
        const float halfway = std::sqrt(0.3f);

        QTest::newRow("nobody speaks") << on << quiet(5000) << 1.0f;
        QTest::newRow("attack: down within the attack") << on << speak(150) << 0.3f;
        QTest::newRow("attack in timer steps") << on << ticks(true, 5) << 0.3f;
        QTest::newRow("attack: halfway in decibels") << on << speak(75) << halfway;
        QTest::newRow("long speech stays down") << on << speak(60000) << 0.3f;
        // The pauses add up to 1180 ms, well over the hold of 600. The gain stays down only
        // because the 30 ms of speech between them start the hold afresh.
        QTest::newRow("a pause under the hold keeps it down")
            << on << speak(150) + quiet(590) + speak(30) + quiet(590) << 0.3f;
        // Twenty steps of 30 ms use up the hold exactly, and the release must not have begun yet.
        QTest::newRow("the hold in timer steps") << on << ticks(true, 5) + ticks(false, 20) << 0.3f;
        QTest::newRow("release starts after the hold") << on << speak(150) + quiet(600) + quiet(750) << halfway;
        QTest::newRow("release back to the slider") << on << speak(150) + quiet(600 + 1500) << 1.0f;
        // Seventy steps are 2100 ms, the hold of 600 plus the full release of 1500, so the gain is
        // back at exactly 1.
        QTest::newRow("release in timer steps") << on << ticks(true, 5) + ticks(false, 70) << 1.0f;
        // A single step of 1350 ms must be divided: 600 go to the hold and the other 750 bring the
        // gain halfway up.
        QTest::newRow("one long step spends the hold, then releases") << on << speak(150) + quiet(600 + 750) << halfway;
        // 30 ms is a fifth of the attack, so the gain drops by a fifth of the way in decibels. A
        // fifth of the release, 300 ms, brings it back.
        QTest::newRow("a blip lowers a little and comes back") << on << speak(30) + quiet(600) + quiet(300) << 1.0f;
        // The release has reached halfway, so half the attack, 75 ms, is enough to get down again.
        // Starting over from 1 would end only halfway.
        QTest::newRow("speech again during the release goes down from there")
            << on << speak(150) + quiet(600 + 750) + speak(75) << 0.3f;
        QTest::newRow("disabled never lowers") << settings(false, 0.3f) << speak(5000) << 1.0f;
        QTest::newRow("0 %: silent under speech") << settings(true, 0.0f) << speak(150) << 0.0f;
        // Zero has no finite value in decibels, so the ramp needs a floor to aim for. Halfway to
        // -60 dB is -30 dB, a gain of about 0.032, while the end of the attack gives a true 0.
        QTest::newRow("0 %: the ramp runs to -60 dB, halfway is -30 dB")
            << settings(true, 0.0f) << speak(75) << float(std::pow(10.0, -1.5));
        QTest::newRow("100 %: nothing changes") << settings(true, 1.0f) << speak(75) << 1.0f;
        QTest::newRow("time running backwards is no time") << on << speak(-500) << 1.0f;
        QTest::newRow("a gain that is no number does not lower")
            << settings(true, std::numeric_limits<float>::quiet_NaN()) << speak(150) << 1.0f;
        QTest::newRow("a gain above 1 does not raise") << settings(true, 4.0f) << speak(150) << 1.0f;
    }

    void gainOverTime()
    {
        QFETCH(SmartVolume::Settings, settings);
        QFETCH(Script, script);
        QFETCH(float, gain);
        SmartVolume rule(settings);
        // Feeds the script to one rule object stretch by stretch, since the hold and the ramp
        // carry over; only the gain after the last stretch is compared.
        float last = rule.gain();
        for (const auto &[speaking, ms] : script)
            last = rule.step(speaking, std::chrono::milliseconds(ms));
        QVERIFY2(std::abs(last - gain) < 1e-4f, qPrintable(QStringLiteral("gain %1").arg(last)));
    }

    void disablingReleasesWithoutAHold()
    {
        // Relies on the default settings being enabled with a gain of 0.3, as the expected values
        // show.
        SmartVolume rule;
        rule.step(true, 150ms);
        rule.setSettings(settings(false, 0.3f));
        // Speech is still reported, but a disabled rule ignores it and skips the hold. Half the
        // release is therefore over after 750 ms, and the next 750 complete it.
        QVERIFY(std::abs(rule.step(true, 750ms) - std::sqrt(0.3f)) < 1e-4f);
        QCOMPARE(rule.step(true, 750ms), 1.0f);
        QVERIFY(rule.isReleased());
    }

    void requestedLevel_data()
    {
        QTest::addColumn<float>("ceiling");
        QTest::addColumn<float>("gain");
        QTest::addColumn<float>("level");
        QTest::newRow("slider times gain") << 0.8f << 0.3f << 0.24f;
        QTest::newRow("not lowered: the slider") << 0.55f << 1.0f << 0.55f;
        QTest::newRow("above full") << 1.5f << 1.0f << 1.0f;
        QTest::newRow("below silence") << -0.2f << 0.3f << 0.0f;
        QTest::newRow("no number: silence") << std::numeric_limits<float>::quiet_NaN() << 0.3f << 0.0f;
    }

    void requestedLevel()
    {
        QFETCH(float, ceiling);
        QFETCH(float, gain);
        QFETCH(float, level);
        // QCOMPARE allows floats a small relative error, so 0.8 times 0.3 need not equal 0.24 to
        // the last bit.
        QCOMPARE(requestedMediaPlayerLevel(ceiling, gain), level);
    }

    // Through the view model: who speaks decides, the host is asked, the slider and analytics stay.
    void speakerLowersTheProgramme_data()
    {
        QTest::addColumn<QString>("speaker"); // "" for nobody
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("lowered");
        QTest::newRow("a friend speaks") << "ann" << true << 30 << true;
        // Steps too small to send on: the ramps still end exactly.
        QTest::newRow("a friend speaks, lowered only to 90 %") << "ann" << true << 90 << true;
        QTest::newRow("the local user speaks") << "me" << true << 30 << false;
        QTest::newRow("nobody speaks") << "" << true << 30 << false;
        QTest::newRow("switched off by the configuration") << "ann" << false << 30 << false;
    }

    void speakerLowersTheProgramme()
    {
        QFETCH(QString, speaker);
        QFETCH(bool, enabled);
        QFETCH(int, percent);
        QFETCH(bool, lowered);
        KTWatchPartyViewModel vm;
        // The configuration arrives as a notification, so the view model must exist before it is
        // posted. Analytics are on, which gives the later count of zero events its meaning.
        NotificationCenter::defaultCenter().post(kConfig, nullptr,
                                                 QVariantMap{{QStringLiteral("mixPanelEventsEnabled"), true},
                                                             {QStringLiteral("smartVolumeEnabled"), enabled},
                                                             {QStringLiteral("smartVolumeDuckingPercent"), percent}});
        Party party(vm, 0.8f);
        const CVMeetingUserRef user = speaker == QLatin1String("ann")  ? party.ann
                                      : speaker == QLatin1String("me") ? party.me
                                                                       : CVMeetingUserRef();
        NotificationRecorder recorder({kAnalytics, kMediaVolume});
        LogRecorder log;

        party.loudest(user);
        party.run(3000); // long speech
        party.loudest({});
        party.run(3000); // hold and release

        // The slider's own value must not move, or the user would see it slide and the way back
        // would have no target.
        QCOMPARE(vm.currentMediaPlayerVolume(), 0.8f);
        QCOMPARE(recorder.count(kAnalytics), 0);
        const QList<float> asked = levels(recorder);
        // When nothing is lowered, the host must not be asked even for the level it already has.
        if (!lowered) {
            QCOMPARE(asked, QList<float>{});
            QCOMPARE(smartVolumeLines(log), QStringList{});
            return;
        }
        // Down to the configured share of the slider and back, each step heard, the ends exact.
        QVERIFY(asked.size() > 4);
        const auto lowest = std::min_element(asked.cbegin(), asked.cend());
        // With the slider at 0.8, 30 % gives 0.24 and 90 % gives 0.72.
        QCOMPARE(*lowest, 0.8f * float(percent) / 100.0f);
        QCOMPARE(asked.last(), 0.8f);
        float previous = 0.8f;
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            // Levels fall strictly up to the lowest and rise strictly after it, so no level is
            // asked twice in a row.
            QVERIFY(it <= lowest ? *it < previous : *it > previous);
            // Steps in between must be large enough to be worth sending. The lowest and the last
            // are exempt, because the ramp has to end exactly even when only a small remainder is
            // left.
            if (it != lowest && it != asked.cend() - 1)
                QVERIFY(std::abs(*it - previous) >= PartyConfiguration::kSmartVolumeLevelStep);
            previous = *it;
        }
        QCOMPARE(smartVolumeLines(log), QStringList({kLowered, kBack}));
    }

    void sliderWhileLoweredSetsTheCeiling()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        Party party(vm, 0.8f);
        party.loudest(party.bob);
        // Twice the attack time, so the gain is fully down before the slider moves.
        party.run(300);
        NotificationRecorder recorder({kAnalytics, kMediaVolume});

        vm.media()->changeMediaPlayerVolume(0.5f);
        QCOMPARE(vm.currentMediaPlayerVolume(), 0.5f);
        // The host is asked at once, without waiting for a step, and gets the new slider value
        // times the gain: 0.5 times 0.3 is 0.15.
        QCOMPARE(levels(recorder), QList<float>{0.15f});
        const auto events = recorder.named(kAnalytics);
        QCOMPARE(events.size(), 1); // the slider's move, counted as before
        // The direction compares slider values, 0.8 to 0.5. Against the lowered level of 0.24, the
        // same move would look like an increase.
        QCOMPARE(events.first().userInfo.toMap().value("properties").toMap().value("volumeEvent").toString(),
                 QStringLiteral("decreased"));

        recorder.clear();
        party.loudest({});
        party.run(3000);
        // The release aims at the slider's new place, not at the 0.8 from before the speech.
        QCOMPARE(levels(recorder).last(), 0.5f);
        QCOMPARE(recorder.count(kAnalytics), 0);
    }

    void partyEndStopsLowering()
    {
        KTWatchPartyViewModel vm;
        Party party(vm, 0.8f);
        party.loudest(party.ann);
        party.run(90); // partly down
        NotificationRecorder recorder({kMediaVolume});
        LogRecorder log;

        emit vm.corvaneClient()->didLocalUserLeftMeeting(party.meeting, CVUserLeftReason::leaveMeeting);
        // Leaving stops the ramp partway and asks once for full volume, not for the slider's 0.8,
        // with no hold or release.
        QCOMPARE(levels(recorder), QList<float>{1.0f});
        QCOMPARE(smartVolumeLines(log), QStringList{kBack});

        // The friend still reported loudest after the party: nothing is asked any more.
        party.loudest(party.bob);
        party.run(3000);
        // Three more seconds with a friend flagged add nothing to the list, so the end of the
        // party holds until a new one begins.
        QCOMPARE(levels(recorder), QList<float>{1.0f});
    }
};

// The steps are driven by hand and no window is needed, so a core application without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestSmartVolume)
#include "tst_smart_volume.moc"
