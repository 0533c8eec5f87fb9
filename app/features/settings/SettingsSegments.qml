import QtQuick
import Orvik

// A segmented selector: the current value shows selected; choosing another calls
// `chosen` with its value.
Row {
    id: segments
    property var options: []   // [{ label, value }]
    property var current
    signal chosen(var value)
    spacing: 6
    Repeater {
        model: segments.options
        AppButton {
            required property var modelData
            objectName: segments.objectName + "-" + modelData.value
            kind: modelData.value === segments.current ? "filled" : "outlined"
            text: modelData.label
            Accessible.checked: modelData.value === segments.current
            onClicked: segments.chosen(modelData.value)
        }
    }
}
