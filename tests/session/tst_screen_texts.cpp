#include "session/screen_texts.h"
#include "view_model_fixture.h"

#include <QSignalSpy>

#include <QtTest>

using namespace wp;
using namespace wp::test;

namespace {

// Distinct marker texts, so that a chooser that picks the wrong key cannot pass by accident.
PartyStrings markedStrings()
{
    PartyStrings s;
#define MARK(member) s.member = QStringLiteral("<" #member ">")
    MARK(startPartyPrimaryMessage);
    MARK(rejoinSelfPartyPrimaryMessage);
    MARK(rejoinOthersPartyPrimaryMessage);
    MARK(startJoinPartySecondaryMessage);
    MARK(rejoinSelfPartySecondaryMessage);
    MARK(confirmNameLabel);
    MARK(yourNameLabel);
    MARK(startPartyButtonLabel);
    MARK(joinPartyButtonLabel);
    MARK(rejoinPartyButtonLabel);
    MARK(someThingWentWrongError);
    MARK(pleaseTryAgainError);
    MARK(partyFullError);
    MARK(partyFullSecondaryError);
    MARK(partyLinkExpiredError);
    MARK(partyLinkExpiredSecondaryError);
    MARK(partyLimitExceedPrimaryError);
    MARK(partyLimitExceedSecondaryError);
    MARK(partyFullMessage);
    MARK(addParticipantsMessage);
    MARK(youLabel);
#undef MARK
    s.joinPartyPrimaryMessage = QStringLiteral("Join %@'s party");
    s.rejoinOthersPartySecondaryMessage = QStringLiteral("Back to %@'s party?%@Go");
    return s;
}

} // namespace

class TestScreenTexts : public QObject
{
    Q_OBJECT

private slots:
    void homeTexts_data()
    {
        QTest::addColumn<PartyJoinCase>("joiningCase");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("helper");
        QTest::addColumn<QString>("button");
        QTest::newRow("start") << PartyJoinCase::startParty << "Grace Hopper" << "<startPartyPrimaryMessage>"
                               << "<startJoinPartySecondaryMessage>" << "<confirmNameLabel>" << "<startPartyButtonLabel>";
        QTest::newRow("join") << PartyJoinCase::joinParty << "Grace  Hopper" << "Join Grace's party"
                              << "<startJoinPartySecondaryMessage>" << "<confirmNameLabel>" << "<joinPartyButtonLabel>";
        QTest::newRow("join, no owner") << PartyJoinCase::joinParty << "" << "Join 's party"
                                        << "<startJoinPartySecondaryMessage>" << "<confirmNameLabel>"
                                        << "<joinPartyButtonLabel>";
        QTest::newRow("rejoin own") << PartyJoinCase::rejoinSelfParty << "Grace" << "<rejoinSelfPartyPrimaryMessage>"
                                    << "<rejoinSelfPartySecondaryMessage>" << "<yourNameLabel>"
                                    << "<rejoinPartyButtonLabel>";
        QTest::newRow("rejoin other's") << PartyJoinCase::rejoinOthersParty << " Grace Hopper"
                                        << "<rejoinOthersPartyPrimaryMessage>" << "Back to Grace's party?\nGo"
                                        << "<yourNameLabel>" << "<rejoinPartyButtonLabel>";
    }

    void homeTexts()
    {
        QFETCH(PartyJoinCase, joiningCase);
        QFETCH(QString, owner);
        const PartyStrings strings = markedStrings();
        QTEST(homePrimaryMessage(strings, joiningCase, owner), "primary");
        QTEST(homeSecondaryMessage(strings, joiningCase, owner), "secondary");
        QTEST(homeNameHelperLabelText(strings, joiningCase), "helper");
        QTEST(homeStartButtonText(strings, joiningCase), "button");
    }

    void joinErrorTexts_data()
    {
        QTest::addColumn<PartyJoinError>("error");
        QTest::addColumn<QStringList>("texts");
        const QStringList wrong{"<someThingWentWrongError>", "<pleaseTryAgainError>"};
        const QStringList expired{"<partyLinkExpiredError>", "<partyLinkExpiredSecondaryError>"};
        QTest::newRow("failedToJoin") << PartyJoinError::failedToJoin << wrong;
        QTest::newRow("failedToCreate") << PartyJoinError::failedToCreate << wrong;
        QTest::newRow("unknownError") << PartyJoinError::unknownError << wrong;
        QTest::newRow("participantLimit") << PartyJoinError::participantLimit
                                          << QStringList{"<partyFullError>", "<partyFullSecondaryError>"};
        QTest::newRow("partyExpired") << PartyJoinError::partyExpired << expired;
        QTest::newRow("invalidData") << PartyJoinError::invalidData << expired;
        QTest::newRow("partyLimitReached") << PartyJoinError::partyLimitReached
                                           << QStringList{"<partyLimitExceedPrimaryError>", "<partyLimitExceedSecondaryError>"};
        QTest::newRow("noError") << PartyJoinError::noError << QStringList{QString(), QString()};
    }

