import QtQuick
import Orvik

// A focusable button for remote and mouse alike: OK on key-down through the key
// boundary (activate), click or tap with the mouse.
Rectangle {
    id: button
    property string text
    property string iconName
    // "filled", "tonal" (a soft fill of the accent), "outlined", "text" or "icon".
    property string kind: "filled"
    property string tooltip
    property color accent: Theme.primary
    property real focusBorderWidth: Theme.focusRingWidth * 2
    // A button given a fixed width cuts a text that does not fit with an ellipsis.
    property bool elideText: false
    // The texts it shows in turn (a state, a percentage): it is as wide as the widest
    // of them, so nothing beside it moves when its text changes.
    property var widthTexts: []
    // It deletes, clears or cancels what the user has done: a focus handed on when
    // another control goes away never lands here (FocusNavigator::nearestTo).
    property bool destructive: false
    // Its work is running: it shows the spinner in place of its icon and OK does
    // nothing until the work ends, while it keeps the focus (a disabled button would
    // hand the focus on, and the next OK to whatever took it).
    property bool busy: false
    readonly property color contentColor: kind === "filled" ? Theme.textOnPrimary : Theme.surfaceText
    signal clicked()

    function activate() {
        if (enabled && !busy)
            clicked()
    }

    activeFocusOnTab: true
    implicitHeight: Theme.buttonMinSize
    // From the label's own width, not the row's: a label cut to the button's width
    // would otherwise narrow the button it is cut to.
    implicitWidth: Math.max(Theme.buttonMinSize, (kind === "icon" ? 0 : 32)
                            + (mark.visible ? mark.width : 0) + (mark.visible && label.visible ? row.spacing : 0)
                            + (label.visible ? Math.max(label.implicitWidth, widestText) : 0))
    readonly property real widestText: {
        let widest = 0
        for (const each of widthTexts)
            widest = Math.max(widest, Math.ceil(metrics.advanceWidth(each)))
        return widest
    }
    radius: kind === "icon" ? height / 2 : Theme.buttonRadius
    opacity: enabled ? 1 : 0.45
    color: kind === "filled" ? accent
         : kind === "tonal" ? Qt.rgba(accent.r, accent.g, accent.b, activeFocus ? 0.42 : 0.28)
         : (activeFocus ? Theme.focusTint : "transparent")
    border.width: activeFocus ? focusBorderWidth : (kind === "outlined" ? 1 : 0)
    border.color: activeFocus ? Theme.focusRing : Theme.outline
    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : tooltip
    Accessible.onPressAction: activate()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Item {
            id: mark
            visible: button.iconName.length > 0 || button.busy
            width: 18
            height: 18
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                id: icon
                visible: !button.busy
                name: button.iconName
                size: 18
                color: button.contentColor
            }
            AppSpinner {
                objectName: button.objectName.length > 0 ? button.objectName + "Spinner" : ""
                anchors.fill: parent
                visible: button.busy
                running: visible
            }
        }
        ThemedText {
            id: label
            objectName: "buttonText"
            visible: button.text.length > 0
            width: button.elideText
                   ? Math.min(implicitWidth, button.width - 32 - (mark.visible ? mark.width + row.spacing : 0))
                   : implicitWidth
            maximumLineCount: 1
            role: "largeLabel"
            text: button.text
            color: button.contentColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    FontMetrics { id: metrics; font: label.font }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            button.forceActiveFocus(Qt.MouseFocusReason)
            button.activate()
        }
    }
}
