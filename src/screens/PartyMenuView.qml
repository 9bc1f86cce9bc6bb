pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// The party menu: the media-player and party volumes, the participant count and the invitation button.
// Its close button (or Escape) closes it.
Rectangle {
    id: menu
    objectName: "PartyMenuView"

    required property KTWatchPartyViewModel viewModel

    signal clickCloseButton()

    color: Colors.background

    Keys.onEscapePressed: menu.clickCloseButton()
    Component.onCompleted: menu.forceActiveFocus()

    MouseArea {
        anchors.fill: parent
    }

    RoundedCornersShape {
        anchors.fill: parent
        color: Colors.surface
        radius: 26
        corners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight
    }

    Flickable {
        id: scroll
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight, height)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: scroll.width
            topPadding: 15 + SafeArea.top
            bottomPadding: 25 + SafeArea.bottom
            spacing: 8

            Item {
                width: parent.width
                height: 35

                Text {
                    objectName: "title"
                    x: 25
                    height: parent.height
                    verticalAlignment: Text.AlignVCenter
                    text: menu.viewModel.configuration.sdkUIStrings.menuLabel
                    color: "white"
                    font: Fonts.getBoldFont(18)
                }
                IconButton {
                    objectName: "closeButton"
                    anchors.right: parent.right
                    anchors.rightMargin: 10
                    width: 35
                    height: 35
                    iconSize: 15
                    imageName: "system_xmark"
                    accessibleName: "Close menu"
                    onClicked: menu.clickCloseButton()
                }
            }

            Text {
                objectName: "settingsTitle"
                x: 25
                width: parent.width - 50
                topPadding: 7
                text: menu.viewModel.configuration.menuSettingsTitle
                font: Fonts.getBoldFont(14)
                color: Colors.menuLabel
            }

            Text {
                objectName: "mediaVolumeLabel"
                x: 25
                width: parent.width - 50
                topPadding: 2
                text: menu.viewModel.configuration.sdkUIStrings.mediaVolumeLabel
                color: "white"
                font: Fonts.getMediumFont(14)
            }
            CustomSliderView {
                objectName: "mediaVolumeSlider"
                x: 25
                width: parent.width - 50
                level: menu.viewModel.media.currentMediaPlayerVolume
                Accessible.name: menu.viewModel.configuration.sdkUIStrings.mediaVolumeLabel
                onLevelReported: (level) => menu.viewModel.media.changeMediaPlayerVolume(level)
            }

            Text {
                objectName: "partyVolumeLabel"
                x: 25
                width: parent.width - 50
                topPadding: 2
                text: menu.viewModel.configuration.sdkUIStrings.partyVolumeLabel
                color: "white"
                font: Fonts.getMediumFont(14)
            }
            CustomSliderView {
                objectName: "partyVolumeSlider"
                x: 25
                width: parent.width - 50
                level: menu.viewModel.media.currentPartyVolume
                Accessible.name: menu.viewModel.configuration.sdkUIStrings.partyVolumeLabel
                onLevelReported: (level) => menu.viewModel.media.changePartyVolume(level)
            }

            Item {
                width: parent.width
                height: participantsTitle.implicitHeight + 7

                Text {
                    id: participantsTitle
                    objectName: "participantsTitle"
                    x: 25
                    anchors.bottom: parent.bottom
                    text: menu.viewModel.configuration.sdkUIStrings.participantsLabel
                    color: Colors.menuLabel
                    font: Fonts.getBoldFont(14)
                }
                Text {
                    objectName: "participantCount"
                    anchors.right: parent.right
                    anchors.rightMargin: 25
                    anchors.bottom: parent.bottom
                    text: menu.viewModel.session.participantCountText
                    color: Colors.menuLabel
                    font: Fonts.getBoldFont(14)
                }
            }

            Text {
                objectName: "participantInfo"
                x: 25
                width: parent.width - 50
                topPadding: 2
                wrapMode: Text.WordWrap
                text: menu.viewModel.session.participantInfoMessage
                color: Colors.menuLabel
                font: Fonts.getRegularFont(14)
            }

            Item { width: 1; height: 7 }
            SimpleTextButton {
                objectName: "addParticipantsButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 220
                height: 48
                text: menu.viewModel.configuration.sdkUIStrings.addParticipantsLabel
                textColor: "white"
                font: Fonts.getBoldFont(16)
                backgroundColor: Colors.themeColor
                cornerRadius: 24
                // A full party takes nobody more.
                enabled: !menu.viewModel.session.isPartyFull
                opacity: enabled ? 1 : 0.6
                onClicked: menu.viewModel.session.sendShareInvitationNotification(WP.OverlayScreen.partyMenu)
            }
        }
    }
}
