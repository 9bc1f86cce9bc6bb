#include "view_extensions.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QQuickItem>
#include <QQuickWindow>

namespace wp {

void ViewExtensions::hideKeyboard()
{
    // No particular field is addressed: every window's focused item resigns.
    const auto windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *quickWindow = qobject_cast<QQuickWindow *>(window);
        if (!quickWindow)
            continue;
        QQuickItem *focused = quickWindow->activeFocusItem();
        if (focused && focused != quickWindow->contentItem())
            focused->setFocus(false);
    }
    QGuiApplication::inputMethod()->hide();
}

} // namespace wp
