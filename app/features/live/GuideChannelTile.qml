import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// A channel of the live guide: OK selects it (on release, only after its own key
// down), holding OK 650 ms toggles the favourite, a tap selects, a long touch
// toggles.
Rectangle {
    id: tile
    required property int index
    required property string key
    required property int position
    required property string name
    required property string group
    required property string logo
    required property bool favorite
    required property bool selected
    required property bool pending
    required property bool first
    // As wide as the list's largest position number in the theme's font.
    property real positionWidth: 28
    // What the full name's tip beside the tile must not cover.
    property var tipKeepsClear: []
    signal activated()
    signal favoriteToggled()
    // Left: back to the category the list shows.
    signal moveLeft()

    objectName: "live-guide-channel-" + key
    activeFocusOnTab: true
    height: Math.max(58, content.implicitHeight + 16)
    radius: 10
    color: selected ? Theme.primaryTint : (activeFocus ? Theme.focusTint : "transparent")
    border.width: activeFocus ? 2 : 1
    border.color: activeFocus ? Theme.focusRing
                : selected ? Theme.primaryEdge : Theme.outline
    Behavior on color { ColorAnimation { duration: Theme.duration(120) } }
    Accessible.role: Accessible.Button
    Accessible.name: name

    onActiveFocusChanged: if (activeFocus && ListView.view) ListView.view.positionViewAtIndex(index, ListView.Center)

    RemotePress {
        target: tile
        longPressEnabled: true
        onShortPressed: tile.activated()
        onLongPressed: if (!tile.pending) tile.favoriteToggled()
    }
    DirectionKeys { target: tile; left: true; onPressed: tile.moveLeft() }

    Row {
        id: content
        anchors { left: parent.left; right: parent.right; verticalCenter: parent.verticalCenter; leftMargin: 10; rightMargin: 8 }
        spacing: 10
        ThemedText {
            id: positionText
            objectName: "channelPosition"
            width: tile.positionWidth
            anchors.verticalCenter: parent.verticalCenter
            role: "largeLabel"
            color: Theme.muted
            horizontalAlignment: Text.AlignRight
            text: String(tile.position)
        }
        Item {
            id: logoSlot
            width: 42
            height: 38
            anchors.verticalCenter: parent.verticalCenter
            RemoteImage {
                anchors.fill: parent
                address: tile.logo
                fallback: AppIcon { objectName: "channelLogoFallback"; name: "live"; size: 22; color: Theme.liveColor }
            }
        }
        // The name has all the row leaves: the slots beside it are as wide as what
        // they draw, so a name cut in the played channel's row is one that does not
        // fit up to its icons.
        Column {
            width: content.width - positionText.width - logoSlot.width - favoriteSlot.width
                   - (playingIcon.visible ? playingIcon.width : 0) - content.spacing * (playingIcon.visible ? 4 : 3)
            anchors.verticalCenter: parent.verticalCenter
            ThemedText {
                id: nameText
                objectName: "channelName"
                width: parent.width
                role: "mediumTitle"
                font.weight: tile.selected ? 800 : 600
                maximumLineCount: 1
                text: tile.name
            }
            ThemedText { width: parent.width; role: "smallBody"; maximumLineCount: 1; text: tile.group }
        }
        // The heart, or the spinner while its toggle runs.
        Item {
            id: favoriteSlot
            width: 24
            height: 40
            anchors.verticalCenter: parent.verticalCenter
            AppIcon {
                objectName: "live-guide-favorite-" + tile.key
                anchors.centerIn: parent
                visible: !tile.pending
                name: tile.favorite ? "heart" : "heartOutline"
                color: tile.favorite ? Theme.liveColor : Theme.muted
                Accessible.name: tile.favorite ? "Canal favorito. Mantenha OK pressionado para remover."
                                               : "Mantenha OK pressionado para adicionar aos favoritos."
            }
            // Made only while the toggle runs: a list builds a dozen tiles at once.
            Loader {
                anchors.centerIn: parent
                active: tile.pending
                sourceComponent: AppSpinner {
                    objectName: "live-guide-favorite-pending-" + tile.key
                    width: 22
                    height: 22
                }
            }
        }
        AppIcon {
            id: playingIcon
            visible: tile.selected
            width: 24
            anchors.verticalCenter: parent.verticalCenter
            name: "movie"
            color: Theme.liveColor
        }
    }

    FocusTip { owner: tile; placement: "beside"; cut: nameText.truncated; fullText: tile.name; keepClear: tile.tipKeepsClear }
    MouseArea {
        anchors.fill: parent
        pressAndHoldInterval: 650
        onClicked: {
            tile.forceActiveFocus(Qt.MouseFocusReason)
            tile.activated()
        }
        onPressAndHold: {
            if (tile.pending)
                return
            tile.forceActiveFocus(Qt.MouseFocusReason)
            tile.favoriteToggled()
        }
    }
}
