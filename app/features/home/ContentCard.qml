import QtQuick
import Orvik

// An item card for the remote: OK plays, a long OK toggles the favourite, Left
// reaches the information button, Down on the last row loads the next page.
Rectangle {
    id: card
    property var shellModel
    property var cardData: ({})
    readonly property string key: cardData.key || ""
    readonly property string focusRole: cardData.focusRole || ""
    readonly property color kindColor: cardData.kind === "movies" ? Theme.moviesColor
                                     : cardData.kind === "series" ? Theme.seriesColor : Theme.liveColor

    objectName: "catalog-item-" + key
    activeFocusOnTab: true
    radius: 12
    color: activeFocus ? Qt.rgba(0x17 / 255, 0x31 / 255, 0x26 / 255, 0.96) : Qt.rgba(0x0E / 255, 0x20 / 255, 0x18 / 255, 0.92)
    border.width: activeFocus ? Theme.focusRingWidth * 2 : 1
    border.color: activeFocus ? Theme.focusRing : Theme.outline
    scale: activeFocus ? Theme.highlightScale(1.018) : 1.0
    Behavior on scale { NumberAnimation { duration: Theme.duration(130) } }
    Accessible.role: Accessible.Button
    Accessible.name: cardData.name || ""

    function register() { if (focusRole.length > 0 && shellModel) shellModel.attachFocus(focusRole, card) }
    onFocusRoleChanged: register()
    Component.onCompleted: register()

    RemotePress {
        target: card
        longPressEnabled: true
        onShortPressed: card.shellModel.play(card.cardData.source, card.cardData.index, card.key)
        onLongPressed: card.shellModel.toggleFavorite(card.cardData.source, card.cardData.index, card.key)
    }
    DirectionKeys {
        target: card
        left: true
        down: card.cardData.loadMore === true
        onPressed: (direction) => {
            if (direction === Remote.Left)
                info.forceActiveFocus(Qt.OtherFocusReason)
            else
                card.shellModel.loadMoreAndFocusContinuation()
        }
    }

    Rectangle {
        id: stripe
        width: 4
        radius: 2
        color: card.kindColor
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom; margins: 8 }
    }
    Item {
        id: picture
        width: 118
        anchors { left: stripe.right; top: parent.top; bottom: parent.bottom; margins: 8 }
        RemoteImage {
            anchors.fill: parent
            address: card.cardData.logo || ""
            fallback: Rectangle {
                color: "#081510"
                radius: 8
                // A logo that could not be loaded: the play-circle; no logo: the kind's icon.
                AppIcon {
                    objectName: "cardFallbackIcon"
                    anchors.centerIn: parent
                    size: 30
                    color: card.kindColor
                    name: (card.cardData.logo || "").length > 0 ? "playCircle"
                        : card.cardData.kind === "movies" ? "movie" : card.cardData.kind === "series" ? "series" : "live"
                }
            }
        }
        AppButton {
            id: info
            objectName: "catalog-info-" + card.key
            kind: "icon"
            iconName: "info"
            tooltip: "Informações e programação"
            width: 34
            height: 34
            anchors { right: parent.right; bottom: parent.bottom }
            onClicked: card.shellModel.openDetails(card.cardData.source, card.cardData.index, card.key)
            RemotePress {
                target: info
                onShortPressed: card.shellModel.openDetails(card.cardData.source, card.cardData.index, card.key)
            }
            DirectionKeys {
                target: info
                right: true
                left: true
                onPressed: (direction) => {
                    if (direction === Remote.Right)
                        card.forceActiveFocus(Qt.OtherFocusReason)
                    else
                        card.shellModel.moveLeftFrom(info)
                }
            }
        }
    }
    Column {
        anchors { left: picture.right; right: heart.left; top: parent.top; bottom: parent.bottom; margins: 10 }
        spacing: 4
        ThemedText {
            objectName: "cardKindLine"
            width: parent.width
            role: "largeLabel"
            color: card.kindColor
            maximumLineCount: 1
            text: card.cardData.kindLine || ""
        }
        ThemedText {
            id: nameText
            objectName: "cardName"
            readonly property string fullName: card.cardData.name || ""
            width: parent.width
            role: "mediumTitle"
            elide: Text.ElideNone
            text: TextFit.wordLines(fullName, font, width, 2)
        }
        Item { width: 1; height: 2 }
        Rectangle {
            objectName: "playback-progress-" + card.key
            visible: (card.cardData.progress !== undefined) && card.cardData.progress >= 0
            width: parent.width
            height: 3
            radius: 1.5
            color: Theme.outline
            Rectangle {
                width: parent.width * Math.max(0, Math.min(1, card.cardData.progress || 0))
                height: parent.height
                radius: 1.5
                color: card.kindColor
            }
        }
        ThemedText {
            objectName: "cardGroupLine"
            width: parent.width
            role: "smallBody"
            text: card.cardData.groupLine || ""
            maximumLineCount: 1
        }
    }
    AppIcon {
        id: heart
        objectName: "cardFavorite"
        name: card.cardData.favorite ? "heart" : "heartOutline"
        color: card.cardData.favorite ? Theme.error : Theme.muted
        size: 18
        width: 28
        anchors { right: parent.right; top: parent.top; margins: 10 }
        Accessible.name: card.cardData.favorite ? "Favorito. Mantenha OK pressionado para remover."
                                                : "Mantenha OK pressionado para adicionar aos favoritos."
    }
    FocusTip { owner: card; cut: TextFit.wasCut(nameText.fullName, nameText.text); fullText: nameText.fullName }
    MouseArea {
        anchors.fill: parent
        z: -1
        pressAndHoldInterval: 650
        onClicked: {
            card.forceActiveFocus(Qt.MouseFocusReason)
            card.shellModel.play(card.cardData.source, card.cardData.index, card.key)
        }
        onPressAndHold: {
            card.forceActiveFocus(Qt.MouseFocusReason)
            card.shellModel.toggleFavorite(card.cardData.source, card.cardData.index, card.key)
        }
    }
}
