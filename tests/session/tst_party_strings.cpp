/*
 * Checks the wording of the party screens and the filling of their placeholders. The expected
 * table joins a property name, a configuration key and a default text per row, and the tests walk
 * it against the meta-object of PartyStrings, against its entries() table and against objects
 * built with and without overrides. Values are read by property name through textOf, so one loop
 * covers all rows. Row order matters: it must equal the declaration order of the properties.
 * fillTemplate is tested apart from the table, partly on the real default texts.
 */
#include "session/party_strings.h"

#include <QMetaProperty>
#include <QtTest>

using namespace wp;

namespace
{

struct Row {
    const char *property;
    const char *key;
    const char16_t *defaultText;
};

// The texts as the product owner wrote them, typed independently of the sources.
const Row kExpected[] = {
    {"startPartyPrimaryMessage", "start_party_primary_message", u"Let\u2019s start the party"},
    {"joinPartyPrimaryMessage", "join_party_primary_message", u"Join %@\u2019s Party"},
    {"rejoinSelfPartyPrimaryMessage", "rejoin_self_party_primary_message", u"Rejoin your party"},
    {"rejoinOthersPartyPrimaryMessage", "rejoin_others_party_primary_message", u"Rejoin the party"},
    {"startJoinPartySecondaryMessage", "start_join_party_secondary_message",
     u"Now video call, chat and watch TOURNEXA with your friends and family from anywhere!"},
    {"rejoinSelfPartySecondaryMessage", "rejoin_self_party_secondary_message",
     u"Hey, welcome back! Proceed to rejoin"},
    {"rejoinOthersPartySecondaryMessage", "rejoin_others_party_secondary_message",
     u"Welcome back to %@'s party!%@Please proceed below to rejoin."},
    {"confirmInputNameLabel", "confirm_input_name", u"Confirm Your Name:"},
    {"enterYourNameLabel", "enter_your_name", u"Enter your name"},
    {"startNewPartyLabel", "start_new_party", u"Start a new party"},
    {"termsConditionLabel", "terms_conditions", u"Terms & Conditions"},
    {"confirmNameLabel", "confirm_name", u"Confirm Your Name"},
    {"yourNameLabel", "your_name", u"Your Name"},
    {"startPartyButtonLabel", "start_party_button", u"Start the Party"},
    {"joinPartyButtonLabel", "join_party_button", u"Join the Party"},
    {"rejoinPartyButtonLabel", "rejoin_party_button", u"Rejoin the Party"},
    {"nameFieldRequiredError", "name_field_required_error", u"This field is required"},
    {"nameFieldSpecialCharError", "name_field_special_character_error",
     u"Special Characters are not allowed"},
    {"nameFieldMinTwoCharError", "name_field_min_two_char_error", u"Minimum 2 characters are required"},
    {"nameFieldMaxTwoSpacesError", "name_field_max_two_spaces_error", u"Maximum 2 spaces are allowed"},
    {"nameFieldCharLimitError", "name_field_max_char_error", u"Please enter no more than 25 characters"},
    {"someThingWentWrongError", "some_thing_went_wrong", u"Oops! Something went wrong"},
    {"pleaseTryAgainError", "error_please_try_again", u"An error occured. Please try again."},
    {"partyLinkExpiredError", "link_expired_error", u"Oops! This link has expired"},
    {"partyLinkExpiredSecondaryError", "link_expired_secondary_error",
     u"No worries you can start a new party and invite your friends"},
    {"partyFullError", "party_full_error", u"Hey, this party is full"},
    {"partyFullSecondaryError", "party_full_secondary_error",
     u"No worries you can start a new party and invite your friends"},
    {"startingPartyLabel", "starting_party", u"Starting the party..."},
    {"joiningPartyLabel", "joining_party", u"Joining the party..."},
    {"leavePartyPrimaryMessage", "leaving_party_primary_message", u"Leaving so soon?"},
    {"leavePartySecondaryMessage", "leaving_party_secondary_message",
     u"Your friends will miss you in the party"},
    {"leavePartyButtonLabel", "leave_party", u"Leave Party"},
    {"menuLabel", "menu", u"Menu"},
    {"settingsLabel", "settings", u"Settings"},
    {"mediaVolumeLabel", "media_volume", u"Media Volume"},
    {"partyVolumeLabel", "party_volume", u"Party Volume"},
    {"participantsLabel", "participants", u"PARTICIPANTS"},
    {"addParticipantsLabel", "add_participants", u"Add Participants"},
    {"addParticipantsMessage", "menu_add_participants_message",
     u"More the merrier. Add more friends to join the party."},
    {"partyFullMessage", "menu_add_participants_full_error",
     u"Your party is full. You cannot add more participants."},
    {"gifsLabel", "gifs", u"GIFs"},
    {"searchGifsLabel", "search_gifs", u"Search GIFs"},
    {"searchingGifsLabel", "searching_gifs", u"Searching GIF - %@"},
    {"searchLabel", "search", u""},
    {"cancel", "cancel", u"Cancel"},
    {"youLabel", "you", u""},
    {"chatLabel", "chat", u"Chat"},
    {"messageLabel", "message", u"Message"},
    {"shareInviteHeaderLabel", "share_invite_header_label", u"Party started!"},
    {"shareInviteSecondaryLabel", "share_invite_secondary_label",
     u"It\u2019s a bit lonely here.\nInvite your friends to join the party."},
    {"shareInviteButtonLabel", "share_invite", u"Share Invite"},
    {"youJoinPartyLabel", "you_join_party_message", u"have joined the party"},
    {"userJoinPartyLabel", "user_has_joined_party", u"has joined the party"},
    {"youLeftPartyLabel", "you_left_party_message", u"have left the party"},
    {"userLeftPartyLabel", "user_has_left_party", u"has left the party"},
    {"micCameraPermissionHeaderLabel", "mic_camera_permission_header", u"Permission mandatory"},
    {"micCameraPermissionMessageLabel", "mic_camera_permission_secondary_message",
     u"Microphone and camera access is mandatory to start/ enter the party"},
    {"micCameraPermissionErrorLabel", "mic_camera_permission_error_message",
     u"To initiate Watch Party, Flickora needs access to your phone\u2019s camera and microphone. Tap "
     u"Settings and turn on camera and microphone."},
    {"partyLimitExceedPrimaryError", "party_limit_exceed_primary_error", u"Oops!"},
    {"partyLimitExceedSecondaryError", "party_limit_exceed_secondary_error",
     u"Seems like all parties are full\nPlease try again after some time"},
    {"speakingOnMutePrimaryLabel", "speaking_on_mute_primary_message", u"Your microphone is muted"},
    {"speakingOnMuteSecondaryLabel", "speaking_on_mute_secondary_message", u"Please unmute before speaking"},
    {"noInternetPrimaryLabel", "no_internet_primary_message", u"Unable to connect to the server."},
    {"noInternetSecondaryLabel", "no_internet_secondary_message", u"Please check your internet connection."},
    {"leavingPartyLabel", "leaving_party_message", u"Leaving Party..."},
};

// Reads a text by its property name. PartyStrings is a gadget and not a QObject, so the value
// comes from readOnGadget with the object's address.
QString textOf(const PartyStrings &strings, const char *property)
{
    const QMetaObject &meta = PartyStrings::staticMetaObject;
    const int index = meta.indexOfProperty(property);
    // An unknown name gives a visible marker instead of an empty string. Two defaults are empty,
    // searchLabel and youLabel, and an empty result would match them by accident.
    return index < 0 ? QStringLiteral("<no such property>")
                     : meta.property(index).readOnGadget(&strings).toString();
}

} // namespace

