import QtQuick
import Orvik

// A dropdown: shows the current choice on one line; OK opens the list of choices.
AppButton {
    id: dropdown
    property string label
    property string accessibleLabel
    width: 312
    kind: "outlined"
    Accessible.name: accessibleLabel
    Accessible.description: label
    ThemedText {
        objectName: dropdown.objectName + "Label"
        anchors { left: parent.left; leftMargin: 16; right: arrow.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
        role: "largeLabel"
        elide: Text.ElideRight
        maximumLineCount: 1
        text: dropdown.label
    }
    AppIcon { id: arrow; name: "expand"; size: 16; anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter } }
}
