import QtQuick
import Orvik

// A small upper-case caption over a group of the track dialog's options.
ThemedText {
    role: "largeLabel"
    color: Theme.muted
    font.capitalization: Font.AllUppercase
}
