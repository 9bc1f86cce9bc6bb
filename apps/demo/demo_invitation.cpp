#include "demo_invitation.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

const QString kScheme = QStringLiteral("watchparty");
const QString kHost = QStringLiteral("join");
constexpr qsizetype kMaxPartyLength = 64;
constexpr qsizetype kMaxPinLength = 16;
constexpr qsizetype kMaxNameLength = 100;

// Keeps separators inside a value from splitting the query: "A&B" becomes "A%26B".
QString encoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QString DemoInvitation::link() const
{
    // The values are substituted in one call, so a percent sequence in one is not taken for a
    // place marker.
    return QStringLiteral("%1://%2?party=%3&pin=%4&from=%5")
        .arg(kScheme, kHost, encoded(party), encoded(pin), encoded(from));
}

std::optional<DemoInvitation> DemoInvitation::fromLink(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != kScheme || url.host() != kHost || !url.path().isEmpty()
        || !url.userInfo().isEmpty() || url.port() != -1 || url.hasFragment())
        return std::nullopt;
    const QUrlQuery query(url);
    // A key given twice counts as missing, so an ambiguous party or PIN rejects the link.
    const auto single = [&query](const QString &key) -> std::optional<QString> {
        const QStringList values = query.allQueryItemValues(key, QUrl::FullyDecoded);
        if (values.size() != 1)
            return std::nullopt;
        return values.first();
    };
    const auto party = single(QStringLiteral("party"));
    const auto pin = single(QStringLiteral("pin"));
    // The sender's name is optional and merely shortened, never a reason to reject.
    const QString from = single(QStringLiteral("from")).value_or(QString()).trimmed().left(kMaxNameLength);
    if (!party || !pin || party->isEmpty() || party->size() > kMaxPartyLength || pin->isEmpty()
        || pin->size() > kMaxPinLength
        || !std::all_of(pin->begin(), pin->end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); })
        || std::any_of(party->begin(), party->end(), [](QChar c) { return !c.isPrint() || c.isSpace(); }))
        return std::nullopt;
    return DemoInvitation{*party, *pin, from};
}
