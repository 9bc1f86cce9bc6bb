#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace wp {

/// Behaviour every screen may call.
class ViewExtensions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    /// Dismisses the on-screen keyboard: whichever item holds the keyboard focus gives it up.
    Q_INVOKABLE static void hideKeyboard();
};

} // namespace wp
