#include "text_format.h"

#include "session/name_rules.h"
#include "session/party_strings.h"
#include "session/screen_texts.h"

namespace wp {

QString TextFormat::fill(const QString &text, const QStringList &values) const
{
    return fillTemplate(text, values);
}

QString TextFormat::firstName(const QString &fullName) const
{
    return ownerFirstName(fullName);
}

int TextFormat::length(const QString &text) const
{
    return graphemeCount(text);
}

QString TextFormat::limit(const QString &text, int limit) const
{
    return limitGraphemes(text, limit);
}

} // namespace wp
