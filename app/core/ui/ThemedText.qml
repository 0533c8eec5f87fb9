import QtQuick
import Orvik

// Text in one of the theme's roles. Always plain text: names, groups and sentences
// from outside are never read as markup.
Text {
    property string role: "body"
    // A size other than the role's, still scaled by the theme.
    property real pixelSize: 0
    readonly property var _role: Theme.role(role)

    font.family: _role.condensed ? Theme.condensedFamily : Theme.bodyFamily
    font.pixelSize: Theme.size(pixelSize > 0 ? pixelSize : _role.size)
    font.weight: _role.weight
    lineHeight: _role.lineHeight
    color: _role.muted ? Theme.muted : Theme.surfaceText
    textFormat: Text.PlainText
    elide: Text.ElideRight
    // Set, not left to the text: a name in Arabic or Hebrew would otherwise align to
    // the far edge of its row, away from its icon and from every other name. Its
    // letters still run right to left.
    horizontalAlignment: Text.AlignLeft
}
