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
    // As wide as the dropdowns, so every control of a card lines up in one column.
    width: 312
    // One stop for Up and Down, entered at the selected segment.
    readonly property bool focusGroup: true
    readonly property Item focusTarget: {
        for (let i = 0; i < buttons.count; ++i) {
            const button = buttons.itemAt(i)
            if (button && button.modelData.value === current)
                return button
        }
        return buttons.count > 0 ? buttons.itemAt(0) : null
    }

    // Gives the focus to the selected segment (the first when none is).
    function focusCurrent() {
        for (let i = 0; i < buttons.count; ++i) {
            const button = buttons.itemAt(i)
            if (button && button.modelData.value === current) {
                button.forceActiveFocus()
                return
            }
        }
        if (buttons.count > 0)
            buttons.itemAt(0).forceActiveFocus()
    }

    Repeater {
        id: buttons
        model: segments.options
        AppButton {
            required property var modelData
            objectName: segments.objectName + "-" + modelData.value
            width: (segments.width - segments.spacing * (segments.options.length - 1)) / segments.options.length
            kind: modelData.value === segments.current ? "filled" : "outlined"
            text: modelData.label
            Accessible.checked: modelData.value === segments.current
            onClicked: segments.chosen(modelData.value)
        }
    }
}
