import QtQuick
import Orvik

// A thin progress bar and the progress's one-line message.
Rectangle {
    id: banner
    property string message
    // -1 while the size is unknown.
    property real fraction: -1
    property string percent
    height: column.implicitHeight + 16
    color: Theme.noticeBackground
    Accessible.role: Accessible.ProgressBar
    Accessible.name: message
    Accessible.description: percent

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; margins: 12 }
        spacing: 6
        AppProgressBar {
            objectName: "importBannerBar"
            width: parent.width
            height: 4
            fraction: banner.fraction
        }
        ThemedText {
            objectName: "importBannerMessage"
            width: parent.width
            role: "smallBody"
            text: banner.message
            maximumLineCount: 1
        }
    }
}
