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
    signal chosen()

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
        onEntered: tile.highlighted = true
        onExited: tile.highlighted = false
        onClicked: (mouse) => {
            if (!ground.containsPoint(mouse.x, mouse.y))
                return
            tile.forceActiveFocus(Qt.MouseFocusReason)
            tile.activate()
        }
    }
}
