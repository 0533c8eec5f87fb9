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
    spacing: 4

    ThemedText { role: "largeLabel"; text: field.label; color: Theme.muted }
    Controls.TextField {
        id: input
        objectName: field.objectName + "Input"
        width: field.width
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
