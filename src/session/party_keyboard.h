#pragma once

#include "platform/notification_center.h"
#include "platform/observable_object.h"

namespace wp {

/// The on-screen keyboard over the root view: follows the keyboard notification the platform layer posts
/// and says how much of the view the keyboard covers, so that the screens lift their input above it.
class PartyKeyboard : public ObservableObject
{
    Q_OBJECT
    /// Height of the on-screen keyboard over the root view; 0 while it is hidden.
    Q_PROPERTY(double keyboardHeight READ keyboardHeight NOTIFY keyboardHeightChanged)

public:
    /// Follows the keyboard notification, from any sender, for as long as this object lives.
    explicit PartyKeyboard(QObject *parent = nullptr);
    ~PartyKeyboard() override;

    /// Height of the on-screen keyboard over the root view; 0 while it is hidden.
    double keyboardHeight() const { return m_keyboardHeight; }
    /// Stores a new height: objectWillChange() before the store, keyboardHeightChanged() after it, also
    /// for an equal value.
    void setKeyboardHeight(double value) { assignObservable(m_keyboardHeight, value, &PartyKeyboard::keyboardHeightChanged); }

    /// Height of the root view, from whose bottom the keyboard's top edge is measured.
    double screenHeight() const { return m_screenHeight; }
    /// Stores the root view's height; the next keyboard frame is measured against it.
    void setScreenHeight(double value) { m_screenHeight = value; }

signals:
    /// Emitted after keyboardHeight is assigned, also to an equal value.
    void keyboardHeightChanged();

private:
    /// A keyboard covering more than the hidden threshold counts at once; a lower one counts as hidden,
    /// stored on the next turn of the event loop. Frames of another type are ignored.
    void handleKeyboardFrame(const Notification &notification);

    double m_keyboardHeight{0};
    double m_screenHeight{0};
    NotificationObserver m_observer;
};

} // namespace wp
