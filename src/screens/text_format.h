#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace wp {

/// Text helpers the screens call: template filling, the owner's first name, character counts.
class TextFormat : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Each "%@" of `text` takes the next value, left to right.
    Q_INVOKABLE QString fill(const QString &text, const QStringList &values) const;
    /// The first word of `fullName` (split at spaces, empty pieces skipped); empty when there is none.
    Q_INVOKABLE QString firstName(const QString &fullName) const;
    /// Number of user-perceived characters.
    Q_INVOKABLE int length(const QString &text) const;
    /// The first `limit` user-perceived characters of `text`.
    Q_INVOKABLE QString limit(const QString &text, int limit) const;
};

} // namespace wp
