import QtQuick
import Orvik

// The full-window background behind every route: the plain base colour, the
// background picture stretched over it (the base colour alone when it cannot be
// loaded), a vertical veil, a radial shade, then the content.
Item {
    id: background
    default property alias content: holder.data

    Rectangle {
        anchors.fill: parent
        color: Theme.backgroundBase
    }
    Image {
        objectName: "backgroundImage"
        anchors.fill: parent
        source: AppAssets.backgroundImage
        fillMode: Image.Stretch
        smooth: true
        visible: status === Image.Ready
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0x06 / 255, 0x11 / 255, 0x0C / 255, 0x3D / 255) }
            GradientStop { position: 0.52; color: Qt.rgba(0x06 / 255, 0x11 / 255, 0x0C / 255, 0x66 / 255) }
            GradientStop { position: 1.0; color: Qt.rgba(0x06 / 255, 0x11 / 255, 0x0C / 255, 0xA3 / 255) }
        }
    }
    RadialVeil {
        anchors.fill: parent
        centre: Qt.point(-0.12, -0.08)
        radius: 1.18
        color: Qt.rgba(0, 0, 0, 0x59 / 255)
    }
    Item {
        id: holder
        anchors.fill: parent
    }
}
