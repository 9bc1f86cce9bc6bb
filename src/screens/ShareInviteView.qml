pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The invitation card shown while the user is alone in the party.
PolkaDotsBackgroundView {
    id: card
    objectName: "ShareInviteView"

    required property KTWatchPartyViewModel viewModel

    signal pressShareInvite()

    maskedCorners: RoundedCornersShape.BottomLeft | RoundedCornersShape.BottomRight
    implicitHeight: column.implicitHeight

    Column {
        id: column
        width: parent.width

        Item { width: 1; height: 10 }
        Text {
            objectName: "header"
            anchors.horizontalCenter: parent.horizontalCenter
            text: card.viewModel.configuration.sdkUIStrings.shareInviteHeaderLabel
            color: "white"
            font: Fonts.getBlackFont(24)
        }
        Item { width: 1; height: 8 }
        Text {
            objectName: "secondary"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, 320)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: card.viewModel.configuration.sdkUIStrings.shareInviteSecondaryLabel
            color: Colors.textSecondary
            font: Fonts.getMediumFont(14)
        }
        Item { width: 1; height: 16 }
        TextImageButton {
            objectName: "shareInviteButton"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 220
            height: 48
            text: card.viewModel.configuration.sdkUIStrings.shareInviteButtonLabel
            textColor: "white"
            font: Fonts.getBoldFont(16)
            imageName: "kt_wp_share"
            iconTintColor: "white"
            cornerRadius: 24
            backgroundColor: Colors.themeColor
            onClicked: card.pressShareInvite()
        }
        Item { width: 1; height: 20 }
    }
}
