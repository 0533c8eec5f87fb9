import QtQuick
import Orvik

// The application's spinner: a ring of dots in the theme's accent, brightest at the
// head, turning while it runs. The stock indicator is drawn in the dark palette
// colours and vanishes on the dark theme. With reduced motion the ring stands still.
Item {
    id: spinner
    property bool running: visible
    property color color: Theme.primary
    implicitWidth: 40
    implicitHeight: 40
    Accessible.role: Accessible.Animation
    Accessible.name: "Carregando"

    Item {
        id: ring
        objectName: "spinnerRing"
        anchors.centerIn: parent
        width: Math.min(spinner.width, spinner.height)
        height: width
        readonly property real dot: Math.max(2, width * 0.16)

        Repeater {
            model: 8
            Rectangle {
                required property int index
                readonly property real angle: index * Math.PI / 4
                width: ring.dot
                height: ring.dot
                radius: ring.dot / 2
                color: spinner.color
                opacity: 0.2 + 0.8 * index / 7
                x: (ring.width - ring.dot) / 2 * (1 + Math.sin(angle))
                y: (ring.height - ring.dot) / 2 * (1 - Math.cos(angle))
            }
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running && spinner.visible && !Theme.animationsDisabled
        }
    }
}
