#include "name_rules.h"

#include "session/party_strings.h"

#include <QTextBoundaryFinder>

namespace wp
{
namespace
{

// Unicode White_Space, spelled out so the set does not drift with the Unicode tables of the
// Qt build. U+2028 and U+2029 (line and paragraph separators) belong to it. All are in the BMP,
// so a lone surrogate from a bad paste is never taken for white space.
bool isWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x0085 || u == 0x00A0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000;
}

bool isSpecialCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x21 && u <= 0x2F) || (u >= 0x3A && u <= 0x40) || (u >= 0x5B && u <= 0x60) ||
           (u >= 0x7B && u <= 0x7E);
}

} // namespace

QString trimWhiteSpace(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

int graphemeCount(const QString &text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString limitGraphemes(const QString &text, int limit)
{
    if (limit <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype position = 0;
    for (int taken = 0; taken < limit; ++taken) {
        position = finder.toNextBoundary();
        if (position == -1)
            return text;
    }
    return text.left(position);
}

bool containsSpecialCharacter(const QString &text)
{
    for (const QChar c : text) {
        if (isSpecialCharacter(c))
            return true;
    }
    return false;
}

NameRule checkDisplayName(const QString &name)
{
    const QString trimmed = trimWhiteSpace(name);
    const int characters = graphemeCount(trimmed);
    if (characters < 1)
        return NameRule::required;
    // Special characters come before the length rules: "A." reports the full stop, not the length.
    if (containsSpecialCharacter(trimmed))
        return NameRule::specialCharacter;
    if (characters < 2)
        return NameRule::minTwoCharacters;
    // Only the plain space counts; tabs and other white space inside the name do not.
    if (trimmed.count(QChar(u' ')) >= 3)
        return NameRule::maxTwoSpaces;
    if (characters > kMaxNameCharacters)
        return NameRule::tooLong;
    return NameRule::none;
}

QString nameRuleErrorCode(NameRule rule, bool isCreatingParty)
{
    QString suffix;
    switch (rule) {
    case NameRule::none:
        return {};
    case NameRule::required:
        suffix = QStringLiteral("ErrorName");
        break;
    case NameRule::specialCharacter:
        suffix = QStringLiteral("ErrorSpecialCharacter");
        break;
    case NameRule::minTwoCharacters:
        suffix = QStringLiteral("ErrorMinChar");
        break;
    case NameRule::maxTwoSpaces:
        suffix = QStringLiteral("ErrorSpace");
        break;
    case NameRule::tooLong:
        suffix = QStringLiteral("ErrorLongName");
        break;
    }
    return (isCreatingParty ? QStringLiteral("startParty") : QStringLiteral("joinParty")) + suffix;
}

QString nameRuleMessage(NameRule rule, const PartyStrings &strings)
{
    switch (rule) {
    case NameRule::none:
        return {};
    case NameRule::required:
        return strings.nameFieldRequiredError;
    case NameRule::specialCharacter:
        return strings.nameFieldSpecialCharError;
    case NameRule::minTwoCharacters:
        return strings.nameFieldMinTwoCharError;
    case NameRule::maxTwoSpaces:
        return strings.nameFieldMaxTwoSpacesError;
    case NameRule::tooLong:
        return strings.nameFieldCharLimitError;
    }
    return {};
}

} // namespace wp
