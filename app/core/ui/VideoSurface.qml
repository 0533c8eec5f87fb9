import QtQuick
import Orvik
import Orvik.Video

// A controller's picture laid out in this item by the display mode: "fit" keeps the
// whole picture at its aspect ratio (16:9 while unknown); "fill" covers the item with
// the picture at its own size (1920 x 1080 while unknown), cut at the edges; "zoom"
// is "fill" enlarged by 1.12 about the centre.
Item {
    id: surface
    property var controller: null
    property bool shown: false
    property string mode: "fit"
    property real aspectRatio: 0
    property size videoSize: Qt.size(0, 0)
    property alias viewName: view.objectName
    readonly property alias view: view

    readonly property real ratio: aspectRatio > 0 ? aspectRatio : 16 / 9
    readonly property size source: videoSize.width > 0 && videoSize.height > 0 ? videoSize : Qt.size(1920, 1080)
    readonly property real cover: Math.max(width / source.width, height / source.height)

    clip: true

    VideoView {
        id: view
        visible: surface.shown
        controller: surface.controller
        anchors.centerIn: parent
        width: surface.mode === "fit" ? Math.min(surface.width, surface.height * surface.ratio)
                                      : surface.source.width * surface.cover
        height: surface.mode === "fit" ? width / surface.ratio : surface.source.height * surface.cover
        scale: surface.mode === "zoom" ? 1.12 : 1
    }
}
