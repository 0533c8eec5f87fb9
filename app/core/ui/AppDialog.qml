import QtQuick
import Orvik

// A modal dialog over the current route, inside the same key boundary as every page.
// Its content goes into the panel; a tap outside closes it when allowed.
Route {
    id: dialog
    property string title
    property bool dismissOnTapOutside: true
    property real panelWidth: 520
    default property alias content: body.data
    readonly property alias panel: panel

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.55)
        MouseArea {
            anchors.fill: parent
            onClicked: if (dialog.dismissOnTapOutside) dialog.close(undefined)
        }
    }
    Rectangle {
        id: panel
        anchors.centerIn: parent
        width: Math.min(dialog.panelWidth + 48, dialog.width - 32)
        height: Math.min(column.implicitHeight + 48, dialog.height - 32)
        radius: Theme.dialogRadius
        color: Theme.surface
        border.color: Theme.outline
        border.width: 1
        MouseArea { anchors.fill: parent }
        Column {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16
            // A long title takes more lines: it says what is being chosen or confirmed.
            ThemedText {
                objectName: "dialogTitle"
                visible: dialog.title.length > 0
                width: parent.width
                role: "smallHeading"
                wrapMode: Text.Wrap
                text: dialog.title
            }
            Item {
                id: body
                width: parent.width
                implicitHeight: childrenRect.height
                height: implicitHeight
            }
        }
    }
}
