import QtQuick
import WatchParty

// The one view a host places: give it the view model and handle the seven requests.
// Layers, back to front: background, main screen, join-error sheet, overlay, no-network banner.
Item {
    id: root

    property KTWatchPartyViewModel viewModel

    signal requestToGetJwtToken()
    /// `url` is the configured terms address, or undefined when there is none.
    signal pressTermsAndConditionLink(var url)
    signal requestToShareInvite(string meetingID, string meetingPIN, string userName)
    signal requiredToChangeMediaPlayerVolume(real level)
    signal requestForUserLogin()
    /// `event` is the analytics envelope as a dictionary: the event's name is `event.meta.data.eventName`.
    signal requestToSendAnalyticsEvent(var event)
    /// `request`: where the host's player should be: "action", "programmeId", "positionMs" at "atMs"
    /// (milliseconds since 1970), "isPlaying", "rate", "jump".
    signal requiredToFollowParty(var request)

    // Overlays of the root blur the main screen.
    readonly property Item wpBackdrop: mainScreen
    readonly property int currentScreen: viewModel ? viewModel.session.currentScreen : WP.PartyCurrentScreen.configLoading
    readonly property int currentOverlayScreen: viewModel ? viewModel.session.currentOverlayScreen : WP.OverlayScreen.none

    readonly property Component mainComponent: {
        switch (root.currentScreen) {
        case WP.PartyCurrentScreen.nameInput: return homeScreen
        case WP.PartyCurrentScreen.joining: return startingScreen
        case WP.PartyCurrentScreen.live: return liveScreen
        case WP.PartyCurrentScreen.error: return errorScreen
        }
        return loadingScreen
    }
    // The permission overlays belong to the home screen; errorScreen has no view of its own.
    readonly property Component overlayComponent: {
        switch (root.currentOverlayScreen) {
        case WP.OverlayScreen.nameActiveInput: return nameEditor
        case WP.OverlayScreen.chat: return chatPanel
        case WP.OverlayScreen.partyMenu: return partyMenu
        case WP.OverlayScreen.leaveConfirm: return leaveConfirm
        case WP.OverlayScreen.leavingParty: return leavingParty
        }
        return null
    }

    implicitWidth: 402
    implicitHeight: 874
    clip: true

    KTWatchPartyViewBridge {
        id: bridge
        objectName: "bridge"
        view: root
        viewModel: root.viewModel
        onJwtTokenRequested: root.requestToGetJwtToken()
        onTermsAndConditionLinkPressed: (url) => root.pressTermsAndConditionLink(url)
        onShareInviteRequested: (meetingID, meetingPIN, userName) => root.requestToShareInvite(meetingID, meetingPIN, userName)
        onMediaPlayerVolumeChangeRequired: (level) => root.requiredToChangeMediaPlayerVolume(level)
        onUserLoginRequested: root.requestForUserLogin()
        onAnalyticsEventReady: (event) => root.requestToSendAnalyticsEvent(event)
        onPlayerSyncRequested: (request) => root.requiredToFollowParty(request)
    }

    Rectangle {
        anchors.fill: parent
        color: Colors.background
    }

    Loader {
        id: mainScreen
        objectName: "mainScreen"
        anchors.fill: parent
        active: root.viewModel !== null
        sourceComponent: root.mainComponent
        // An overlay that covers the main screen also takes its keyboard focus chain; the chat leaves the
        // live screen's top bar in use.
        enabled: root.overlayComponent === null || root.currentOverlayScreen === WP.OverlayScreen.chat
    }

    Loader {
        id: joinErrorSheet
        objectName: "joinErrorSheet"
        anchors.fill: parent
        active: root.viewModel !== null && root.viewModel.session.partyJoinError !== WP.PartyJoinError.noError
        sourceComponent: LazyScreen {
            screen: "PartyJoinErrorView"
            properties: ({ viewModel: root.viewModel })
            onLoaded: item.clickCloseButton.connect(bridge.closeJoinError)
        }
    }

    Loader {
        id: overlay
        objectName: "overlay"
        anchors.fill: parent
        active: root.viewModel !== null && root.overlayComponent !== null
        sourceComponent: root.overlayComponent
    }

    Loader {
        id: noNetworkBanner
        objectName: "noNetworkBanner"
        anchors.fill: parent
        active: root.viewModel !== null && !root.viewModel.roster.isConnectedToNetwork
        sourceComponent: LazyScreen {
            screen: "NoNetworkInfoView"
            properties: ({ viewModel: root.viewModel })
        }
    }

    Component {
        id: loadingScreen
        ConfigLoadingView {
            viewModel: root.viewModel
        }
    }
    Component {
        id: homeScreen
        PartyHomeScreenView {
            viewModel: root.viewModel
            onClickTermConditionLink: bridge.pressTermsAndConditionLink()
        }
    }
    Component {
        id: startingScreen
        LazyScreen {
            screen: "PartyStartingJoiningView"
            properties: ({ viewModel: root.viewModel,
                           isStarting: root.viewModel.session.joiningCase === WP.PartyJoinCase.startParty })
        }
    }
    Component {
        id: liveScreen
        LazyScreen {
            screen: "PartyLiveView"
            properties: ({ viewModel: root.viewModel })
        }
    }
    Component {
        id: errorScreen
        Item {
            Text {
                objectName: "errorText"
                anchors.centerIn: parent
                text: "Error in Joining Party"
                color: "white"
                font: Fonts.getBoldFont(20)
            }
        }
    }
    Component {
        id: nameEditor
        LazyScreen {
            screen: "NameInputActiveView"
            properties: ({ viewModel: root.viewModel, initialName: root.viewModel.session.currentUserName })
            onLoaded: item.pressSendButton.connect(bridge.confirmName)
        }
    }
    Component {
        id: chatPanel
        // Its close action does nothing: the live screen's video segment closes the chat.
        LazyScreen {
            screen: "PartyChatView"
            properties: ({ viewModel: root.viewModel })
        }
    }
    Component {
        id: partyMenu
        LazyScreen {
            screen: "PartyMenuView"
            properties: ({ viewModel: root.viewModel })
            onLoaded: item.clickCloseButton.connect(root.viewModel.session.closePartyMenuView)
        }
    }
    Component {
        id: leaveConfirm
        LazyScreen {
            screen: "LeavePartyConfirmView"
            properties: ({ viewModel: root.viewModel })
            onLoaded: {
                item.clickConfirLeave.connect(bridge.confirmLeave)
                item.clickCancel.connect(bridge.cancelLeave)
            }
        }
    }
    Component {
        id: leavingParty
        LazyScreen {
            screen: "LeavingPartyView"
            properties: ({ viewModel: root.viewModel })
        }
    }
}
