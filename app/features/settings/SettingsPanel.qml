import QtQuick
import Orvik

// One card of the settings page: a round badge with its icon, its title and
// subtitle, then its rows.
Rectangle {
    id: panel
    property string iconName
    property string title
    property string subtitle
    default property alias rows: body.data

    implicitHeight: column.implicitHeight + 40
    radius: 18
    color: Qt.rgba(0x0E / 255, 0x20 / 255, 0x18 / 255, 0.92)
    border.color: Theme.outline

    Column {
        id: column
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 20 }
        spacing: 14
        Row {
            spacing: 14
            Rectangle {
                width: 44; height: 44; radius: 22
                color: Theme.focusTint
                AppIcon { anchors.centerIn: parent; name: panel.iconName; color: Theme.primary }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                ThemedText { role: "largeTitle"; text: panel.title }
                ThemedText { objectName: panel.objectName + "Subtitle"; role: "smallBody"; text: panel.subtitle }
            }
        }
        Column {
            id: body
            width: parent.width
            spacing: 12
        }
    }
}
