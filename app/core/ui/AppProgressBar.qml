import QtQuick
import Orvik

// A thin progress bar drawn in the theme's colours: the bright fill grows from the
// left with the fraction over a dim track. A negative fraction (size unknown) runs
// a segment back and forth instead.
Item {
    id: bar
    // 0..1, or negative while the size is unknown.
    property real fraction: -1
    readonly property bool indeterminate: fraction < 0
    readonly property real fillWidth: indeterminate ? 0 : width * Math.max(0, Math.min(1, fraction))
    implicitHeight: 4

    Rectangle {
        id: track
        objectName: "progressTrack"
        anchors.fill: parent
        radius: height / 2
        color: Theme.outline
    }
    Rectangle {
        objectName: "progressFill"
        visible: !bar.indeterminate
        width: bar.fillWidth
        height: parent.height
        radius: height / 2
        color: Theme.primary
    }
    Rectangle {
        id: runner
        objectName: "progressRunner"
        visible: bar.indeterminate
        width: bar.width * 0.3
        height: parent.height
        radius: height / 2
        color: Theme.primary
        SequentialAnimation on x {
            running: runner.visible && bar.visible && !Theme.animationsDisabled
            loops: Animation.Infinite
            NumberAnimation { from: 0; to: bar.width * 0.7; duration: 900; easing.type: Easing.InOutQuad }
            NumberAnimation { from: bar.width * 0.7; to: 0; duration: 900; easing.type: Easing.InOutQuad }
        }
    }
}
