#include "session/party_keyboard.h"

#include "meeting/party_configuration.h"
#include "platform/keyboard.h"
#include "platform/main_thread.h"

#include <QRectF>

namespace wp {

PartyKeyboard::PartyKeyboard(QObject *parent) : ObservableObject(parent)
{
    m_observer = NotificationCenter::defaultCenter().addObserver(
        kKeyboardWillChangeFrameNotification, this, [this](const Notification &n) { handleKeyboardFrame(n); });
}

PartyKeyboard::~PartyKeyboard()
{
    NotificationCenter::defaultCenter().removeObserver(m_observer);
}

void PartyKeyboard::handleKeyboardFrame(const Notification &notification)
{
    const QVariant frame = notification.userInfo.toMap().value(kKeyboardFrameEndKey);
    if (frame.typeId() != QMetaType::QRectF && frame.typeId() != QMetaType::QRect)
        return;
    const double height = m_screenHeight - frame.toRectF().top();
    if (height > PartyConfiguration::kHiddenKeyboardHeight) {
        setKeyboardHeight(height);
    } else {
        dispatchToMain(this, [this] { setKeyboardHeight(0); });
    }
}

} // namespace wp
