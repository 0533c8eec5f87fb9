import QtQuick
import Orvik

// One slanted home tile: focusable and pressable; focus and the mouse both set the
// highlight.
Item {
    id: tile
    property string title
    property string subtitle
    property string iconName
    property color tileColor: Theme.primary
    property bool highlighted: false
    // False while the pointer rests where it was when the menu appeared: a tile
    // that comes up under a still pointer is not the user pointing at it.
    property bool pointerLive: true
    signal chosen()
    signal pointerSeen(point scenePoint)

    function activate() { chosen() }

    activeFocusOnTab: true
    onActiveFocusChanged: highlighted = activeFocus
    scale: highlighted ? Theme.highlightScale(1.025) : 1.0
    Behavior on scale { NumberAnimation { duration: Theme.duration(150); easing.type: Easing.OutCubic } }
    Accessible.role: Accessible.Button
    Accessible.name: "Abrir " + title
    Accessible.onPressAction: activate()

    SlantedCardPainter {
        id: ground
        anchors.fill: parent
        color: tile.tileColor
        highlighted: tile.highlighted
        slant: 22
    }
    Column {
        anchors.fill: parent
        anchors.leftMargin: 26
        anchors.rightMargin: 30
        anchors.topMargin: 18
        anchors.bottomMargin: 18
        spacing: 0
        Rectangle {
            width: 46
            height: 46
            radius: 23
            color: Qt.rgba(tile.tileColor.r, tile.tileColor.g, tile.tileColor.b, 0.22)
            border.color: tile.tileColor
            AppIcon {
                anchors.centerIn: parent
                name: tile.iconName
                color: tile.tileColor
                size: 22
            }
        }
        Item { width: 1; height: parent.height - 46 - titleText.height - subtitleText.height }
        ThemedText {
            id: titleText
            objectName: "tileTitle"
            width: parent.width
            role: "largeTitle"
            text: tile.title
            wrapMode: Text.NoWrap
            elide: Text.ElideNone
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 10
        }
        ThemedText {
            id: subtitleText
            objectName: "tileSubtitle"
            width: parent.width
            role: "smallBody"
            text: tile.subtitle
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
    }
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        function pointed() {
            tile.pointerSeen(mapToItem(null, mouseX, mouseY))
            if (tile.pointerLive && containsMouse && !pointedAt) {
                pointedAt = true
                tile.highlighted = true
            }
        }
        // The pointer has entered this tile and the highlight says so.
        property bool pointedAt: false
        onEntered: pointed()
        onPositionChanged: pointed()
        onExited: {
            if (pointedAt)
                tile.highlighted = false
            pointedAt = false
        }
        onClicked: (mouse) => {
            if (!ground.containsPoint(mouse.x, mouse.y))
                return
            tile.forceActiveFocus(Qt.MouseFocusReason)
            tile.activate()
        }
    }
}
