import QtQuick
import Orvik

// The round play/pause button; `selected` draws the remote's selection border.
Rectangle {
    id: control
    objectName: "player-play-pause-button"
    property PlayerPageState player
    property bool selected: false
    readonly property bool isPlaying: player ? player.playing : false
    signal clicked()

    function activate() {
        if (player)
            player.togglePlay()
    }

    width: 84
    height: 84
    radius: width / 2
    color: activeFocus ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(0, 0, 0, 0.5)
    border.width: selected ? 4 : 1
    border.color: selected || activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.5)
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: isPlaying ? "Pausar" : "Reproduzir"
    Accessible.onPressAction: activate()

    PlayerIcon {
        anchors.centerIn: parent
        name: control.isPlaying ? "pause" : "play"
        size: 30
        color: "white"
    }
    MouseArea {
        anchors.fill: parent
        onClicked: {
            control.forceActiveFocus(Qt.MouseFocusReason)
            control.activate()
        }
    }
}
