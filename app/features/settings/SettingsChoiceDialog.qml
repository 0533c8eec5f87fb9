import QtQuick
import Orvik

// The open list of a dropdown: one button per choice, the current one focused;
// the answer is the chosen value, nothing when closed otherwise.
AppDialog {
    id: dialog
    objectName: "settingsChoiceDialog"
    property var choices   // [{ label, value }]
    property string current
    property var answer
    panelWidth: 420

    Column {
        width: parent.width
        spacing: 8
        Repeater {
            model: dialog.choices
            AppButton {
                required property var modelData
                objectName: "choice-" + modelData.value
                width: parent.width
                kind: modelData.value === dialog.current ? "filled" : "outlined"
                iconName: modelData.value === dialog.current ? "check" : ""
                text: modelData.label
                focus: modelData.value === dialog.current
                onClicked: {
                    dialog.answer = modelData.value
                    dialog.close(modelData.value)
                }
            }
        }
    }
}
