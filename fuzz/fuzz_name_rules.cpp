// Display names typed or pasted by the user, and names that arrive from peers.
#include "fuzz_support.h"
#include "session/name_rules.h"

using namespace wp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const QString name = (data[0] & 1) ? fuzz::utf16Text(bytes) : fuzz::text(bytes);
    const int limit = data[0] >> 2;

    const QString trimmed = trimWhiteSpace(name);
    fuzz::check(trimWhiteSpace(trimmed) == trimmed, "trimming twice changes nothing");
    fuzz::check(name.contains(trimmed), "trimmed text is part of the name");

    const QString limited = limitGraphemes(name, limit);
    fuzz::check(name.startsWith(limited), "the limited name is a prefix");
    // Qt finds cluster boundaries with some look-ahead (a text may cluster differently once cut), so
    // the count of the cut text is not always the limit; it must never be more.
    fuzz::check(graphemeCount(limited) <= limit, "limit in user-perceived characters");
    fuzz::check(limited == name || graphemeCount(name) > limit, "short names stay whole");

    const NameRule rule = checkDisplayName(name);
    fuzz::check(nameRuleErrorCode(rule, data[0] & 2).isEmpty() == (rule == NameRule::none), "error code for every broken rule");
    if (rule == NameRule::none) {
        fuzz::check(!trimmed.isEmpty(), "an accepted name is not blank");
        fuzz::check(graphemeCount(trimmed) <= kMaxNameCharacters, "an accepted name is not too long");
        fuzz::check(!containsSpecialCharacter(trimmed), "an accepted name has no special character");
    }
    return 0;
}
