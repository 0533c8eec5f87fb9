import QtQuick
import QtQuick.Controls.Basic as Controls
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
        Controls.ProgressBar {
            objectName: "importBannerBar"
            width: parent.width
            height: 4
            from: 0
            to: 1
            indeterminate: banner.fraction < 0
            value: banner.fraction < 0 ? 0 : banner.fraction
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
