import QtQuick
import Orvik

// A small symbol by name, drawn from the text font so it scales with the theme. The
// symbols the font has no glyph for are drawn as vector shapes in the same box.
Text {
    id: icon
    property string name
    property real size: 20
    readonly property bool drawn: vector.drawn
    readonly property var glyphs: ({
        "live": "\u25C9", "movie": "\u25B6", "series": "\u25A4", "playlist": "\u2630",
        "download": "\u2B07", "settings": "\u2699", "equalizer": "\u2261", "infinity": "\u221E",
        "shield": "\u2611", "check": "\u2714", "error": "\u26A0", "close": "\u2715",
        "back": "\u2190", "plus": "\u271A", "minus": "\u2212", "sync": "\u21BB",
        "heart": "\u2665", "heartOutline": "\u2661", "info": "\u2139", "grid": "\u25A6",
        "lock": "\u2612", "folder": "\u25A3", "server": "\u2637", "expand": "\u2304",
        "eye": "\u2299", "eyeOff": "\u2298", "audio": "\u266B",
        "play": "\u25B6", "pause": "\u2016", "offlinePin": "\u25C8",
        "downloadDone": "\u21A7"
    })
    // An em space keeps a drawn symbol's box as wide as the font's size.
    text: drawn ? "\u2003" : (glyphs[name] || "\u25CF")
    font.family: Theme.bodyFamily
    font.pixelSize: Theme.size(size)
    color: Theme.surfaceText
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter

    VectorIcon {
        id: vector
        objectName: "vectorIcon"
        visible: icon.drawn
        anchors.centerIn: parent
        width: icon.font.pixelSize
        height: width
        name: icon.name
        color: icon.color
    }
}
