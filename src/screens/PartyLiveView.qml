// Not bound: Qt 6.4 refuses to load a bound inline component through a Loader in a view that is itself
// built by a Loader or a Repeater ("outside its creation context").
import QtQuick
import WatchParty

// The live party. Layers, back to front: the top bar, the scrolling invitation card and video grid, and
// the bottom bar; the speaking-on-mute banner; the reactions picker over a dimmed layer.
Item {
    id: live
    objectName: "PartyLiveView"

    required property KTWatchPartyViewModel viewModel

    Item {
        id: content
        anchors.fill: parent
        // While the reactions picker is open only its dimmed layer and its reactions answer.
        enabled: !live.viewModel.media.isReactionsClicked

        PartyTopBarView {
            id: topBar
            y: SafeArea.top
            width: parent.width
            height: 52
            viewModel: live.viewModel
        }

        Flickable {
            id: scroll
            objectName: "tilesScroll"
            anchors.top: topBar.bottom
            anchors.bottom: tabBar.top
            width: parent.width
            contentWidth: width
            contentHeight: column.height
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Column {
                id: column
                width: scroll.width

                ShareInviteView {
                    visible: live.viewModel.roster.participants.count === 1
                    width: parent.width
                    height: visible ? implicitHeight : 0
                    viewModel: live.viewModel
                    onPressShareInvite: live.viewModel.session.sendShareInvitationNotification(WP.OverlayScreen.none)
                }
                MultiUsersView {
                    width: parent.width
                    height: implicitHeight
                    viewModel: live.viewModel
                }
            }
        }

        PartyTabBarView {
            id: tabBar
            anchors.bottom: parent.bottom
            width: parent.width
            height: 74 + SafeArea.bottom
            viewModel: live.viewModel
        }
    }

    Loader {
        objectName: "speakingOnMuteBanner"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 180
        active: live.viewModel.roster.isUserSpeakingOnMute
        sourceComponent: SpeakingOnMuteInfoView {
            viewModel: live.viewModel
            onPressCloseButton: live.viewModel.roster.closeSpeakingOnMuteHint()
        }
    }

    Loader {
        objectName: "reactionsPicker"
        anchors.fill: parent
        active: live.viewModel.media.isReactionsClicked
        sourceComponent: FocusScope {
            id: picker
            Keys.onEscapePressed: live.viewModel.media.closeReactions()
            Component.onCompleted: picker.forceActiveFocus()

            Rectangle {
                objectName: "dimmedLayer"
                anchors.fill: parent
                color: Colors.textFieldPlaceHolderColor
                opacity: 0.1
            }
            MouseArea {
                objectName: "dimmedLayerArea"
                anchors.fill: parent
                onClicked: live.viewModel.media.closeReactions()
            }
            Item {
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 84 + SafeArea.bottom
                width: reactions.width
                height: reactions.height

                // Taps between the reactions belong to the picker, not to the dimmed layer.
                MouseArea {
                    anchors.fill: parent
                }
                ReactionsListView {
                    id: reactions
                    viewModel: live.viewModel
                }
            }
        }
    }
}
