pragma Singleton
import QtQuick

// Insets that full-screen views keep clear of a device's notch and home indicator.
// A desktop window has none, so they start at 0; a host on a device with insets sets them.
QtObject {
    property real top: 0
    property real leading: 0
    property real bottom: 0
    property real trailing: 0
}
