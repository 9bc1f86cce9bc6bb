#include "party_strings.h"

#include <QStringList>

namespace wp {
namespace {

constexpr PartyStrings::Entry kEntries[] = {
    {"startPartyPrimaryMessage", "start_party_primary_message", "Let\u2019s start the party"},
    {"joinPartyPrimaryMessage", "join_party_primary_message", "Join %@\u2019s Party"},
    {"rejoinSelfPartyPrimaryMessage", "rejoin_self_party_primary_message", "Rejoin your party"},
    {"rejoinOthersPartyPrimaryMessage", "rejoin_others_party_primary_message", "Rejoin the party"},
    {"startJoinPartySecondaryMessage", "start_join_party_secondary_message", "Now video call, chat and watch TOURNEXA with your friends and family from anywhere!"},
    {"rejoinSelfPartySecondaryMessage", "rejoin_self_party_secondary_message", "Hey, welcome back! Proceed to rejoin"},
    {"rejoinOthersPartySecondaryMessage", "rejoin_others_party_secondary_message", "Welcome back to %@'s party!%@Please proceed below to rejoin."},
    {"confirmInputNameLabel", "confirm_input_name", "Confirm Your Name:"},
    {"enterYourNameLabel", "enter_your_name", "Enter your name"},
    {"startNewPartyLabel", "start_new_party", "Start a new party"},
    {"termsConditionLabel", "terms_conditions", "Terms & Conditions"},
    {"confirmNameLabel", "confirm_name", "Confirm Your Name"},
    {"yourNameLabel", "your_name", "Your Name"},
    {"startPartyButtonLabel", "start_party_button", "Start the Party"},
    {"joinPartyButtonLabel", "join_party_button", "Join the Party"},
    {"rejoinPartyButtonLabel", "rejoin_party_button", "Rejoin the Party"},
    {"nameFieldRequiredError", "name_field_required_error", "This field is required"},
    {"nameFieldSpecialCharError", "name_field_special_character_error", "Special Characters are not allowed"},
    {"nameFieldMinTwoCharError", "name_field_min_two_char_error", "Minimum 2 characters are required"},
    {"nameFieldMaxTwoSpacesError", "name_field_max_two_spaces_error", "Maximum 2 spaces are allowed"},
    {"nameFieldCharLimitError", "name_field_max_char_error", "Please enter no more than 25 characters"},
    {"someThingWentWrongError", "some_thing_went_wrong", "Oops! Something went wrong"},
    {"pleaseTryAgainError", "error_please_try_again", "An error occured. Please try again."},
    {"partyLinkExpiredError", "link_expired_error", "Oops! This link has expired"},
    {"partyLinkExpiredSecondaryError", "link_expired_secondary_error", "No worries you can start a new party and invite your friends"},
    {"partyFullError", "party_full_error", "Hey, this party is full"},
    {"partyFullSecondaryError", "party_full_secondary_error", "No worries you can start a new party and invite your friends"},
    {"startingPartyLabel", "starting_party", "Starting the party..."},
    {"joiningPartyLabel", "joining_party", "Joining the party..."},
    {"leavePartyPrimaryMessage", "leaving_party_primary_message", "Leaving so soon?"},
    {"leavePartySecondaryMessage", "leaving_party_secondary_message", "Your friends will miss you in the party"},
    {"leavePartyButtonLabel", "leave_party", "Leave Party"},
    {"menuLabel", "menu", "Menu"},
    {"settingsLabel", "settings", "Settings"},
    {"mediaVolumeLabel", "media_volume", "Media Volume"},
    {"partyVolumeLabel", "party_volume", "Party Volume"},
    {"participantsLabel", "participants", "PARTICIPANTS"},
    {"addParticipantsLabel", "add_participants", "Add Participants"},
    {"addParticipantsMessage", "menu_add_participants_message", "More the merrier. Add more friends to join the party."},
    {"partyFullMessage", "menu_add_participants_full_error", "Your party is full. You cannot add more participants."},
    {"gifsLabel", "gifs", "GIFs"},
    {"searchGifsLabel", "search_gifs", "Search GIFs"},
    {"searchingGifsLabel", "searching_gifs", "Searching GIF - %@"},
    {"searchLabel", "search", ""},
    {"cancel", "cancel", "Cancel"},
    {"youLabel", "you", ""},
    {"chatLabel", "chat", "Chat"},
    {"messageLabel", "message", "Message"},
    {"shareInviteHeaderLabel", "share_invite_header_label", "Party started!"},
    {"shareInviteSecondaryLabel", "share_invite_secondary_label", "It\u2019s a bit lonely here.\nInvite your friends to join the party."},
    {"shareInviteButtonLabel", "share_invite", "Share Invite"},
    {"youJoinPartyLabel", "you_join_party_message", "have joined the party"},
    {"userJoinPartyLabel", "user_has_joined_party", "has joined the party"},
    {"youLeftPartyLabel", "you_left_party_message", "have left the party"},
    {"userLeftPartyLabel", "user_has_left_party", "has left the party"},
    {"micCameraPermissionHeaderLabel", "mic_camera_permission_header", "Permission mandatory"},
    {"micCameraPermissionMessageLabel", "mic_camera_permission_secondary_message", "Microphone and camera access is mandatory to start/ enter the party"},
    {"micCameraPermissionErrorLabel", "mic_camera_permission_error_message", "To initiate Watch Party, Flickora needs access to your phone\u2019s camera and microphone. Tap Settings and turn on camera and microphone."},
    {"partyLimitExceedPrimaryError", "party_limit_exceed_primary_error", "Oops!"},
    {"partyLimitExceedSecondaryError", "party_limit_exceed_secondary_error", "Seems like all parties are full\nPlease try again after some time"},
    {"speakingOnMutePrimaryLabel", "speaking_on_mute_primary_message", "Your microphone is muted"},
    {"speakingOnMuteSecondaryLabel", "speaking_on_mute_secondary_message", "Please unmute before speaking"},
    {"noInternetPrimaryLabel", "no_internet_primary_message", "Unable to connect to the server."},
    {"noInternetSecondaryLabel", "no_internet_secondary_message", "Please check your internet connection."},
    {"leavingPartyLabel", "leaving_party_message", "Leaving Party..."},
};

} // namespace

const PartyStrings::Entry *PartyStrings::entries(int *count)
{
    if (count)
        *count = int(std::size(kEntries));
    return kEntries;
}

PartyStrings::PartyStrings(const QVariantMap &data)
{
    QString *fields[] = {
        &startPartyPrimaryMessage, &joinPartyPrimaryMessage, &rejoinSelfPartyPrimaryMessage, &rejoinOthersPartyPrimaryMessage, &startJoinPartySecondaryMessage, &rejoinSelfPartySecondaryMessage, &rejoinOthersPartySecondaryMessage, &confirmInputNameLabel, &enterYourNameLabel, &startNewPartyLabel, &termsConditionLabel, &confirmNameLabel, &yourNameLabel, &startPartyButtonLabel, &joinPartyButtonLabel, &rejoinPartyButtonLabel, &nameFieldRequiredError, &nameFieldSpecialCharError, &nameFieldMinTwoCharError, &nameFieldMaxTwoSpacesError, &nameFieldCharLimitError, &someThingWentWrongError, &pleaseTryAgainError, &partyLinkExpiredError, &partyLinkExpiredSecondaryError, &partyFullError, &partyFullSecondaryError, &startingPartyLabel, &joiningPartyLabel, &leavePartyPrimaryMessage, &leavePartySecondaryMessage, &leavePartyButtonLabel, &menuLabel, &settingsLabel, &mediaVolumeLabel, &partyVolumeLabel, &participantsLabel, &addParticipantsLabel, &addParticipantsMessage, &partyFullMessage, &gifsLabel, &searchGifsLabel, &searchingGifsLabel, &searchLabel, &cancel, &youLabel, &chatLabel, &messageLabel, &shareInviteHeaderLabel, &shareInviteSecondaryLabel, &shareInviteButtonLabel, &youJoinPartyLabel, &userJoinPartyLabel, &youLeftPartyLabel, &userLeftPartyLabel, &micCameraPermissionHeaderLabel, &micCameraPermissionMessageLabel, &micCameraPermissionErrorLabel, &partyLimitExceedPrimaryError, &partyLimitExceedSecondaryError, &speakingOnMutePrimaryLabel, &speakingOnMuteSecondaryLabel, &noInternetPrimaryLabel, &noInternetSecondaryLabel, &leavingPartyLabel,
    };
    static_assert(std::size(kEntries) == 65);
    for (size_t i = 0; i < std::size(kEntries); ++i) {
        const auto it = data.constFind(QLatin1String(kEntries[i].key));
        *fields[i] = it != data.constEnd() ? it->toString() : QString::fromUtf8(kEntries[i].defaultText);
    }
}

QString fillTemplate(const QString &text, const QStringList &values)
{
    QString out;
    out.reserve(text.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u'@') {
            if (next < values.size())
                out += values[next];
            ++next;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace wp
