import QtQuick
import QtQuick.Layouts
import WatchParty

// The home screen: start, join or rejoin a party under the confirmed name. Its four variants follow
// `joiningCase`; every text is re-read from `sdkUIStrings` whenever the view model changes.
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
        home.viewModel.startParty()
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

            ColumnLayout {
                id: column
                width: scroller.width
                height: Math.max(scroller.height, implicitHeight)
                spacing: 0

                Text {
                    objectName: "primaryMessage"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: scroller.width - 32
                    Layout.topMargin: 50 + SafeArea.top
                    Layout.bottomMargin: 12
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: home.session.primaryMessage
                    color: "white"
                    font: Fonts.getBlackFont(24)
                }

                Text {
                    objectName: "secondaryMessage"
                    Layout.fillWidth: true
                    Layout.leftMargin: 45
                    Layout.rightMargin: 45
                    Layout.bottomMargin: 16
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: home.session.secondaryMessage
                    color: Colors.rgb(181, 181, 181)
                    font: Fonts.getMediumFont(14)
                }

                Item {
                    Layout.fillHeight: true
                }

                PolkaDotsBackgroundView {
                    id: card
                    objectName: "inputCard"
                    Layout.fillWidth: true
                    Layout.minimumHeight: home.width * 292 / 360
                    Layout.preferredHeight: cardColumn.implicitHeight
                    maskedCorners: RoundedCornersShape.TopLeft | RoundedCornersShape.TopRight

                    ColumnLayout {
                        id: cardColumn
                        anchors.fill: parent
                        spacing: 0

                        Text {
                            objectName: "nameHelperLabel"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.topMargin: 32
                            Layout.bottomMargin: 8
                            text: home.session.nameHelperLabelText
                            color: "white"
                            font: Fonts.getRegularFont(12)
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 0

                            SimpleTextButton {
                                objectName: "nameButton"
                                Layout.fillWidth: true
                                Layout.leftMargin: 16
                                Layout.preferredHeight: 20
                                alignment: Qt.AlignLeft
                                text: home.viewModel.currentUserName
                                textColor: "white"
                                font: Fonts.getBoldFont(14)
                                onClicked: home.viewModel.openNameEditView()
                            }
                            Item {
                                objectName: "editButton"
                                Layout.preferredWidth: 30
                                Layout.preferredHeight: 20

                                PartyImage {
                                    anchors.centerIn: parent
                                    width: 15
                                    height: 15
                                    imageName: "edit"
                                    tintColor: "white"
                                }
                                MouseArea {
                                    anchors.fill: parent
                                    onClicked: home.viewModel.openNameEditView()
                                }
                            }
                        }

                        Rectangle {
                            objectName: "nameLine"
                            Layout.fillWidth: true
                            Layout.leftMargin: 16
                            Layout.rightMargin: 16
                            Layout.topMargin: 8
                            Layout.preferredHeight: 1
                            color: "white"
                        }

                        ToolTipView {
                            objectName: "nameToolTip"
                            visible: home.isNameError
                            Layout.leftMargin: 16
                            Layout.topMargin: 4
                            message: home.viewModel.nameInputErrorMessage
                        }

                        Item {
                            Layout.fillHeight: true
                            Layout.minimumHeight: 24
                        }

                        SimpleTextButton {
                            objectName: "mainButton"
                            Layout.alignment: Qt.AlignHCenter
                            Layout.preferredWidth: 220
                            Layout.preferredHeight: 48
                            enabled: !home.isNameError
                            opacity: home.isNameError ? 0.6 : 1
                            text: home.session.startButtonText
                            textColor: "white"
                            font: Fonts.getMediumFont(16)
                            backgroundColor: Colors.themeColor
                            cornerRadius: 24
                            onClicked: home.pressStartButton()
                        }

                        ColumnLayout {
                            Layout.alignment: Qt.AlignHCenter
                            Layout.fillWidth: true
                            Layout.bottomMargin: 24 + SafeArea.bottom
                            spacing: 0

                            SimpleTextButton {
                                objectName: "startNewPartyButton"
                                visible: home.session.isRejoin
                                Layout.alignment: Qt.AlignHCenter
                                Layout.preferredWidth: 180
                                Layout.preferredHeight: 20
                                Layout.topMargin: 20
                                enabled: !home.isNameError
                                opacity: home.isNameError ? 0.6 : 1
                                text: home.viewModel.sdkUIStrings.startNewPartyLabel
                                textColor: Colors.themeColor
                                font: Fonts.getBoldFont(16)
                                onClicked: home.viewModel.resetDataAndStartNewParty()
                            }

                            SimpleTextButton {
                                objectName: "cancelButton"
                                visible: home.session.joiningCase === WP.PartyJoinCase.joinParty
                                Layout.alignment: Qt.AlignHCenter
                                Layout.preferredWidth: 150
                                Layout.preferredHeight: 20
                                Layout.topMargin: 20
                                text: home.viewModel.sdkUIStrings.cancel
                                textColor: Colors.themeColor
                                font: Fonts.getBoldFont(16)
                                onClicked: home.viewModel.resetData()
                            }

                            SimpleTextButton {
                                objectName: "termsButton"
                                visible: !home.session.isRejoin
                                Layout.fillWidth: true
                                Layout.preferredHeight: 20
                                Layout.topMargin: 20
                                text: home.viewModel.sdkUIStrings.termsConditionLabel
                                textColor: Colors.rgb(181, 181, 181)
                                font: Fonts.getMediumFont(12)
                                underlineColor: Colors.rgb(181, 181, 181)
                                onClicked: home.pressTermsLink()
                            }
                        }
                    }
                }
            }
        }
    }

    Loader {
        objectName: "permissionError"
        anchors.fill: parent
        active: home.viewModel.currentOverlayScreen === WP.OverlayScreen.micCameraError
        sourceComponent: LazyScreen {
            screen: "CameraMicPermissionErrorView"
            properties: ({ viewModel: home.viewModel })
            onLoaded: {
                item.pressCancelButton.connect(home.session.closeMicCameraError)
                item.pressSettingsButton.connect(home.viewModel.openAppSettings)
            }
        }
    }

    Loader {
        objectName: "permissionInfo"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: item && item.item ? Math.min(110, item.item.implicitHeight) : 0
        active: home.viewModel.currentOverlayScreen === WP.OverlayScreen.micCameraPermissionInfo
        sourceComponent: LazyScreen {
            screen: "CameraMicPermissionInfoView"
            properties: ({ viewModel: home.viewModel })
        }
    }
}
