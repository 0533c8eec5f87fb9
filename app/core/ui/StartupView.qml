import QtQuick
import Orvik

// Shown while the application state starts.
Item {
    Column {
        anchors.centerIn: parent
        spacing: 18
        ThemedText {
            anchors.horizontalCenter: parent.horizontalCenter
            role: "largeHeading"
            text: "ORVIK"
            color: Theme.primary
        }
        ThemedText {
            anchors.horizontalCenter: parent.horizontalCenter
            role: "smallBody"
            text: "Preparando sua biblioteca…"
        }
    }
}
