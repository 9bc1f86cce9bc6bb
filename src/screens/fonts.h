#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace wp {

/// The module's font faces: one family ("Arvenza") that the host application provides.
/// The module registers no font files; without the family the platform's default face is used,
/// at the same size and weight, so text still renders.
class Fonts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString blackFont READ blackFont CONSTANT)
    Q_PROPERTY(QString boldFont READ boldFont CONSTANT)
    Q_PROPERTY(QString semiBoldFont READ semiBoldFont CONSTANT)
    Q_PROPERTY(QString mediumFont READ mediumFont CONSTANT)
    Q_PROPERTY(QString regularFont READ regularFont CONSTANT)

public:
    using QObject::QObject;

    static QString family() { return QStringLiteral("Arvenza"); }
    static QString blackFont() { return QStringLiteral("Arvenza-Black"); }
    static QString boldFont() { return QStringLiteral("Arvenza-Bold"); }
    static QString semiBoldFont() { return mediumFont(); }
    static QString mediumFont() { return QStringLiteral("Arvenza-Medium"); }
    static QString regularFont() { return QStringLiteral("Arvenza"); }

    Q_INVOKABLE QFont getBlackFont(qreal size) const { return face(blackFont(), size); }
    Q_INVOKABLE QFont getBoldFont(qreal size) const { return face(boldFont(), size); }
    Q_INVOKABLE QFont getSemiBoldFont(qreal size) const { return face(semiBoldFont(), size); }
    Q_INVOKABLE QFont getMediumFont(qreal size) const { return face(mediumFont(), size); }
    Q_INVOKABLE QFont getRegularFont(qreal size) const { return face(regularFont(), size); }

    /// Whether the host has installed the family.
    Q_INVOKABLE static bool isFamilyInstalled();

    /// The face named `faceName` ("Arvenza-Bold", ...) at `size` points (one point per logical pixel).
    /// Unknown face names give the regular face.
    static QFont face(const QString &faceName, qreal size);
};

} // namespace wp
