import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// A labelled text field with its error line under it.
Column {
    id: field
    property string label
    property string hint
    property string error
    property alias text: input.text
    property alias input: input
    property bool secret: false
    property bool urlKeyboard: false
    // A password field's own show/hide button at its end.
    property bool revealable: false
    property bool revealed: false
    signal revealToggled()
    spacing: 4

    ThemedText { role: "largeLabel"; text: field.label; color: Theme.muted }
    // The remote's Down from this field, where the layout alone would lead
    // elsewhere.
    property Item navigateDown: null
    Row {
        spacing: 8
        Controls.TextField {
            id: input
            objectName: field.objectName + "Input"
            property Item navigateDown: field.navigateDown
            width: field.width - (field.revealable ? revealButton.width + 8 : 0)
            placeholderText: field.hint
            placeholderTextColor: Theme.muted
            color: Theme.surfaceText
            font.pixelSize: Theme.size(14)
            echoMode: field.secret ? TextInput.Password : TextInput.Normal
            inputMethodHints: field.urlKeyboard ? Qt.ImhUrlCharactersOnly : Qt.ImhNone
            enabled: field.enabled
            background: Rectangle {
                radius: 10
                color: Theme.surface
                border.color: input.activeFocus ? Theme.focusRing : (field.error.length > 0 ? Theme.error : Theme.outline)
                border.width: input.activeFocus ? Theme.focusRingWidth : 1
            }
        }
        AppButton {
            id: revealButton
            objectName: field.objectName + "Toggle"
            visible: field.revealable
            kind: "icon"
            // No taller than the field, so Up and Down from below and above reach
            // the field itself first.
            width: field.revealable ? 40 : 0
            height: input.height
            anchors.verticalCenter: input.verticalCenter
            iconName: field.revealed ? "eyeOff" : "eye"
            tooltip: field.revealed ? "Ocultar senha" : "Mostrar senha"
            enabled: field.enabled
            onClicked: field.revealToggled()
        }
    }
    ThemedText {
        objectName: field.objectName + "Error"
        visible: field.error.length > 0
        width: field.width
        role: "smallBody"
        color: Theme.error
        text: field.error
        wrapMode: Text.Wrap
    }
}