    void joinErrorTexts()
    {
        QFETCH(PartyJoinError, error);
        QTEST(joinErrorMessage(markedStrings(), error), "texts");
    }

    void participantInfo_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("alone") << 1 << "<addParticipantsMessage>";
        QTest::newRow("seven") << 7 << "<addParticipantsMessage>";
        QTest::newRow("eight: full") << 8 << "<partyFullMessage>";
        QTest::newRow("nine: not exactly full") << 9 << "<addParticipantsMessage>";
    }

    void participantInfo()
    {
        QFETCH(int, count);
        QTEST(participantInfoMessage(markedStrings(), count), "text");
    }

    void participantCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("nobody") << 0 << "0/8";
        QTest::newRow("three") << 3 << "3/8";
        QTest::newRow("full") << 8 << "8/8";
    }

    void participantCount()
    {
        QFETCH(int, count);
        QTEST(participantCountText(count), "text");
    }

    void menuSettingsTitle_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("title");
        QTest::newRow("lower case") << "settings" << "SETTINGS";
        QTest::newRow("mixed case") << "Party Settings" << "PARTY SETTINGS";
        QTest::newRow("upper case") << "SETUP" << "SETUP";
    }

    void menuSettingsTitle()
    {
        QFETCH(QString, configured);
        QTEST(wp::menuSettingsTitle(PartyStrings(QVariantMap{{QStringLiteral("settings"), configured}})), "title");
    }

    void chatTextsComeFromTheConfiguredStrings()
    {
        const PartyStrings strings = markedStrings();
        const ChatTexts texts = chatTexts(strings);
        QCOMPARE(texts.youLabel, strings.youLabel);
        QCOMPARE(texts.userLeftPartyLabel, strings.userLeftPartyLabel);
        QCOMPARE(MetaMessageRow({true, QStringLiteral("Bo"), false}).text(texts),
                 strings.youLabel + QLatin1Char(' ') + strings.youJoinPartyLabel);
        // The default configuration has no "you" label; the user's own lines still have their subject.
        const ChatTexts defaults = chatTexts(PartyStrings());
        QCOMPARE(MetaMessageRow({true, QStringLiteral("Bo"), false}).text(defaults),
                 QStringLiteral("You have joined the party"));
        QCOMPARE(MetaMessageRow({true, QStringLiteral("Bo"), true}).text(defaults),
                 QStringLiteral("You have left the party"));
    }

    // The screens bind to the session's texts: they are announced again when what they are chosen from changes.
    void sessionAnnouncesItsTexts()
    {
        ViewModelFixture fixture;
        ViewModelFixture::initTestCase();
        fixture.init();
        auto vm = fixture.makeViewModel();
        PartySession *session = vm->session();
        QSignalSpy home(session, &PartySession::homeTextsChanged);
        QSignalSpy error(session, &PartySession::errorMessageChanged);
        QSignalSpy info(session, &PartySession::participantInfoMessageChanged);

        vm->setSdkUIStrings(markedStrings());
        vm->setPartyOwnerName(QStringLiteral("Grace Hopper"));
        vm->setJoiningCase(PartyJoinCase::joinParty);
        QCOMPARE(home.count(), 3);
        QCOMPARE(session->property("primaryMessage").toString(), QStringLiteral("Join Grace's party"));

        vm->setPartyJoinError(PartyJoinError::participantLimit);
        QCOMPARE(error.count(), 2);
        QCOMPARE(session->property("errorMessage").toStringList().value(0), QStringLiteral("<partyFullError>"));

        QList<CVMeetingUserRef> users;
        for (int i = 0; i < 8; ++i)
            users << test::makeUser(QStringLiteral("u%1").arg(i));
        vm->setAllUsers(users);
        QCOMPARE(info.count(), 2);
        QCOMPARE(session->property("participantInfoMessage").toString(), QStringLiteral("<partyFullMessage>"));
        fixture.cleanup();
    }
};

QTEST_GUILESS_MAIN(TestScreenTexts)
#include "tst_screen_texts.moc"
