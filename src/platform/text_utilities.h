#pragma once

#include <QColor>
#include <QString>

namespace wp {

/// An sRGB colour that keeps its components exactly as chosen (QColor rounds them to 16 bits).
struct SRGBColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    QColor toColor() const { return QColor::fromRgbF(float(red), float(green), float(blue), float(opacity)); }
    bool operator==(const SRGBColor &) const = default;
};

/// Two letters for an avatar: the first letter or digit of the name, then the first of the next
/// word (or the second of the first word when the name has one word); "DP" when there is none.
QString initials(const QString &text);

/// The first word of the trimmed text (split at spaces only).
QString firstName(const QString &text);

/// The avatar colour picked by the first letter of `initials(text)`; letters outside A-Z get the first colour.
SRGBColor initialsBackgroundColor(const QString &text);

} // namespace wp
