import QtQuick
import Orvik

// A focusable button for remote and mouse alike: OK on key-down through the key
// boundary (activate), click or tap with the mouse.
Rectangle {
    id: button
    property string text
    property string iconName
    // "filled", "outlined", "text" or "icon".
    property string kind: "filled"
    property string tooltip
    property color accent: Theme.primary
    signal clicked()

    function activate() {
        if (enabled)
            clicked()
    }

    activeFocusOnTab: true
    implicitHeight: Theme.buttonMinSize
    implicitWidth: Math.max(Theme.buttonMinSize, row.implicitWidth + (kind === "icon" ? 0 : 32))
    radius: kind === "icon" ? height / 2 : Theme.buttonRadius
    opacity: enabled ? 1 : 0.45
    color: kind === "filled" ? accent : (activeFocus ? Theme.focusTint : "transparent")
    border.width: activeFocus ? Theme.focusRingWidth * 2 : (kind === "outlined" ? 1 : 0)
    border.color: activeFocus ? Theme.focusRing : Theme.outline
    Accessible.role: Accessible.Button
    Accessible.name: text.length > 0 ? text : tooltip
    Accessible.onPressAction: activate()

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        AppIcon {
            visible: button.iconName.length > 0
            name: button.iconName
            size: 18
            color: button.kind === "filled" ? Theme.textOnPrimary : Theme.surfaceText
        }
        ThemedText {
            visible: button.text.length > 0
            role: "largeLabel"
            text: button.text
            color: button.kind === "filled" ? Theme.textOnPrimary : Theme.surfaceText
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            button.forceActiveFocus(Qt.MouseFocusReason)
            button.activate()
        }
    }
}
