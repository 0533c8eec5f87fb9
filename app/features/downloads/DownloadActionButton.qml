import QtQuick
import Orvik

// Starts, pauses or continues the download of one movie or episode. Full size on
// the content details, compact (short label, long one as tooltip) on episode cards;
// nothing at all for a live channel.
Item {
    id: root
    property QtObject controller
    property string itemJson
    property bool compact: false
    readonly property alias buttonState: buttonModel
    signal activated()

    implicitWidth: buttonModel.available ? button.implicitWidth : 0
    implicitHeight: buttonModel.available ? button.implicitHeight : 0
    visible: buttonModel.available

    DownloadButtonModel {
        id: buttonModel
        controller: root.controller
        itemJson: root.itemJson
        view: root
    }

    AppButton {
        id: button
        objectName: "downloadButton"
        anchors.fill: parent
        visible: buttonModel.available
        focus: true
        enabled: buttonModel.enabled
        kind: root.compact ? "outlined" : "filled"
        iconName: buttonModel.icon
        text: root.compact ? buttonModel.shortLabel : buttonModel.longLabel
        tooltip: buttonModel.longLabel
        onClicked: { buttonModel.activate(); root.activated() }
    }
}
