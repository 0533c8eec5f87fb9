import QtQuick
import Orvik

// Back 10 s, play/pause and forward 10 s; the button at the transport index carries
// the thick border, so play/pause is marked when the controls first show.
Row {
    id: transport
    property PlayerPageState player
    property alias backwardButton: backward
    property alias playButton: playPause
    property alias forwardButton: forward
    readonly property int index: player ? player.transportIndex : 1
    spacing: 36

    Rectangle {
        id: backward
        objectName: "vod-seek-backward-button"
        width: 68; height: 68; radius: 34
        anchors.verticalCenter: parent.verticalCenter
        activeFocusOnTab: true
        color: activeFocus ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(0, 0, 0, 0.5)
        border.width: transport.index === 0 ? 4 : 1
        border.color: transport.index === 0 || activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.5)
        Accessible.role: Accessible.Button
        Accessible.name: "Voltar 10 segundos"
        function activate() { if (transport.player) transport.player.seekBy(-10000) }
        Column {
            anchors.centerIn: parent
            PlayerIcon { name: "replay10"; color: "white"; anchors.horizontalCenter: parent.horizontalCenter }
            Text { text: "10"; color: "white"; font.pixelSize: Theme.size(11); anchors.horizontalCenter: parent.horizontalCenter }
        }
        MouseArea { anchors.fill: parent; onClicked: parent.activate() }
    }

    PlayPauseControl {
        id: playPause
        player: transport.player
        selected: transport.index === 1
    }

    Rectangle {
        id: forward
        objectName: "vod-seek-forward-button"
        width: 68; height: 68; radius: 34
        anchors.verticalCenter: parent.verticalCenter
        activeFocusOnTab: true
        color: activeFocus ? Qt.rgba(1, 1, 1, 0.28) : Qt.rgba(0, 0, 0, 0.5)
        border.width: transport.index === 2 ? 4 : 1
        border.color: transport.index === 2 || activeFocus ? "white" : Qt.rgba(1, 1, 1, 0.5)
        Accessible.role: Accessible.Button
        Accessible.name: "Adiantar 10 segundos"
        function activate() { if (transport.player) transport.player.seekBy(10000) }
        Column {
            anchors.centerIn: parent
            PlayerIcon { name: "forward10"; color: "white"; anchors.horizontalCenter: parent.horizontalCenter }
            Text { text: "10"; color: "white"; font.pixelSize: Theme.size(11); anchors.horizontalCenter: parent.horizontalCenter }
        }
        MouseArea { anchors.fill: parent; onClicked: parent.activate() }
    }
}