// The tests share no state but the constant table; each builds the PartyStrings objects it needs.
class TestPartyStrings : public QObject
{
    Q_OBJECT

private slots:
    // Ties three lists together position by position: the declared properties, the entries() table
    // and the expected rows. Adding, removing or moving a text means changing all of them, and the
    // number 65 as well.
    void propertiesAreTheTableInOrder()
    {
        const QMetaObject &meta = PartyStrings::staticMetaObject;
        // The offset leaves out properties inherited from a base, so only those declared by
        // PartyStrings are counted.
        QCOMPARE(meta.propertyCount() - meta.propertyOffset(), int(std::size(kExpected)));
        // The literal number catches a text dropped from the sources and from this table alike,
        // which a comparison of the two sizes would let pass.
        QCOMPARE(int(std::size(kExpected)), 65);
        int count = 0;
        const PartyStrings::Entry *entries = PartyStrings::entries(&count);
        // QCOMPARE leaves the function on a mismatch, so the loop below is reached only when all
        // the lists have 65 elements and no index can run past an end.
        QCOMPARE(count, 65);
        for (int i = 0; i < 65; ++i) {
            // For C strings QCOMPARE compares the characters and not the addresses, so equal names
            // in different places of memory match.
            QCOMPARE(meta.property(meta.propertyOffset() + i).name(), kExpected[i].property);
            QCOMPARE(entries[i].property, kExpected[i].property);
            QCOMPARE(entries[i].key, kExpected[i].key);
        }
    }

