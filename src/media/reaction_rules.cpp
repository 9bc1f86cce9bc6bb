#include "reaction_rules.h"

#include "platform/log.h"

namespace wp {

QList<int> reactionPickerNumbers(int reactionsCount)
{
    QList<int> numbers;
    for (int number = 1; number <= reactionsCount; ++number)
        numbers.append(number);
    return numbers;
}

QUrl reactionAnimationUrl(const QString &baseUrl, const QString &type)
{
    // Unreserved characters (letters, digits, "-._~") pass as they are; everything else, "/", "?",
    // "#" and "%" included, is escaped so the text stays inside one segment.
    const QString segment =
        QStringLiteral("Reaction") + QString::fromLatin1(QUrl::toPercentEncoding(type)) + QStringLiteral(".json");
    const QUrl url(baseUrl + segment, QUrl::StrictMode);
    const QString baseScheme = QUrl(baseUrl).scheme().toLower();
    const QString scheme = url.scheme().toLower();
    const bool allowedScheme = !scheme.isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
                                                     || scheme == baseScheme);
    if (!url.isValid() || !allowedScheme) {
        logLine(QStringLiteral("Reactions"),
                QStringLiteral("Animation address not loaded: ") + QString::fromLatin1(url.toEncoded()));
        return {};
    }
    return url;
}

QUrl reactionAnimationUrl(const QString &baseUrl, int number)
{
    return reactionAnimationUrl(baseUrl, QString::number(number));
}

} // namespace wp
