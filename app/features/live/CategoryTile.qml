import QtQuick
import Orvik

// One rail tile, built for a remote: OK selects on release (only after its own key
// down), Right leaves the rail.
Rectangle {
    id: tile
    required property int index
    required property string label
    required property string icon
    required property bool selected
    required property bool autofocus
    required property int count
    signal tapped()
    signal moveRight()

    function activate() { tapped() }

    activeFocusOnTab: true
    implicitHeight: Math.max(48, content.implicitHeight + 20)
    height: implicitHeight
    radius: 10
    color: selected ? Theme.primaryTintStrong : (activeFocus ? Theme.focusTint : "transparent")
    border.width: activeFocus ? Theme.focusRingWidth * 2 : 0
    border.color: Theme.focusRing
    Behavior on color { ColorAnimation { duration: Theme.duration(120) } }
    Accessible.role: Accessible.Button
    Accessible.name: label

    onActiveFocusChanged: if (activeFocus && ListView.view) ListView.view.positionViewAtIndex(index, ListView.Center)

    RemotePress { target: tile; onShortPressed: tile.tapped() }
    DirectionKeys { target: tile; right: true; onPressed: tile.moveRight() }

    Row {
        id: content
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 12; rightMargin: 12 }
        spacing: 10
        AppIcon {
            name: tile.icon
            size: 16
            color: tile.selected ? Theme.liveColor : Theme.muted
            anchors.verticalCenter: parent.verticalCenter
        }
        ThemedText {
            id: labelText
            objectName: "tileLabel"
            width: content.width - 26 - (countText.visible ? countText.width + 10 : 0)
            role: "body"
            font.weight: tile.selected ? Font.Bold : Font.Normal
            elide: Text.ElideNone
            text: TextFit.wordLines(tile.label, font, width, 2)
            anchors.verticalCenter: parent.verticalCenter
        }
        ThemedText {
            id: countText
            objectName: "tileCount"
            visible: tile.count > 0
            role: "smallBody"
            text: String(tile.count)
            anchors.verticalCenter: parent.verticalCenter
        }
    }
    FocusTip { owner: tile; placement: "beside"; cut: TextFit.wasCut(tile.label, labelText.text); fullText: tile.label }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            tile.forceActiveFocus(Qt.MouseFocusReason)
            tile.tapped()
        }
    }
}
