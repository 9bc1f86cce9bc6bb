#include "text_utilities.h"

#include <QChar>

#include <array>

namespace wp {

QString initials(const QString &text)
{
    QString first;
    QString second;
    bool searchingSecond = false; // true once the first letter is known

    const QList<uint> scalars = text.toUcs4();
    qsizetype i = 0;
    const qsizetype n = scalars.size();
    while (i < n) {
        // One piece: the run of scalars up to the next white space or line break.
        while (i < n && QChar::isSpace(char32_t(scalars[i])))
            ++i;
        const qsizetype begin = i;
        while (i < n && !QChar::isSpace(char32_t(scalars[i])))
            ++i;
        const bool pieceStartedWithoutFirst = !searchingSecond;
        for (qsizetype k = begin; k < i; ++k) {
            const char32_t c = char32_t(scalars[k]);
            if (!QChar::isLetterOrNumber(c))
                continue;
            if (!searchingSecond) {
                first = QString::fromUcs4(&c, 1);
                searchingSecond = true;
                continue;
            }
            second = QString::fromUcs4(&c, 1);
            if (!pieceStartedWithoutFirst)
                return (first + second).toUpper(); // a later word decides the second letter for good
            break; // provisional second letter from the first word
        }
    }
    if (!searchingSecond)
        return QStringLiteral("DP");
    return (first + second).toUpper();
}

QString firstName(const QString &text)
{
    return text.trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
}

SRGBColor initialsBackgroundColor(const QString &text)
{
    static constexpr std::array<SRGBColor, 6> palette{{
        {0.785, 0.023, 0.3058, 1},  // A G M S Y
        {0.36078, 0, 0.3686, 1},    // B H N T Z
        {0.69, 0.345, 0.196, 1},    // C I O U
        {0.1686, 0.2352, 0.0862, 1}, // D J P V
        {0.5372, 0.3254, 0.4156, 1}, // E K Q W
        {0.047, 0.2392, 0.2509, 1},  // F L R X
    }};
    const QString letters = initials(text);
    const QString head = letters.isEmpty() ? QStringLiteral("U") : letters.left(1).toUpper();
    if (head.size() == 1 && head[0] >= QLatin1Char('A') && head[0] <= QLatin1Char('Z'))
        return palette[std::size_t(head[0].unicode() - u'A') % palette.size()];
    return palette[0];
}

} // namespace wp
