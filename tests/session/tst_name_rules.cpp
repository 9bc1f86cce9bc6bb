#include "recording_client.h"
#include "view_model_fixture.h"
#include "session/kt_watch_party_view_model.h"
#include "session/name_rules.h"
#include "test_support.h"

#include <QtTest>

using namespace wp;
using namespace wp::test;

Q_DECLARE_METATYPE(wp::NameRule)

namespace
{
QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const QString kAnalytics = QStringLiteral("kt_wp_party_analytics_event");
const QString kThumbMedium = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up + skin tone: one character
const QString kFamily = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
const QString kFlag = QStringLiteral("\U0001F1EB\U0001F1F7");
const QString kAcuteE = QStringLiteral("e\u0301"); // e + combining acute accent
} // namespace

class TestNameRules : public QObject
{
    Q_OBJECT

    ViewModelFixture m_fixture;

private slots:
    void initTestCase() { ViewModelFixture::initTestCase(); }
    void init() { m_fixture.init(); }
    void cleanup() { m_fixture.cleanup(); }

    void rules_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<NameRule>("expected");
        QTest::newRow("empty") << QString() << NameRule::required;
        QTest::newRow("three spaces") << QStringLiteral("   ") << NameRule::required;
        QTest::newRow("tabs and line breaks") << QStringLiteral("\t\n\r\v\f") << NameRule::required;
        QTest::newRow("no-break, ideographic, line and paragraph separators")
            << QStringLiteral("\u00A0\u3000\u2028\u2029\u0085\u202F") << NameRule::required;
        QTest::newRow("one letter") << QStringLiteral("A") << NameRule::minTwoCharacters;
        QTest::newRow("letter and full stop: special before length")
            << QStringLiteral("A.") << NameRule::specialCharacter;
        QTest::newRow("two letters inside spaces") << QStringLiteral("  Jo  ") << NameRule::none;
        QTest::newRow("trailing paragraph separator trimmed")
            << QStringLiteral("J\u2029") << NameRule::minTwoCharacters;
        QTest::newRow("zero-width space is not white space") << QStringLiteral("J\u200B") << NameRule::none;
        QTest::newRow("three words, two spaces") << QStringLiteral("a b c") << NameRule::none;
        QTest::newRow("four words, three spaces") << QStringLiteral("a b c d") << NameRule::maxTwoSpaces;
        QTest::newRow("outer spaces do not count") << QStringLiteral("   a b c   ") << NameRule::none;
        QTest::newRow("tabs between words never count")
            << QStringLiteral("a\t\t\tb\t\tc\td") << NameRule::none;
        QTest::newRow("no-break spaces between words do not count")
            << QStringLiteral("a\u00A0b\u00A0c\u00A0d") << NameRule::none;
        QTest::newRow("25 characters") << repeated(QStringLiteral("x"), 25) << NameRule::none;
        QTest::newRow("26 characters") << repeated(QStringLiteral("x"), 26) << NameRule::tooLong;
        QTest::newRow("30 characters with 3 spaces: spaces first")
            << QStringLiteral("abcdefg hijklmn opqrstu vwxyza") << NameRule::maxTwoSpaces;
        QTest::newRow("hyphenated") << QStringLiteral("Anne-Marie") << NameRule::specialCharacter;
        QTest::newRow("typographic apostrophe") << QStringLiteral("O\u2019Brien") << NameRule::none;
        QTest::newRow("ASCII apostrophe") << QStringLiteral("O'Brien") << NameRule::specialCharacter;
        QTest::newRow("fullwidth exclamation is not special") << QStringLiteral("Hi\uFF01") << NameRule::none;
        QTest::newRow("accented Latin") << QStringLiteral("Jos\u00E9 M\u00FCller") << NameRule::none;
        QTest::newRow("right-to-left script")
            << QStringLiteral("\u0645\u062D\u0645\u062F \u0639\u0644\u064A") << NameRule::none;
        QTest::newRow("two emoji") << QStringLiteral("\U0001F600\U0001F600") << NameRule::none;
        QTest::newRow("one emoji is one character")
            << QStringLiteral("\U0001F600") << NameRule::minTwoCharacters;
        QTest::newRow("skin-tone emoji is one character") << kThumbMedium << NameRule::minTwoCharacters;
        QTest::newRow("family sequence is one character") << kFamily << NameRule::minTwoCharacters;
        QTest::newRow("flag is one character") << kFlag << NameRule::minTwoCharacters;
        QTest::newRow("letter with combining mark is one character") << kAcuteE << NameRule::minTwoCharacters;
        QTest::newRow("25 combining-mark letters") << repeated(kAcuteE, 25) << NameRule::none;
        QTest::newRow("26 combining-mark letters") << repeated(kAcuteE, 26) << NameRule::tooLong;
        QTest::newRow("25 skin-tone emoji") << repeated(kThumbMedium, 25) << NameRule::none;
        QTest::newRow("26 skin-tone emoji") << repeated(kThumbMedium, 26) << NameRule::tooLong;
        QTest::newRow("lone surrogate from a bad paste")
            << QString(QChar(0xD800)) + QStringLiteral("ab") << NameRule::none;
        QTest::newRow("lone surrogate alone") << QString(QChar(0xDC00)) << NameRule::minTwoCharacters;
    }

    void rules()
    {
        QFETCH(QString, name);
        QFETCH(NameRule, expected);
        QCOMPARE(checkDisplayName(name), expected);
    }

    void specialSetIsExactlyTheAsciiPunctuation()
    {
        QString special;
        for (char16_t u = 0; u < 0x80; ++u) {
            const QString name = QStringLiteral("Ab") + QChar(u) + QStringLiteral("cd");
            if (containsSpecialCharacter(name))
                special += QChar(u);
        }
        QCOMPARE(special, QStringLiteral("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"));
        QCOMPARE(special.size(), 32);
        QVERIFY(!containsSpecialCharacter(QStringLiteral("\u00BF\u2014\u201C\uFF0E\u3002")));
    }

    void errorCodes_data()
    {
        QTest::addColumn<NameRule>("rule");
        QTest::addColumn<QString>("creating");
        QTest::addColumn<QString>("joining");
        QTest::newRow("required") << NameRule::required << "startPartyErrorName"
                                  << "joinPartyErrorName";
        QTest::newRow("special") << NameRule::specialCharacter << "startPartyErrorSpecialCharacter"
                                 << "joinPartyErrorSpecialCharacter";
        QTest::newRow("min") << NameRule::minTwoCharacters << "startPartyErrorMinChar"
                             << "joinPartyErrorMinChar";
        QTest::newRow("spaces") << NameRule::maxTwoSpaces << "startPartyErrorSpace"
                                << "joinPartyErrorSpace";
        QTest::newRow("long") << NameRule::tooLong << "startPartyErrorLongName"
                              << "joinPartyErrorLongName";
    }

    void errorCodes()
    {
        QFETCH(NameRule, rule);
        QFETCH(QString, creating);
        QFETCH(QString, joining);
        QCOMPARE(nameRuleErrorCode(rule, true), creating);
        QCOMPARE(nameRuleErrorCode(rule, false), joining);
    }

    void fieldLimit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("expected");
        const QString thirty = repeated(QStringLiteral("abcde"), 6);
        QTest::newRow("empty") << QString() << 25 << QString();
        QTest::newRow("30 pasted, 25 kept") << thirty << 25 << thirty.left(25);
        QTest::newRow("exactly at the limit") << thirty.left(25) << 25 << thirty.left(25);
        QTest::newRow("combining marks stay with their letter")
            << repeated(kAcuteE, 26) << 25 << repeated(kAcuteE, 25);
        QTest::newRow("emoji are never cut in half")
            << repeated(kThumbMedium, 30) << 25 << repeated(kThumbMedium, 25);
        QTest::newRow("a ZWJ sequence counts once")
            << kFamily + QStringLiteral("xyz") << 2 << kFamily + QStringLiteral("x");
        QTest::newRow("zero limit") << thirty << 0 << QString();
        QTest::newRow("negative limit") << thirty << -3 << QString();
    }

    void fieldLimit()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        QCOMPARE(limitGraphemes(text, limit), expected);
        QVERIFY(graphemeCount(limitGraphemes(text, limit)) <= std::max(limit, 0));
    }

    void failureSetsStateAndEmitsOneEvent_data()
    {
        QTest::addColumn<PartyJoinCase>("joinCase");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("code");
        QTest::newRow("start") << PartyJoinCase::startParty << "watchPartyVideoStartError"
                               << "startPartyErrorMinChar";
        QTest::newRow("join") << PartyJoinCase::joinParty << "watchPartyJoinError"
                              << "joinPartyErrorMinChar";
        QTest::newRow("rejoin own") << PartyJoinCase::rejoinSelfParty << "watchPartyJoinError"
                                    << "joinPartyErrorMinChar";
        QTest::newRow("rejoin other") << PartyJoinCase::rejoinOthersParty << "watchPartyJoinError"
                                      << "joinPartyErrorMinChar";
    }

    void failureSetsStateAndEmitsOneEvent()
    {
        QFETCH(PartyJoinCase, joinCase);
        QFETCH(QString, event);
        QFETCH(QString, code);
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        vm.setJoiningCase(joinCase);
        vm.setCurrentUserName(QStringLiteral(" Z "));
        NotificationRecorder recorder({kAnalytics});

        QVERIFY(!vm.validateUserDisplayName());
        QVERIFY(vm.isErrorInCurrentUserName());
        QCOMPARE(vm.nameInputErrorMessage(), QStringLiteral("Minimum 2 characters are required"));
        QCOMPARE(vm.currentUserName(), QStringLiteral(" Z "));
        QCOMPARE(recorder.all().size(), 1);
        const QVariantMap params = recorder.all().first().userInfo.toMap();
        QCOMPARE(params.value(QStringLiteral("eventName")).toString(), event);
        QCOMPARE(params.value(QStringLiteral("properties"))
                     .toMap()
                     .value(QStringLiteral("propertyName"))
                     .toString(),
                 code);
    }

    void passingCheckClearsTheErrorAndKeepsTheName()
    {
        KTWatchPartyViewModel vm;
        vm.setMixpanelEventsEnabled(true);
        vm.setCurrentUserName(QStringLiteral("Ann-"));
        QVERIFY(!vm.validateUserDisplayName());
        QCOMPARE(vm.nameInputErrorMessage(), QStringLiteral("Special Characters are not allowed"));

        NotificationRecorder recorder({kAnalytics});
        vm.setCurrentUserName(QStringLiteral("  Jo  "));
        QVERIFY(vm.validateUserDisplayName());
        QVERIFY(!vm.isErrorInCurrentUserName());
        QCOMPARE(vm.nameInputErrorMessage(), QString());
        QCOMPARE(vm.currentUserName(), QStringLiteral("  Jo  "));
        QCOMPARE(recorder.all().size(), 0);
    }

    void messageComesFromTheCurrentTexts()
    {
        KTWatchPartyViewModel vm;
        vm.setSdkUIStrings(
            PartyStrings({{QStringLiteral("name_field_max_char_error"), QStringLiteral("Too long!")}}));
        vm.setCurrentUserName(repeated(QStringLiteral("n"), 26));
        QVERIFY(!vm.validateUserDisplayName());
        QCOMPARE(vm.nameInputErrorMessage(), QStringLiteral("Too long!"));
    }

    void closedGateStillReportsTheError()
    {
        KTWatchPartyViewModel vm;
        NotificationRecorder recorder({kAnalytics});
        vm.setCurrentUserName(QString());
        QVERIFY(!vm.validateUserDisplayName());
        QVERIFY(vm.isErrorInCurrentUserName());
        QCOMPARE(vm.nameInputErrorMessage(), QStringLiteral("This field is required"));
        QCOMPARE(recorder.all().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestNameRules)
#include "tst_name_rules.moc"