    void defaults()
    {
        // Built without a configuration, so the values are the built-in texts.
        const PartyStrings strings;
        for (const Row &row : kExpected)
            QCOMPARE(textOf(strings, row.property), QString::fromUtf16(row.defaultText));
        // The typographic apostrophe is part of the wording, not an ASCII one.
        QVERIFY(strings.startPartyPrimaryMessage.contains(QChar(0x2019)));
        QVERIFY(!strings.rejoinOthersPartySecondaryMessage.contains(QChar(0x2019)));
        // These two have no built-in wording: they stay empty until a configuration supplies them.
        QCOMPARE(strings.searchLabel, QString());
        QCOMPARE(strings.youLabel, QString());
        // Exactly one line break, between the two sentences.
        QCOMPARE(strings.partyLimitExceedSecondaryError.count(QChar(u'\n')), 1);
    }

    // Each override is made from the name of its property, so all 65 differ. If two keys were
    // swapped, both of their rows would fail, which a shared override text could not show.
    void everyKeyOverridesItsOwnText()
    {
        QVariantMap data;
        for (const Row &row : kExpected)
            data.insert(QLatin1String(row.key), QStringLiteral("override of ") + QLatin1String(row.property));
        const PartyStrings strings(data);
        for (const Row &row : kExpected)
            QCOMPARE(textOf(strings, row.property),
                     QStringLiteral("override of ") + QLatin1String(row.property));
    }

    void overridesApplyByPresence()
    {
        // Three cases in one map. "menu" is present with an empty value, which must replace the
        // default "Menu". The key "Menu" differs in case and must have no effect, and an unknown
        // key is passed over without an error.
        const PartyStrings strings({{QStringLiteral("menu"), QString()},
                                    {QStringLiteral("Menu"), QStringLiteral("keys are case-sensitive")},
                                    {QStringLiteral("no_such_key"), QStringLiteral("ignored")}});
        for (const Row &row : kExpected) {
            // One row expects the empty override; the other 64 must keep their defaults, which
            // shows that neither stray key reached another text.
            const QString expected =
                qstrcmp(row.key, "menu") == 0 ? QString() : QString::fromUtf16(row.defaultText);
            QCOMPARE(textOf(strings, row.property), expected);
        }
    }

    void fillTemplate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        // Some rows take their template from the real defaults, so a change of the placeholders in
        // those texts shows up here as well.
        const PartyStrings defaults;
        QTest::newRow("join message") << defaults.joinPartyPrimaryMessage << QStringList{"Ann"}
                                      << QStringLiteral("Join Ann\u2019s Party");
        // Values are used from left to right: the first %@ takes the owner, the second the line
        // break.
        QTest::newRow("rejoin message, owner then line break")
            << defaults.rejoinOthersPartySecondaryMessage << QStringList{"Ann", "\n"}
            << QStringLiteral("Welcome back to Ann's party!\nPlease proceed below to rejoin.");
        QTest::newRow("search label")
            << defaults.searchingGifsLabel << QStringList{"cats"} << QStringLiteral("Searching GIF - cats");
        // One placeholder takes "Ann"; the line break is left over and is dropped, not appended.
        QTest::newRow("fewer placeholders leave values unused")
            << QStringLiteral("Welcome back, %@!") << QStringList{"Ann", "\n"}
            << QStringLiteral("Welcome back, Ann!");
        QTest::newRow("no placeholder")
            << QStringLiteral("Rejoin") << QStringList{"Ann"} << QStringLiteral("Rejoin");
        // One value for three placeholders: the first becomes "Ann" and the others become nothing.
        // The spaces around them stay, hence the two in a row and the one at the end.
        QTest::newRow("surplus placeholders show nothing")
            << QStringLiteral("%@ and %@ and %@") << QStringList{"Ann"} << QStringLiteral("Ann and  and ");
        // The inserted %@ must not be scanned again. If it were, it would count as a surplus
        // placeholder and the result would be "Join  now".
        QTest::newRow("values are not themselves filled")
            << QStringLiteral("Join %@ now") << QStringList{"%@"} << QStringLiteral("Join %@ now");
        // Only the pair %@ is a placeholder. A percent sign before a space or at the end of the
        // text is ordinary text, and the value goes unused.
        QTest::newRow("lone percent signs stay")
            << QStringLiteral("100% fun %") << QStringList{"x"} << QStringLiteral("100% fun %");
        QTest::newRow("empty text") << QString() << QStringList{"x"} << QString();
    }

    void fillTemplate()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        // The wp:: is needed: inside this class the plain name finds the test function itself,
        // which takes no arguments.
        QCOMPARE(wp::fillTemplate(text, values), expected);
    }
};

// No window system is needed; the tests use only strings and meta-objects.
QTEST_GUILESS_MAIN(TestPartyStrings)
#include "tst_party_strings.moc"
