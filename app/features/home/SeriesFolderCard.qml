import QtQuick
import Orvik

// A series folder: OK opens it, a long OK toggles the series favourite, Down on the
// last row loads the next page.
Rectangle {
    id: folder
    property var shellModel
    property var cardData: ({})
    readonly property string key: cardData.key || ""
    readonly property string focusRole: cardData.focusRole || ""

    objectName: "series-folder-" + key
    activeFocusOnTab: true
    radius: 12
    clip: true
    color: Qt.rgba(0x0E / 255, 0x20 / 255, 0x18 / 255, 0.92)
    border.width: activeFocus ? Theme.focusRingWidth * 2 : 1
    border.color: activeFocus ? Theme.focusRing : Theme.outline
    scale: activeFocus ? Theme.highlightScale(1.025) : 1.0
    Behavior on scale { NumberAnimation { duration: Theme.duration(130) } }
    Accessible.role: Accessible.Button
    Accessible.name: cardData.name || ""

    function register() { if (focusRole.length > 0 && shellModel) shellModel.attachFocus(focusRole, folder) }
    onFocusRoleChanged: register()
    Component.onCompleted: register()

    RemotePress {
        target: folder
        longPressEnabled: true
        onShortPressed: folder.shellModel.play("folders", folder.cardData.index, folder.key)
        onLongPressed: folder.shellModel.toggleFavorite("folders", folder.cardData.index, folder.key)
    }
    DirectionKeys {
        target: folder
        down: folder.cardData.loadMore === true
        onPressed: folder.shellModel.loadMoreAndFocusContinuation()
    }

    RemoteImage {
        id: cover
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 1 }
        // A counts line in two lines takes its second from the cover, not the card.
        height: parent.height - 64 - (countsText.lineCount > 1 ? countsText.height / countsText.lineCount : 0)
        address: folder.cardData.logo || ""
        fillMode: Image.PreserveAspectCrop
        fallback: Rectangle {
            color: "#081510"
            AppIcon { anchors.centerIn: parent; name: "series"; color: Theme.seriesColor; size: 40 }
        }
    }
    AppIcon { name: "folder"; color: Theme.surfaceText; size: 16; anchors { left: parent.left; top: parent.top; margins: 10 } }
    AppIcon {
        objectName: "folderFavorite"
        name: folder.cardData.favorite ? "heart" : "heartOutline"
        color: folder.cardData.favorite ? Theme.error : Theme.surfaceText
        size: 16
        anchors { right: parent.right; top: parent.top; margins: 10 }
        Accessible.name: folder.cardData.favorite ? "Série favorita. Mantenha OK pressionado para remover."
                                                  : "Mantenha OK pressionado para adicionar a série aos favoritos."
    }
    Column {
        anchors { left: parent.left; right: parent.right; top: cover.bottom; margins: 10 }
        spacing: 2
        ThemedText { id: titleText; objectName: "folderTitle"; width: parent.width; role: "mediumTitle"; text: folder.cardData.name || ""; maximumLineCount: 1 }
        // "2 temporadas · 10 episódios" breaks after a "·" when it is wider than the
        // card, never between a number and its word.
        ThemedText {
            id: countsText
            objectName: "folderCounts"
            width: parent.width
            role: "smallBody"
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: {
                const line = folder.cardData.countsLine || ""
                const parts = line.split(" · ")
                return parts.length > 1 ? parts.map(part => part.replace(/ /g, "\u00a0")).join("\u00a0· ") : line
            }
        }
    }
    FocusTip { owner: folder; cut: titleText.truncated; fullText: titleText.text }
    MouseArea {
        anchors.fill: parent
        pressAndHoldInterval: 650
        onClicked: {
            folder.forceActiveFocus(Qt.MouseFocusReason)
            folder.shellModel.play("folders", folder.cardData.index, folder.key)
        }
        onPressAndHold: {
            folder.forceActiveFocus(Qt.MouseFocusReason)
            folder.shellModel.toggleFavorite("folders", folder.cardData.index, folder.key)
        }
    }
}
