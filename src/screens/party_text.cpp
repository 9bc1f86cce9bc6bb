#include "party_text.h"

#include "session/name_rules.h"
#include "session/party_strings.h"
#include "session/party_texts.h"

namespace wp {

QString PartyText::fill(const QString &text, const QStringList &values) const
{
    return fillTemplate(text, values);
}

QString PartyText::firstName(const QString &fullName) const
{
    return ownerFirstName(fullName);
}

int PartyText::length(const QString &text) const
{
    return graphemeCount(text);
}

QString PartyText::limit(const QString &text, int limit) const
{
    return limitGraphemes(text, limit);
}

} // namespace wp
