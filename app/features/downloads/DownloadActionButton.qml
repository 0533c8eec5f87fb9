import QtQuick
import Orvik

// Starts, pauses or continues the download of one movie or episode. Full size on
// the content details (outlined, so it never competes with the filled play button
// for the eye), compact on episode cards: as wide as the widest label it can show
// (146 px at least), so every card of a list keeps one layout while a percentage
// moves or a download fails; nothing at all for a live channel.
Item {
    id: root
    property QtObject controller
    property string itemJson
    property bool compact: false
    readonly property alias buttonState: buttonModel
    signal activated()

    implicitWidth: buttonModel.available ? (root.compact ? Math.max(146, button.implicitWidth) : button.implicitWidth) : 0
    implicitHeight: buttonModel.available ? button.implicitHeight : 0
    visible: buttonModel.available

    DownloadActionButtonModel {
        id: buttonModel
        controller: root.controller
        itemJson: root.itemJson
        view: root
    }

    AppButton {
        id: button
        objectName: root.compact ? "download-" + buttonModel.stableKey : "downloadButton"
        anchors.fill: parent
        visible: buttonModel.available
        focus: true
        // A copy that finishes under the focus leaves the button nothing to do, but the
        // focus stays on it (OK there does nothing) instead of jumping to the next control.
        enabled: buttonModel.enabled || activeFocus
        kind: root.compact ? "tonal" : "outlined"
        // A finished copy shows in the accent green; the others in a quiet tone.
        accent: buttonModel.completed ? Theme.primary : Theme.muted
        focusBorderWidth: root.compact ? 2 : Theme.focusRingWidth * 2
        elideText: root.compact
        widthTexts: root.compact ? buttonModel.compactLabels : []
        iconName: buttonModel.icon
        text: root.compact ? buttonModel.shortLabel : buttonModel.longLabel
        tooltip: buttonModel.longLabel
        onClicked: { buttonModel.activate(); root.activated() }
    }
}
