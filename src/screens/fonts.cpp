#include "fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <optional>

namespace wp {

namespace {
struct FaceStyle {
    const char *suffix;
    const char *styleName;
    QFont::Weight weight;
};

// Face names are "<family>-<style>"; the bare family name is the regular face.
constexpr FaceStyle kStyles[] = {
    {"-Black", "Black", QFont::Black},
    {"-Bold", "Bold", QFont::Bold},
    {"-Medium", "Medium", QFont::Medium},
};
} // namespace

bool Fonts::isFamilyInstalled()
{
    // Looked up once, and again only when the application's fonts change (a host may add the
    // family at run time): every text of every screen asks.
    static std::optional<bool> installed;
    static const bool watching = [] {
        if (!qGuiApp)
            return false;
        QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] { installed.reset(); });
        return true;
    }();
    if (!watching)
        return QFontDatabase::hasFamily(family());
    if (!installed)
        installed = QFontDatabase::hasFamily(family());
    return *installed;
}

QFont Fonts::face(const QString &faceName, qreal size)
{
    QString styleName = QStringLiteral("Regular");
    QFont::Weight weight = QFont::Normal;
    for (const FaceStyle &style : kStyles) {
        if (faceName == family() + QLatin1String(style.suffix)) {
            styleName = QLatin1String(style.styleName);
            weight = style.weight;
        }
    }

    QFont font;
    if (isFamilyInstalled()) {
        font.setFamilies({family()});
        font.setStyleName(styleName);
    } else {
        // The default face keeps the weight, so the hierarchy of the texts survives.
        font = QGuiApplication::font();
    }
    font.setWeight(weight);
    font.setPixelSize(qMax(1, qRound(size)));
    return font;
}

} // namespace wp
