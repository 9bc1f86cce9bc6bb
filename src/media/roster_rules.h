#pragma once

#include "meeting/cv_meeting.h"

#include <QList>
#include <QString>

#include <optional>

namespace wp {

/// Identifier of the first participant, in list order, that the meeting marks as loudest;
/// empty when nobody is.
QString loudestParticipantId(const QList<CVMeetingUserRef> &participants);

/// Whether a local volume sample can matter to the speaking-on-mute hint: the switch is on and the
/// sample is louder than background noise.
bool isSpeechSample(bool switchOn, int volume);

/// What one local volume sample does to the speaking-on-mute hint: the value to assign, or nothing
/// when the hint stays as it is (switch off, a quiet sample, or the hint already matching the microphone).
std::optional<bool> speakingOnMuteAfterSample(bool switchOn, int volume, bool micMuted, bool hintShown);

/// What a connection report does to the network flag: the value to assign, or nothing.
std::optional<bool> networkStateAfterReport(bool switchOn, bool connected, bool currentlyConnected);

/// The name under a participant's tile: "You" for the local user, otherwise the first word of the
/// display name split at single spaces (empty for an empty name or one that starts with a space).
QString tileNameLabel(const QString &displayName, bool isLocal);

} // namespace wp
