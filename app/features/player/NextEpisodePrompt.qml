import QtQuick
import Orvik

// The countdown card of the next episode, bottom right.
Rectangle {
    id: prompt
    objectName: "nextEpisodePrompt"
    property PlayerPageState player
    property alias playNowButton: playNow
    property alias cancelButton: cancel
    visible: player ? player.showNextEpisodePrompt : false
    width: 380
    height: column.implicitHeight + 32
    radius: 14
    color: Qt.rgba(0.05, 0.12, 0.09, 0.92)
    border.color: Theme.outline

    Column {
        id: column
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10
        ThemedText {
            objectName: "nextEpisodeCountdown"
            role: "largeLabel"
            color: Theme.primary
            text: "PRÓXIMO EPISÓDIO EM " + (prompt.player ? prompt.player.nextEpisodeCountdown : "")
        }
        ThemedText {
            width: parent.width
            role: "mediumTitle"
            text: prompt.player ? prompt.player.nextEpisodeTitle : ""
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        Row {
            spacing: 12
            AppButton {
                id: playNow
                objectName: "nextEpisodePlayNow"
                text: "Assistir agora"
                onClicked: if (prompt.player) prompt.player.playNextEpisodeNow()
            }
            AppButton {
                id: cancel
                objectName: "nextEpisodeCancel"
                kind: "outlined"
                text: "Cancelar"
                onClicked: {
                    if (prompt.player) {
                        prompt.player.cancelNextEpisode()
                        prompt.player.controls.focusPlayer(false)
                    }
                }
            }
        }
    }
}
