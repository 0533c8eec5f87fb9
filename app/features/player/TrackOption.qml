import QtQuick
import Orvik

// One choice of the track dialog: a full-width outlined button, a filled check when
// it is the one in use, an empty circle otherwise.
AppButton {
    property bool marked: false
    width: parent ? parent.width : implicitWidth
    kind: "outlined"
    iconName: marked ? "checkCircle" : "radioOff"
    Accessible.checkable: true
    Accessible.checked: marked
}
