import QtQuick
import Orvik

// A picture from the network: only http(s) addresses load, and `fallback` shows
// while there is none, while it loads and when it fails.
Item {
    id: remote
    property string address
    property int fillMode: Image.PreserveAspectFit
    property Component fallback
    readonly property bool loaded: image.status === Image.Ready

    Image {
        id: image
        anchors.fill: parent
        source: OutsideContent.imageSource(remote.address)
        fillMode: remote.fillMode
        asynchronous: true
        cache: true
        visible: status === Image.Ready
    }
    Loader {
        anchors.fill: parent
        active: !remote.loaded && remote.fallback !== null
        sourceComponent: remote.fallback
    }
}
