import QtQuick
import Orvik

// A small rounded label of a download card: what the copy carries ("Dual áudio",
// "Legenda externa offline", "Legendas").
Rectangle {
    id: badge
    property string icon
    property string label

    implicitWidth: row.implicitWidth + 12
    implicitHeight: row.implicitHeight + 6
    radius: height / 2
    color: Theme.backgroundBase
    border.color: Theme.outline

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4
        AppIcon { name: badge.icon; size: 12; color: Theme.accentMint; anchors.verticalCenter: parent.verticalCenter }
        ThemedText {
            objectName: "downloadBadgeLabel"
            role: "largeLabel"
            pixelSize: 9
            color: Theme.accentMint
            text: badge.label
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
