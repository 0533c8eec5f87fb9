import QtQuick
import Orvik

// The player's symbols, drawn from the interface font like AppIcon's, and like it
// drawn as vector shapes where the font has no glyph.
Text {
    id: icon
    property string name
    property real size: 22
    readonly property bool drawn: vector.drawn
    readonly property var glyphs: ({
        "play": "\u25B6", "pause": "\u275A\u275A", "replay10": "\u27F2", "forward10": "\u27F3",
        "volumeOn": "\u266A", "volumeOff": "\u2298", "cloud": "\u2601",
        "noConnection": "\u26A0", "refresh": "\u21BB", "back": "\u2190"
    })
    text: drawn ? "\u2003" : (glyphs[name] || "\u25CF")
    font.family: Theme.bodyFamily
    font.pixelSize: Theme.size(size)
    color: Theme.surfaceText
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter

    VectorIcon {
        id: vector
        visible: icon.drawn
        anchors.centerIn: parent
        width: icon.font.pixelSize
        height: width
        name: icon.name
        color: icon.color
    }
}
