import QtQuick
import Orvik

// A picture from the network: only http(s) addresses load, through our own fetcher,
// decoded at the size shown; `fallback` shows while there is none, while it loads
// and when it fails.
Item {
    id: remote
    property string address
    property int fillMode: Image.PreserveAspectFit
    property Component fallback
    readonly property bool loaded: image.status === Image.Ready
    readonly property bool failed: image.status === Image.Error

    Image {
        id: image
        objectName: "remoteImagePicture"
        anchors.fill: parent
        // Asked only once the item has its size, so a picture is fetched and decoded
        // once, at that size.
        sourceSize: Qt.size(Math.ceil(remote.width * Screen.devicePixelRatio),
                            Math.ceil(remote.height * Screen.devicePixelRatio))
        source: remote.width > 0 && remote.height > 0 ? OutsideContent.imageSource(remote.address) : ""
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
