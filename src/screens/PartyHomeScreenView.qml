import QtQuick
import WatchParty

// The home screen: start, join or rejoin a party under the confirmed name. Its four variants follow
// `joiningCase`; every text is re-read from the configuration's `sdkUIStrings` whenever they change.
Item {
    id: home
    objectName: "PartyHomeScreenView"

    required property KTWatchPartyViewModel viewModel

    signal clickTermConditionLink()

    // The permission overlays blur the screen's own content.
    readonly property Item wpBackdrop: content

    readonly property PartySession session: viewModel.session
    readonly property bool isNameError: session.isErrorInCurrentUserName

    function pressStartButton() {
        home.viewModel.session.startParty()
    }

    function pressTermsLink() {
        home.session.pressTermsConditionLink()
        home.clickTermConditionLink()
    }

    Item {
        id: content
        anchors.fill: parent

        // Header artwork, darkened and faded into the background towards the bottom.
        Item {
            id: header
            objectName: "header"
            width: home.width
            height: home.width * 228 / 402
            clip: true

            PartyImage {
                anchors.fill: parent
                imageName: "kt_home_back"
                fillMode: PartyImage.PreserveAspectCrop
            }
            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(0, 0, 0, 0.2)
            }
            LinearGradientFill {
                anchors.fill: parent
                // The axis of the artwork's fade towards the background, in unit coordinates.
                startPoint: Qt.point(0.5875, 0.2275)
                endPoint: Qt.point(0.5025, 0.6225)
                startPosition: 0.24
                startColor: Qt.rgba(0, 0, 0, 0)
                endPosition: 0.85
                endColor: Qt.rgba(0, 0, 0, 1)
            }
        }

        Flickable {
            id: scroller
            anchors.fill: parent
            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            // Placed by bindings, not layouts: the first screen then needs no layout library, and a
            // place is known as soon as what it depends on changes. The messages stand at the top,
            // the card at the bottom; the content scrolls once both do not fit.
            Item {
                id: column
                width: scroller.width
                height: Math.max(scroller.height, messages.height + card.height)

                Item {
                    id: messages
                    width: parent.width
                    height: secondaryMessage.y + secondaryMessage.height + 16

                    Text {
                        id: primaryMessage
                        objectName: "primaryMessage"
                        x: Math.round((messages.width - width) / 2)
                        y: 50 + SafeArea.top
                        width: Math.ceil(Math.min(implicitWidth, scroller.width - 32))
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: home.session.primaryMessage
                        color: "white"
                        font: Fonts.getBlackFont(24)
                    }
                    Text {
                        id: secondaryMessage
                        objectName: "secondaryMessage"
                        x: 45
                        y: primaryMessage.y + primaryMessage.height + 12
                        width: messages.width - 90
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WordWrap
                        text: home.session.secondaryMessage
                        color: Colors.textSecondary
                        font: Fonts.getMediumFont(14)
                    }
                }

                PolkaDotsBackgroundView {
                    id: card
                    objectName: "inputCard"
                    // Places in whole pixels, as a layout snaps them.
                    y: column.height - Math.ceil(height)
                    width: column.width
                    // The space between the name and the main button grows; it is at least 24.
                    height: Math.max(home.width * 292 / 360, nameGroup.height + 24 + actions.height)
                    maskedCorners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight

                    Item {
                        id: nameGroup
                        width: card.width
                        height: nameLine.y + nameLine.height + (nameToolTip.visible ? 4 + nameToolTip.height : 0)

                        Text {
                            id: nameHelperLabel
                            objectName: "nameHelperLabel"
                            x: 16
                            y: 32
                            width: card.width - 16
                            text: home.session.nameHelperLabelText
                            color: "white"
                            font: Fonts.getRegularFont(12)
                        }
                        Item {
                            id: nameRow
                            y: nameHelperLabel.y + nameHelperLabel.height + 8
                            width: card.width
                            height: 20

                            SimpleTextButton {
                                objectName: "nameButton"
                                x: 16
                                width: parent.width - 16 - 30
                                height: 20
                                alignment: Text.AlignLeft
                                text: home.viewModel.session.currentUserName
                                textColor: "white"
                                font: Fonts.getBoldFont(14)
                                onClicked: home.viewModel.session.openNameEditView()
                            }
                            Item {
                                objectName: "editButton"
                                x: parent.width - 30
                                width: 30
                                height: 20

                                PartyImage {
                                    anchors.centerIn: parent
                                    width: 15
                                    height: 15
                                    imageName: "edit"
                                    tintColor: "white"
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: home.viewModel.session.openNameEditView()
                                }
                            }
                        }
                        Rectangle {
                            id: nameLine
                            objectName: "nameLine"
                            x: 16
                            y: nameRow.y + nameRow.height + 8
                            width: card.width - 32
                            height: 1
                            color: "white"
                        }
                        // Built only while the name is wrong: the first picture never shows it.
                        Loader {
                            id: nameToolTip
                            objectName: "nameToolTip"
                            active: home.isNameError
                            visible: active
                            x: 16
                            y: nameLine.y + nameLine.height + 4
                            sourceComponent: ToolTipView {
                                message: home.viewModel.session.nameInputErrorMessage
                            }
                        }
                    }

                    Item {
                        id: actions
                        // Each link below the main button takes 20 above it and its own 20 when shown.
                        readonly property real afterStartNew: mainButton.height + (startNewPartyButton.visible ? 40 : 0)
                        readonly property real afterCancel: afterStartNew + (cancelButton.visible ? 40 : 0)
                        y: Math.round(card.height - height)
                        width: card.width
                        height: afterCancel + (termsButton.visible ? 40 : 0) + 24 + SafeArea.bottom

                        SimpleTextButton {
                            id: mainButton
                            objectName: "mainButton"
                            x: (actions.width - width) / 2
                            width: 220
                            height: 48
                            enabled: !home.isNameError
                            opacity: home.isNameError ? 0.6 : 1
                            text: home.session.startButtonText
                            textColor: "white"
                            font: Fonts.getMediumFont(16)
                            backgroundColor: Colors.themeColor
                            cornerRadius: 24
                            onClicked: home.pressStartButton()
                        }
                        SimpleTextButton {
                            id: startNewPartyButton
                            objectName: "startNewPartyButton"
                            visible: home.session.isRejoin
                            x: (actions.width - width) / 2
                            y: mainButton.height + 20
                            width: 180
                            height: 20
                            enabled: !home.isNameError
                            opacity: home.isNameError ? 0.6 : 1
                            text: home.viewModel.configuration.sdkUIStrings.startNewPartyLabel
                            textColor: Colors.themeColor
                            font: Fonts.getBoldFont(16)
                            onClicked: home.viewModel.session.resetDataAndStartNewParty()
                        }
                        SimpleTextButton {
                            id: cancelButton
                            objectName: "cancelButton"
                            visible: home.session.joiningCase === WP.PartyJoinCase.joinParty
                            x: (actions.width - width) / 2
                            y: actions.afterStartNew + 20
                            width: 150
                            height: 20
                            text: home.viewModel.configuration.sdkUIStrings.cancel
                            textColor: Colors.themeColor
                            font: Fonts.getBoldFont(16)
                            onClicked: home.viewModel.session.resetData()
                        }
                        SimpleTextButton {
                            id: termsButton
                            objectName: "termsButton"
                            visible: !home.session.isRejoin
                            y: actions.afterCancel + 20
                            width: actions.width
                            height: 20
                            text: home.viewModel.configuration.sdkUIStrings.termsConditionLabel
                            textColor: Colors.textSecondary
                            font: Fonts.getMediumFont(12)
                            underlineColor: Colors.textSecondary
                            onClicked: home.pressTermsLink()
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "permissionError"
        anchors.fill: parent
        active: home.viewModel.session.currentOverlayScreen === WP.OverlayScreen.micCameraError
        sourceComponent: LazyScreen {
            screen: "CameraMicPermissionErrorView"
            properties: ({ viewModel: home.viewModel })
            onLoaded: {
                item.pressCancelButton.connect(home.session.closeMicCameraError)
                item.pressSettingsButton.connect(home.viewModel.session.openAppSettings)
            }
        }
    }

    Loader {
        objectName: "permissionInfo"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item && item.item ? Math.min(110, item.item.implicitHeight) : 0
        active: home.viewModel.session.currentOverlayScreen === WP.OverlayScreen.micCameraPermissionInfo
        sourceComponent: LazyScreen {
            screen: "CameraMicPermissionInfoView"
            properties: ({ viewModel: home.viewModel })
        }
    }
}
