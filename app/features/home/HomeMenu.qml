import QtQuick
import Orvik

// The start screen: brand header, six slanted tiles and the footer line. Its two
// counts come from the state object; every tile calls one of the six signals.
FocusScope {
    id: menu
    property int sourceCount: 0
    property int completedDownloadCount: 0
    signal liveChosen()
    signal moviesChosen()
    signal seriesChosen()
    signal playlistsChosen()
    signal downloadsChosen()
    signal settingsChosen()

    // Where the pointer was first seen over the menu, and whether it has moved
    // since: until it moves, hovering highlights nothing, so the one highlighted
    // tile is the focused one that OK opens.
    property point pointerRest: Qt.point(-1, -1)
    property bool pointerMoved: false
    function notePointer(p) {
        if (pointerMoved)
            return
        if (pointerRest.x < 0)
            pointerRest = p
        else if (Math.abs(p.x - pointerRest.x) + Math.abs(p.y - pointerRest.y) > 2)
            pointerMoved = true
    }

    // The options never change, so the tiles are never made again (and the focus
    // stays where it is) when a count in a subtitle changes.
    readonly property var options: [
        { title: "TV ao vivo", subtitle: "Canais e eventos", icon: "live", color: "#46D889", action: liveChosen },
        { title: "Filmes", subtitle: "Catálogo sob demanda", icon: "movie", color: "#2AB8A0", action: moviesChosen },
        { title: "Séries", subtitle: "Temporadas e episódios", icon: "series", color: "#9BCB62", action: seriesChosen },
        { title: "Playlists", subtitle: "", icon: "playlist", color: "#72E0B5", action: playlistsChosen },
        { title: "Downloads", subtitle: "", icon: "download", color: "#72E0B5", action: downloadsChosen },
        { title: "Configurações", subtitle: "Dispositivo e acesso", icon: "settings", color: "#A7BBAF",
          action: settingsChosen }
    ]
    function subtitleOf(index) {
        if (index === 3)
            return HomeMenuLayout.playlistsSubtitle(sourceCount)
        if (index === 4)
            return HomeMenuLayout.downloadsSubtitle(completedDownloadCount)
        return options[index].subtitle
    }

    Item {
        id: header
        objectName: "menuHeader"
        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 28 }
        height: 64
        Row {
            spacing: 14
            anchors.verticalCenter: parent.verticalCenter
            Rectangle {
                width: 48; height: 48; radius: 24
                color: Theme.liveColor
                AppIcon { anchors.centerIn: parent; name: "equalizer"; color: Theme.textOnPrimary; size: 24 }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                ThemedText { role: "smallHeading"; text: "ORVIK" }
                ThemedText { role: "largeLabel"; text: "PLAYER"; color: Theme.muted }
            }
        }
        Rectangle {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            height: 34
            width: badge.implicitWidth + 28
            radius: height / 2
            color: Theme.primaryTint
            border.color: Theme.outline
            Row {
                id: badge
                anchors.centerIn: parent
                spacing: 8
                AppIcon { name: "infinity"; color: Theme.primary; size: 16 }
                ThemedText { role: "largeLabel"; text: "EDIÇÃO FREE"; color: Theme.primary }
            }
        }
    }

    Item {
        id: area
        objectName: "tileArea"
        anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: footer.top; margins: 28 }
        readonly property real tileHeight: HomeMenuLayout.tileHeight(height)
        readonly property real boxWidth: Math.min(width, 1080)
        readonly property real tileWidth: HomeMenuLayout.tileWidth(boxWidth, menu.options.length)
        readonly property real rowWidth: HomeMenuLayout.rowWidth(boxWidth, menu.options.length)

        Column {
            anchors.centerIn: parent
            spacing: 16
            ThemedText {
                anchors.horizontalCenter: parent.horizontalCenter
                role: "largeLabel"
                text: "ESCOLHA UMA OPÇÃO"
                color: Theme.muted
            }
            Flickable {
                id: rowScroller
                objectName: "tileRow"
                width: area.boxWidth
                height: area.tileHeight * 1.06
                contentWidth: area.rowWidth
                contentHeight: height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                interactive: contentWidth > width
                clip: true
                Row {
                    id: tiles
                    spacing: 10
                    x: (area.rowWidth - (menu.options.length * area.tileWidth + (menu.options.length - 1) * 10)) / 2
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater {
                        model: menu.options
                        SlantedMenuTile {
                            required property var modelData
                            required property int index
                            objectName: "homeTile" + index
                            width: area.tileWidth
                            height: area.tileHeight
                            focus: index === 0
                            title: modelData.title
                            subtitle: menu.subtitleOf(index)
                            iconName: modelData.icon
                            tileColor: modelData.color
                            pointerLive: menu.pointerMoved
                            onPointerSeen: (p) => menu.notePointer(p)
                            onChosen: modelData.action()
                        }
                    }
                }
            }
        }
    }

    // The window's notices stand above the footer while the menu shows.
    Binding {
        target: AppNotice
        property: "reservedBottom"
        value: footer.height + footer.anchors.bottomMargin
        when: footer.visible
    }

    Row {
        id: footer
        objectName: "homeFooter"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 20
        spacing: 8
        AppIcon { name: "shield"; color: Theme.muted; size: 14 }
        ThemedText { role: "smallBody"; text: "Use somente conteúdos autorizados" }
    }
}
