/*
 * Runs the reaction code at two levels: the functions that number the picker and build an
 * animation address are called directly, and the view model is driven by its own calls and by
 * signals emitted on its client. A slot ending in _data fills the table for the slot of the same
 * name, which then runs once per row, with init and cleanup around each run. The view-model tests
 * read back the stored state, the order of change signals, the log lines and what RecordingClient
 * was asked to send. The last test waits on real timers, so it takes about two seconds.
 */
#include "media/reaction_rules.h"
#include "recording_client.h"
#include "view_model_fixture.h"
#include "session/kt_watch_party_view_model.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

using namespace wp;
using namespace wp::test;

class TestReactions : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void pickerNumbering_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("none configured") << 0 << QList<int>{};
        QTest::newRow("four") << 4 << QList<int>{1, 2, 3, 4};
        // A count below zero counts as none configured, so the picker gets an empty list.
        QTest::newRow("negative count") << -3 << QList<int>{};
    }

    void pickerNumbering()
    {
        QFETCH(int, count);
        QFETCH(QList<int>, numbers);
        QCOMPARE(reactionPickerNumbers(count), numbers);
    }

    void animationAddress_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expected"); // empty: not loaded
        const QString cdn = QStringLiteral("https://cdn.example.com/reactions/");
        QTest::newRow("number") << cdn << "3" << "https://cdn.example.com/reactions/Reaction3.json";
        QTest::newRow("text that is not a number goes in unchanged")
            << cdn << "wow" << "https://cdn.example.com/reactions/Reactionwow.json";
        QTest::newRow("no separator added") << "http://host/r" << "12" << "http://host/rReaction12.json";
        // The type must stay inside one path segment. Its slashes become %2F, while the dots can
        // stay because without a slash they name no parent folder.
        QTest::newRow("slashes cannot climb the path")
            << cdn << "../../admin" << "https://cdn.example.com/reactions/Reaction..%2F..%2Fadmin.json";
        // A raw ? or # would end the path and move ".json" into a query or fragment, so both are
        // escaped as %3F and %23.
        QTest::newRow("no query or fragment")
            << cdn << "1?x=1#y" << "https://cdn.example.com/reactions/Reaction1%3Fx%3D1%23y.json";
        QTest::newRow("no other host")
            << cdn << "//evil.example/x" << "https://cdn.example.com/reactions/Reaction%2F%2Fevil.example%2Fx.json";
        // The percent sign itself becomes %25, so %2F turns into %252F and decodes back to the
        // text that was received, not to a slash.
        QTest::newRow("escapes are escaped again") << cdn << "%2F" << "https://cdn.example.com/reactions/Reaction%252F.json";
        QTest::newRow("spaces and line breaks") << cdn << "a b\n" << "https://cdn.example.com/reactions/Reactiona%20b%0A.json";
        QTest::newRow("base of another scheme: its own scheme is kept")
            << "qrc:/reactions/" << "2" << "qrc:/reactions/Reaction2.json";
        QTest::newRow("empty base: nothing loaded") << "" << "2" << "";
        QTest::newRow("relative base: nothing loaded") << "reactions/" << "2" << "";
        // The type here has the shape of a scheme. It must not make up for the scheme that the
        // empty base lacks, so the result is still an empty address.
        QTest::newRow("empty base, scheme-like type: nothing loaded") << "" << "javascript:alert(1)//" << "";
    }

    void animationAddress()
    {
        QFETCH(QString, base);
        QFETCH(QString, type);
        QFETCH(QString, expected);
        LogRecorder log;
        const QUrl url = reactionAnimationUrl(base, type);
        // The encoded form is compared because other forms of a QUrl may decode some escapes and
        // hide a difference. An empty QUrl encodes to an empty string, which matches the rows that
        // load nothing.
        QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
        // A refused address leaves exactly one log line, and an accepted one leaves none.
        QCOMPARE(log.lines().size(), expected.isEmpty() ? 1 : 0);
        if (!expected.isEmpty()) {
            const QUrl baseUrl(base);
            QCOMPARE(url.scheme(), baseUrl.scheme());
            QCOMPARE(url.host(), baseUrl.host());
            QVERIFY(!url.hasQuery());
            QVERIFY(!url.hasFragment());
        }
    }

    void pickerAddressUsesTheNumber()
    {
        // The picker passes a number where a received reaction passes text; 4 must end in the same
        // file name as the text "4" would.
        QCOMPARE(reactionAnimationUrl(QStringLiteral("https://a.example/r/"), 4),
                 QUrl(QStringLiteral("https://a.example/r/Reaction4.json")));
    }

    void sendingShowsLocallyAndSendsTheNumber()
    {
        KTWatchPartyViewModel vm;
        auto *client = RecordingClient::latest();
        // The picker is opened before the signals are connected, so that the list holds its
        // closing but not its opening.
        vm.setIsReactionsClicked(true);
        QStringList order;
        connect(vm.media(), &MediaControls::isReactionsClickedChanged, this, [&] { order << "picker"; });
        connect(vm.media(), &MediaControls::isReactionSendChanged, this, [&] { order << "shown"; });
        connect(vm.media(), &MediaControls::selectedReactionTypeChanged, this, [&] { order << "type"; });

        vm.sendReaction(1);
        // The order is part of the contract: the picker closes, the reaction is marked as shown,
        // and the type comes last. An observer of the shown flag therefore runs before the type
        // change is announced.
        QCOMPARE(order, (QStringList{"picker", "shown", "type"}));
        QVERIFY(!vm.isReactionsClicked());
        QVERIFY(vm.isReactionSend());
        QCOMPARE(vm.selectedReactionType(), 1);
        // The number goes out as text, the same form in which reactions arrive.
        QCOMPARE(client->reactions, QStringList{"1"});
    }

    void receivedWithoutSenderIsIgnored()
    {
        KTWatchPartyViewModel vm;
        LogRecorder log;
        // The empty reference stands for a missing sender. Neither the user nor the type "2" may
        // be stored then, and the drop is logged once.
        emit vm.corvaneClient()->didRecieveReaction(meetingWith({makeUser("me")}), CVMeetingUserRef(), QStringLiteral("2"));
        QVERIFY(!vm.reactionReceivedUser());
        QCOMPARE(vm.receivedReactionType(), QString());
        QCOMPARE(log.lines().size(), 1);
    }

    // A at 0 s and B at 1 s, for both the own and the received display: the second replaces the
    // first at once, and the first one's timer still ends the display (1.5 s and 2.0 s after A).
    void laterReactionsReplaceButTheFirstTimerEndsTheDisplay()
    {
        KTWatchPartyViewModel vm;
        const auto ann = makeUser("ann");
        const auto bob = makeUser("bob");
        const CVMeeting meeting = meetingWith({makeUser("me"), ann, bob});

        QElapsedTimer clock;
        // -1 means not ended yet. The handlers below write only while the value is negative, so
        // the first end is kept even if the display ends again.
        qint64 ownEnded = -1;
        qint64 receivedEnded = -1;
        connect(vm.media(), &MediaControls::isReactionSendChanged, this, [&] {
            if (!vm.isReactionSend() && ownEnded < 0)
                ownEnded = clock.elapsed();
        });
        connect(vm.media(), &MediaControls::reactionReceivedUserChanged, this, [&] {
            if (!vm.reactionReceivedUser() && receivedEnded < 0)
                receivedEnded = clock.elapsed();
        });

        clock.start();
        vm.sendReaction(2);
        emit vm.corvaneClient()->didRecieveReaction(meeting, ann, QStringLiteral("1"));
        bool secondDone = false;
        // A failed QCOMPARE in this lambda leaves only the lambda. secondDone then stays false,
        // and the check after the wait stops the test.
        QTimer::singleShot(1000, this, [&] {
            vm.sendReaction(3);
            emit vm.corvaneClient()->didRecieveReaction(meeting, bob, QStringLiteral("4"));
            QCOMPARE(vm.selectedReactionType(), 3);
            QCOMPARE(vm.reactionReceivedUser(), bob);
            QCOMPARE(vm.receivedReactionType(), QStringLiteral("4"));
            secondDone = true;
        });

        // Waiting for the received display is enough, because its 2 s timer started together with
        // the 1.5 s timer of the own reaction.
        QTRY_VERIFY_WITH_TIMEOUT(receivedEnded >= 0, 5000);
        QVERIFY(secondDone);
        // The first timers (1.5 s and 2 s) end the display, not the ones the second reactions would
        // have started (2.5 s and 3 s). Qt's timers may fire up to 5 % early: the bounds leave room.
        QVERIFY2(ownEnded >= 1400 && ownEnded < 2000, qPrintable(QString::number(ownEnded)));
        // Five percent off 2 s is 1900 ms, while a timer started by the second reaction could fire
        // at about 950 + 1900 = 2850 ms at the earliest. The range from 1850 to 2500 tells the two
        // apart.
        QVERIFY2(receivedEnded >= 1850 && receivedEnded < 2500, qPrintable(QString::number(receivedEnded)));
        // With nothing on display the own type is -1 and the received type is an empty string.
        QCOMPARE(vm.selectedReactionType(), -1);
        QVERIFY(!vm.isReactionSend());
        QCOMPARE(vm.receivedReactionType(), QString());
    }
};

// The class with Q_OBJECT is defined in a source file, so the moc output has to be included after
// it; without it the meta-object code would not be linked.
QTEST_MAIN(TestReactions)
#include "tst_reactions.moc"
