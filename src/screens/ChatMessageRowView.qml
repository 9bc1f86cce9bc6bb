pragma ComponentBehavior: Bound
import QtQuick
import WatchParty

// One entry of the chat list: a joined/left line, a text bubble, or a GIF bubble with its caption.
// Bubbles sit at the left for others' messages and at the right for the user's own, the avatar
// always on the outer side. The texts come from the model.
Item {
    id: row

    required property int kind
    required property bool isIncomingMessage
    required property string formattedMessage
    required property string messageText
    required property string initials
    required property string fileID
    required property string imageUrl
    required property real gifWidth
    required property real gifHeight
    required property string systemDisplayName
    required property string systemSecondaryText

    readonly property bool isSystem: row.kind === ChatMessageModel.Kind.system
    readonly property bool isGif: row.kind === ChatMessageModel.Kind.gif
    // Space left for a bubble beside the avatar.
    readonly property real bubbleMaxWidth: Math.max(0, row.width - 2 * 24 - 25 - 8)

    implicitHeight: 5 + (row.isSystem ? systemLine.implicitHeight : bubbleRow.implicitHeight)

    Accessible.role: Accessible.StaticText
    Accessible.name: row.isSystem ? systemLine.text : row.formattedMessage

    Row {
        id: systemLine
        objectName: "systemLine"
        readonly property string text: systemName.text + " " + systemSecondary.text
        visible: row.isSystem
        y: 5
        anchors.horizontalCenter: row.horizontalCenter
        spacing: 0

        Text {
            id: systemName
            width: Math.min(implicitWidth, Math.max(0, row.width - 48 - systemSecondary.implicitWidth - space.width))
            elide: Text.ElideRight
            text: row.systemDisplayName
            color: "white"
            font: Fonts.getSemiBoldFont(12)
        }
        Text {
            id: space
            text: " "
            font: Fonts.getRegularFont(12)
        }
        Text {
            id: systemSecondary
            objectName: "systemSecondaryText"
            text: row.systemSecondaryText
            color: Qt.rgba(0.631, 0.631, 0.631, 1)
            font: Fonts.getRegularFont(12)
        }
    }

    Row {
        id: bubbleRow
        objectName: "bubbleRow"
        visible: !row.isSystem
        y: 5
        anchors.left: row.isIncomingMessage ? row.left : undefined
        anchors.right: row.isIncomingMessage ? undefined : row.right
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8
        layoutDirection: row.isIncomingMessage ? Qt.LeftToRight : Qt.RightToLeft

        Rectangle {
            id: avatar
            objectName: "avatar"
            width: 25
            height: 25
            radius: 12.5
            color: Colors.rgb(251, 229, 244)

            Text {
                objectName: "initials"
                anchors.centerIn: parent
                text: row.initials
                color: Colors.background
                font: Fonts.getMediumFont(10)
            }
        }

        Rectangle {
            id: bubble
            objectName: "bubble"
            width: row.isGif ? gifColumn.width : Math.min(bubbleText.implicitWidth, row.bubbleMaxWidth - 20) + 20
            height: row.isGif ? gifColumn.height : bubbleText.height + 12
            radius: 6
            color: row.isIncomingMessage ? Colors.surface : Colors.raisedSurface

            Text {
                id: bubbleText
                objectName: "bubbleText"
                visible: !row.isGif
                x: 10
                y: 6
                width: Math.min(implicitWidth, row.bubbleMaxWidth - 20)
                wrapMode: Text.Wrap
                text: row.formattedMessage
                color: "white"
                font: Fonts.getMediumFont(12)
            }

            Column {
                id: gifColumn
                visible: row.isGif
                // The GIF keeps its shape, narrowed to the space there is.
                readonly property real scale: Math.min(1, Math.max(0, row.bubbleMaxWidth - 20) / Math.max(1, row.gifWidth))

                Text {
                    objectName: "caption"
                    visible: row.isGif && row.messageText.length > 0
                    leftPadding: 10
                    rightPadding: 10
                    topPadding: 6
                    width: Math.min(implicitWidth, row.bubbleMaxWidth)
                    wrapMode: Text.Wrap
                    text: row.formattedMessage
                    color: "white"
                    font: Fonts.getMediumFont(12)
                }
                Item {
                    width: gifImage.width + 20
                    height: gifImage.height + 6

                    LazyReleaseableAnimatedImageView {
                        id: gifImage
                        objectName: "gifImage"
                        x: 10
                        y: 6
                        width: row.gifWidth * gifColumn.scale
                        height: row.gifHeight * gifColumn.scale
                        // Text rows keep no GIF of their own.
                        visible: row.isGif
                        fileID: row.fileID
                        urlString: row.imageUrl
                        cornerRadius: 5
                    }
                }
            }
        }
    }
}
