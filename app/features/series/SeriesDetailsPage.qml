import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// A series folder: the overview, and the season and episode browser in the same
// route. While the browser is open back closes it instead of leaving.
Route {
    id: page
    objectName: "seriesDetailsPage"
    readonly property alias model: series
    canPop: series.canPop
    onPopRefused: series.back()

    SeriesDetailsModel {
        id: series
        onLeave: page.close(undefined)
        onFocusRequested: (target) => FrameScheduler.afterNextFrame(function() {
            const node = target === "open" ? overview.primaryNode
                       : target === "season" ? browser.firstSeason() : browser.firstEpisode()
            if (node && node.visible && node.enabled && node.activeFocusOnTab)
                node.forceActiveFocus(Qt.OtherFocusReason)
        }, page)
    }

    Rectangle { anchors.fill: parent; color: Theme.backgroundBase }
    RemoteImage { anchors.fill: parent; address: series.backdrop; fillMode: Image.PreserveAspectCrop }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.backgroundBase }
            GradientStop { position: 0.55; color: Qt.rgba(0x06 / 255, 0x11 / 255, 0x0C / 255, 0.96) }
            GradientStop { position: 1.0; color: Qt.rgba(0x9B / 255, 0xCB / 255, 0x62 / 255, 0.08) }
        }
    }

    component ErrorBox: Rectangle {
        id: box
        property alias button: retry
        width: Math.min(parent ? parent.width : 400, 560)
        height: 64
        radius: 12
        color: Qt.rgba(0xFF / 255, 0x72 / 255, 0x7C / 255, 0.12)
        border.width: 1
        border.color: Qt.rgba(0xFF / 255, 0x72 / 255, 0x7C / 255, 0.5)
        AppIcon { id: errorIcon; x: 14; anchors.verticalCenter: parent.verticalCenter; name: "error"; color: Theme.error }
        ThemedText {
            objectName: "seriesErrorText"
            anchors { left: errorIcon.right; leftMargin: 10; right: retry.left; rightMargin: 10; verticalCenter: parent.verticalCenter }
            wrapMode: Text.Wrap
            maximumLineCount: 2
            text: series.error
        }
        AppButton {
            id: retry
            objectName: "seriesRetry"
            kind: "text"
            iconName: "sync"
            text: "Tentar novamente"
            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
            onClicked: series.reload()
        }
    }

    Item {
        anchors.fill: parent
        anchors.margins: 24 + UiPreferences.safeAreaPadding

        Row {
            id: header
            spacing: 12
            height: 52
            AppButton {
                objectName: "seriesBack"
                kind: "icon"
                iconName: "back"
                tooltip: series.episodesOpen ? "Voltar aos detalhes" : "Voltar às séries"
                onClicked: series.back()
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                ThemedText {
                    objectName: "seriesOverline"
                    role: "largeLabel"
                    color: Theme.seriesColor
                    text: series.episodesOpen ? "TEMPORADAS E EPISÓDIOS" : "DETALHES DA SÉRIE"
                }
                ThemedText { role: "smallHeading"; text: series.title; maximumLineCount: 1 }
            }
        }

        Item {
            id: overview
            objectName: "series-overview"
            readonly property Item primaryNode: series.error.length > 0 ? errorBox.button : openButton
            anchors { left: parent.left; right: parent.right; top: header.bottom; topMargin: 18; bottom: parent.bottom }
            visible: !series.episodesOpen || opacity > 0
            opacity: series.episodesOpen ? 0 : 1
            enabled: !series.episodesOpen
            Behavior on opacity { NumberAnimation { duration: Theme.duration(180) } }

            Item {
                id: posterArea
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                width: (parent.width - 30) * 4 / 11
                Rectangle {
                    width: Math.min(350, parent.width, parent.height * 2 / 3)
                    height: width * 3 / 2
                    anchors.centerIn: parent
                    radius: 18
                    clip: true
                    color: "transparent"
                    border.width: 1.4
                    border.color: Qt.rgba(0x9B / 255, 0xCB / 255, 0x62 / 255, 0.55)
                    RemoteImage {
                        anchors.fill: parent
                        anchors.margins: 1.4
                        address: series.poster
                        fillMode: Image.PreserveAspectCrop
                        fallback: Rectangle {
                            radius: 17
                            gradient: Gradient {
                                GradientStop { position: 0.0; color: Qt.rgba(0x9B / 255, 0xCB / 255, 0x62 / 255, 0.24) }
                                GradientStop { position: 1.0; color: "#0B2117" }
                            }
                            Column {
                                anchors.centerIn: parent
                                width: parent.width - 24
                                spacing: 10
                                AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "series"; size: 68; color: Theme.seriesColor }
                                ThemedText {
                                    width: parent.width
                                    role: "mediumTitle"
                                    horizontalAlignment: Text.AlignHCenter
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 3
                                    text: series.title
                                }
                            }
                        }
                    }
                }
            }
            Flickable {
                id: overviewColumn
                anchors { left: posterArea.right; leftMargin: 30; right: parent.right; top: parent.top; bottom: parent.bottom }
                contentHeight: overviewBody.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }
                Column {
                    id: overviewBody
                    width: overviewColumn.width - 12
                    spacing: 14
                    ThemedText { role: "largeLabel"; color: Theme.seriesColor; text: series.group }
                    ThemedText { width: parent.width; role: "largeHeading"; wrapMode: Text.Wrap; maximumLineCount: 3; text: series.title }
                    Flow {
                        objectName: "seriesPills"
                        width: parent.width
                        spacing: 8
                        Repeater {
                            model: series.pills
                            delegate: Rectangle {
                                required property string modelData
                                property string text: modelData
                                height: 30
                                width: pillText.implicitWidth + 22
                                radius: 15
                                color: Qt.rgba(0x9B / 255, 0xCB / 255, 0x62 / 255, 0.10)
                                border.width: 1
                                border.color: Qt.rgba(0x9B / 255, 0xCB / 255, 0x62 / 255, 0.34)
                                ThemedText { id: pillText; anchors.centerIn: parent; role: "largeLabel"; text: modelData }
                            }
                        }
                    }
                    ThemedText { width: parent.width; wrapMode: Text.Wrap; elide: Text.ElideNone; text: series.description }
                    AppButton {
                        id: openButton
                        objectName: "open-series-episodes"
                        visible: series.error.length === 0
                        enabled: !series.loading
                        iconName: series.loading ? "sync" : "series"
                        accent: Theme.seriesColor
                        text: series.loading ? "Carregando episódios…" : "Ver temporadas e episódios"
                        onClicked: series.openEpisodes()
                    }
                    ErrorBox { id: errorBox; visible: series.error.length > 0 }
                }
            }
        }

        Item {
            id: browser
            objectName: "episode-browser"
            // The lists build their rows lazily: lay them out before asking for the first.
            function firstSeason() { seasonList.forceLayout(); return seasonList.itemAtIndex(0) }
            // The first card of the shown season, when the list has built it.
            function firstEpisode() { episodeList.forceLayout(); return episodeList.itemAtIndex(0) ? episodeList.itemAtIndex(0).card : null }
            anchors { left: parent.left; right: parent.right; top: header.bottom; topMargin: 18; bottom: parent.bottom }
            visible: series.episodesOpen || opacity > 0
            opacity: series.episodesOpen ? 1 : 0
            enabled: series.episodesOpen
            Behavior on opacity { NumberAnimation { duration: Theme.duration(180) } }

            AppSpinner { anchors.centerIn: parent; visible: series.loading; running: visible }
            ErrorBox { anchors.centerIn: parent; visible: !series.loading && series.error.length > 0 }

            ListView {
                id: seasonList
                objectName: "seriesSeasons"
                visible: !series.loading && series.error.length === 0
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                width: 220
                spacing: 7
                clip: true
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: series.seasonRows
                delegate: Rectangle {
                    id: seasonButton
                    required property string key
                    required property string label
                    required property int count
                    required property bool selected
                    required property bool first
                    objectName: key
                    width: ListView.view.width
                    height: 52
                    radius: 10
                    activeFocusOnTab: true
                    color: selected ? Theme.primaryTint : (activeFocus ? Theme.focusTint : "transparent")
                    border.width: activeFocus ? Theme.focusRingWidth * 2 : (selected ? 1.6 : 1)
                    border.color: activeFocus ? Theme.focusRing : (selected ? Theme.liveColor : Theme.outline)
                    function activate() { series.selectSeason(key) }
                    Keys.onPressed: (event) => {
                        const firstCard = browser.firstEpisode()
                        if (event.key === Qt.Key_Right && firstCard && firstCard.visible) {
                            firstCard.forceActiveFocus(Qt.OtherFocusReason)
                            event.accepted = true
                        }
                    }
                    AppIcon { id: folderIcon; x: 12; anchors.verticalCenter: parent.verticalCenter; name: "folder"; color: selected ? Theme.liveColor : Theme.muted }
                    ThemedText { anchors { left: folderIcon.right; leftMargin: 10; right: countText.left; verticalCenter: parent.verticalCenter } role: "mediumTitle"; text: label }
                    ThemedText { id: countText; anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter } role: "largeLabel"; color: Theme.muted; text: String(count) }
                    MouseArea { anchors.fill: parent; onClicked: { seasonButton.forceActiveFocus(Qt.MouseFocusReason); series.selectSeason(key) } }
                }
            }

            ThemedText {
                objectName: "seriesSeasonEmpty"
                visible: seasonList.visible && series.seasonEmptyText.length > 0
                anchors.centerIn: episodeList
                text: series.seasonEmptyText
            }
            ListView {
                id: episodeList
                objectName: "seriesEpisodes"
                visible: seasonList.visible
                anchors { left: seasonList.right; leftMargin: 16; right: parent.right; top: parent.top; bottom: parent.bottom }
                spacing: 9
                clip: true
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                model: series.episodeRows
                delegate: Item {
                    id: episodeRow
                    required property string key
                    required property string code
                    required property string label
                    required property string logo
                    required property double progress
                    required property bool favorite
                    required property bool pending
                    required property bool first
                    required property string downloadItem
                    readonly property alias card: card
                    width: ListView.view.width
                    height: 92
                    Rectangle {
                        id: card
                        objectName: "episode-" + episodeRow.key
                        anchors { left: parent.left; right: slot.left; rightMargin: 8; top: parent.top; bottom: parent.bottom }
                        radius: 12
                        activeFocusOnTab: true
                        color: activeFocus ? Qt.rgba(0x17 / 255, 0x31 / 255, 0x26 / 255, 0.96) : Qt.rgba(0x0E / 255, 0x20 / 255, 0x18 / 255, 0.92)
                        border.width: activeFocus ? 2 : 1
                        border.color: activeFocus ? Theme.focusRing : Theme.outline
                        function activate() { series.play(episodeRow.key) }
                        Item {
                            id: thumb
                            x: 8; y: 8
                            width: 150
                            height: parent.height - 16
                            RemoteImage {
                                anchors.fill: parent
                                address: episodeRow.logo
                                fillMode: Image.PreserveAspectCrop
                                fallback: Rectangle {
                                    color: "#081510"
                                    radius: 8
                                    AppIcon { anchors.centerIn: parent; name: "movie"; size: 30; color: Theme.seriesColor }
                                }
                            }
                        }
                        Column {
                            anchors { left: thumb.right; leftMargin: 12; right: playIcon.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            spacing: 4
                            ThemedText { objectName: "episodeCode"; role: "largeLabel"; color: Theme.seriesColor; text: episodeRow.code }
                            ThemedText { objectName: "episodeLabel"; width: parent.width; role: "mediumTitle"; wrapMode: Text.Wrap; maximumLineCount: 2; text: episodeRow.label }
                            Rectangle {
                                objectName: "episode-progress-" + episodeRow.key
                                visible: episodeRow.progress >= 0
                                width: parent.width
                                height: 3
                                radius: 1.5
                                color: Theme.outline
                                Rectangle { width: parent.width * Math.max(0, Math.min(1, episodeRow.progress)); height: 3; radius: 1.5; color: Theme.seriesColor }
                            }
                        }
                        AppIcon { id: playIcon; anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter } name: "movie"; color: Theme.muted }
                        MouseArea { anchors.fill: parent; z: -1; onClicked: { card.forceActiveFocus(Qt.MouseFocusReason); series.play(episodeRow.key) } }
                    }
                    DownloadActionButton {
                        id: slot
                        objectName: "episodeDownload-" + episodeRow.key
                        anchors { right: heart.left; rightMargin: slot.visible ? 8 : 0; verticalCenter: parent.verticalCenter }
                        compact: true
                        controller: series.controller
                        itemJson: episodeRow.downloadItem
                    }
                    AppButton {
                        id: heart
                        objectName: "episodeFavorite-" + episodeRow.key
                        anchors { right: parent.right; verticalCenter: parent.verticalCenter }
                        kind: "icon"
                        iconName: episodeRow.favorite ? "heart" : "heartOutline"
                        tooltip: episodeRow.favorite ? "Remover episódio dos favoritos" : "Adicionar episódio aos favoritos"
                        opacity: episodeRow.pending ? 0.5 : 1
                        onClicked: series.toggleFavorite(episodeRow.key)
                    }
                }
            }
        }
    }
}
