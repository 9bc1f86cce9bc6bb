#pragma once

#include <QString>

namespace wp
{

class PartyStrings;

/// The display-name rules, in the order they are checked; `none` means the name is accepted.
enum class NameRule { none, required, specialCharacter, minTwoCharacters, maxTwoSpaces, tooLong };

/// Longest accepted name, in user-perceived characters; also the name field's typing limit.
inline constexpr int kMaxNameCharacters = 25;

/// `text` without leading and trailing white space (Unicode White_Space, line and paragraph
/// separators included); inner white space stays.
QString trimWhiteSpace(const QString &text);

/// Number of user-perceived characters (extended grapheme clusters) in `text`.
int graphemeCount(const QString &text);

/// The first `limit` user-perceived characters of `text` (all of it when it is shorter).
/// The name field calls this on every edit so pasted text is cut at the limit.
QString limitGraphemes(const QString &text, int limit);

/// True when `text` holds one of the 32 printable ASCII punctuation characters.
bool containsSpecialCharacter(const QString &text);

/// The first rule that `name` breaks, checked on its trimmed form.
NameRule checkDisplayName(const QString &name);

/// "startParty" or "joinParty" followed by the rule's suffix ("ErrorName", "ErrorMinChar", ...);
/// empty for `NameRule::none`.
QString nameRuleErrorCode(NameRule rule, bool isCreatingParty);

/// The message shown under the name field for `rule`, from the current texts.
QString nameRuleMessage(NameRule rule, const PartyStrings &strings);

} // namespace wp
