import QtQuick
import Orvik
import Orvik.Video

// A controller's picture laid out in this item by the display mode: Fit keeps the
// whole picture at its aspect ratio (16:9 while unknown); Fill covers the item with
// the picture at its own size (1920 x 1080 while unknown), cut at the edges; Zoom
// is Fill enlarged by 1.12 about the centre.
Item {
    id: surface
    property var controller: null
    property bool shown: false
    property int mode: DisplayMode.Fit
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
        width: surface.mode === DisplayMode.Fit ? Math.min(surface.width, surface.height * surface.ratio)
                                                : surface.source.width * surface.cover
        height: surface.mode === DisplayMode.Fit ? width / surface.ratio : surface.source.height * surface.cover
        scale: surface.mode === DisplayMode.Zoom ? 1.12 : 1
    }
}
