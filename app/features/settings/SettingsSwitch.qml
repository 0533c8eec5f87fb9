import QtQuick
import Orvik

// A labelled switch row; OK or a click flips it and reports the new state.
Rectangle {
    id: toggle
    property string title
    property string description
    property bool checked
    // On, the next OK switches it off: a focus handed on when another control goes
    // away never lands here (FocusNavigator::nearestTo).
    readonly property bool destructive: checked
    signal toggled(bool on)

    function activate() {
        if (enabled)
            toggled(!checked)
    }

    width: parent ? parent.width : 400
    implicitHeight: Math.max(56, texts.implicitHeight + 16)
    radius: 12
    activeFocusOnTab: true
    opacity: enabled ? 1 : 0.45
    color: activeFocus ? Theme.focusTint : "transparent"
    border.width: activeFocus ? Theme.focusRingWidth * 2 : 0
    border.color: Theme.focusRing
    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.checked: checked
    Accessible.onPressAction: activate()

    Column {
        id: texts
        anchors { left: parent.left; leftMargin: 12; right: track.left; rightMargin: 16; verticalCenter: parent.verticalCenter }
        spacing: 2
        ThemedText { width: parent.width; role: "mediumTitle"; text: toggle.title }
        ThemedText {
            objectName: toggle.objectName + "Line"
            width: parent.width
            role: "smallBody"
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: toggle.description
            visible: text.length > 0
        }
    }
    Rectangle {
        id: track
        anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
        width: 46; height: 26; radius: 13
        color: toggle.checked ? Theme.primary : Theme.outline
        Rectangle {
            width: 20; height: 20; radius: 10
            y: 3
            x: toggle.checked ? parent.width - width - 3 : 3
            color: toggle.checked ? Theme.textOnPrimary : Theme.muted
            Behavior on x { NumberAnimation { duration: Theme.duration(120) } }
        }
    }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            toggle.forceActiveFocus(Qt.MouseFocusReason)
            toggle.activate()
        }
    }
}
