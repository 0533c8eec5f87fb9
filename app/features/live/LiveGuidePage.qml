import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The live guide: categories, channels, the preview of the selected channel and its
// schedule. Back leaves; the page has no back handling of its own.
Route {
    id: page
    objectName: "liveGuidePage"
    readonly property alias model: guide
    readonly property alias previewArea: preview
    readonly property bool compact: body.width < 1050
    readonly property alias preview: livePreview

    LiveGuideModel {
        id: guide
        view: page
        // The selection can take seconds (the preview starts first): a key pressed
        // meanwhile has moved the focus on, and that move stands.
        onPreviewFocusRequested: (key) => {
            const focused = page.Window.activeFocusItem
            if (focused && focused.objectName === "live-guide-channel-" + key)
                page.focusPreview()
        }
    }
    LivePreview {
        id: livePreview
        onFocusRequested: page.focusPreview()
    }

    function focusPreview() {
        if (preview.visible && preview.enabled)
            preview.forceActiveFocus(Qt.OtherFocusReason)
    }
    function focusChannelAt(index) {
        if (index < 0 || index >= channelList.count || !channelList.visible)
            return false
        channelList.positionViewAtIndex(index, ListView.Contain)
        channelList.forceLayout()
        const tile = channelList.itemAtIndex(index)
        if (!tile)
            return false
        tile.forceActiveFocus(Qt.OtherFocusReason)
        return true
    }
    function focusFirstChannel() {
        focusChannelAt(0)
    }
    // Left from the preview: the channel it shows, else the first one listed.
    function focusSelectedChannel() {
        if (!focusChannelAt(guide.selectedRow()))
            focusFirstChannel()
    }
    // Down from the preview's retry: the schedule's button below it when it shows one,
    // else the channel beside it; the rail lies far off to the left.
    function focusBelowPreviewRetry() {
        for (const button of [scheduleRetryButton, scheduleReloadButton]) {
            if (button.visible && button.enabled) {
                button.forceActiveFocus(Qt.OtherFocusReason)
                return
            }
        }
        focusSelectedChannel()
    }

    Component.onCompleted: FrameScheduler.afterNextFrame(function() { page.focusPreview() }, page)

    Rectangle { anchors.fill: parent; color: Theme.backgroundBase }

    Item {
        anchors.fill: parent
        anchors.margins: UiPreferences.safeAreaPadding

        Item {
            id: header
            objectName: "liveGuideHeader"
            width: parent.width
            height: 66
            Row {
                anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                spacing: 12
                AppButton {
                    objectName: "liveGuideBack"
                    kind: "icon"
                    iconName: "back"
                    tooltip: "Voltar"
                    onClicked: page.close(undefined)
                }
                AppIcon { anchors.verticalCenter: parent.verticalCenter; name: "live"; color: Theme.liveColor; size: 24 }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    ThemedText { role: "largeLabel"; color: Theme.muted; text: "TV AO VIVO · GUIA DE PROGRAMAÇÃO" }
                    ThemedText {
                        objectName: "liveGuideTitle"
                        width: Math.min(implicitWidth, header.width * 0.6)
                        role: "largeTitle"
                        maximumLineCount: 1
                        text: guide.selectedName
                    }
                }
            }
            ThemedText {
                objectName: "liveGuideSource"
                visible: text.length > 0
                anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter }
                role: "largeLabel"
                color: Theme.muted
                text: guide.sourceName
            }
            Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline }
        }

        Item {
            id: body
            anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

            LiveCategoryRail {
                id: rail
                objectName: "liveGuideRail"
                anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                // Rail and channel columns widen with the text size, so names keep their words.
                width: (page.compact ? 176 : 224) * Theme.fontScale
                groups: guide.groups
                selectedGroup: guide.selectedGroup
                favoritesOnly: guide.favoritesOnly
                loading: guide.catalogLoading
                favoritesCount: guide.favoritesCount
                keyPrefix: "live-guide"
                allLabel: "Todos os canais"
                onFavoritesChosen: guide.showFavorites()
                onGroupChosen: (group) => guide.selectGroup(group)
                onMoveRight: page.focusFirstChannel()
            }
            Rectangle { id: railRule; anchors { left: rail.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.outline }

            Item {
                id: channels
                objectName: "live-guide-channels"
                anchors { left: railRule.right; top: parent.top; bottom: parent.bottom }
                width: (page.compact ? 268 : 336) * Theme.fontScale

                Item {
                    id: channelTitle
                    width: parent.width
                    height: 56
                    ThemedText { x: 14; y: 12; role: "largeLabel"; color: Theme.muted; text: "CANAIS" }
                    ThemedText {
                        objectName: "liveGuideChannelCount"
                        anchors { right: parent.right; rightMargin: 14 }
                        y: 12
                        role: "largeLabel"
                        color: Theme.primary
                        text: String(guide.visibleCount)
                    }
                    ThemedText {
                        x: 14
                        y: 32
                        width: parent.width - 28
                        role: "smallBody"
                        pixelSize: 10
                        maximumLineCount: 1
                        text: "OK: ABRIR · SEGURE OK: ADICIONAR OU REMOVER FAVORITO"
                    }
                }
                AppSpinner {
                    objectName: "liveGuideChannelsLoading"
                    anchors.centerIn: parent
                    visible: guide.channelsLoading
                    running: visible
                }
                Column {
                    objectName: "liveGuideChannelsError"
                    anchors.centerIn: parent
                    width: parent.width - 32
                    spacing: 10
                    visible: !guide.catalogLoading && guide.catalogError.length > 0
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; color: Theme.error }
                    ThemedText {
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: guide.catalogError
                    }
                    AppButton {
                        objectName: "liveGuideChannelsRetry"
                        anchors.horizontalCenter: parent.horizontalCenter
                        kind: "outlined"
                        iconName: "sync"
                        text: "Tentar novamente"
                        onClicked: guide.reloadCatalog()
                    }
                }
                ThemedText {
                    objectName: "liveGuideChannelsEmpty"
                    anchors.centerIn: parent
                    visible: !guide.catalogLoading && guide.catalogError.length === 0 && guide.visibleCount === 0
                    text: guide.emptyText
                }
                ListView {
                    id: channelList
                    objectName: "liveGuideChannelList"
                    anchors { left: parent.left; right: parent.right; top: channelTitle.bottom; bottom: parent.bottom; margins: 10 }
                    visible: !guide.channelsLoading && guide.catalogError.length === 0
                    clip: true
                    spacing: 5
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    // Up and Down stay among the channels: past the last one lies the
                    // rail, where OK would change the category unseen.
                    readonly property bool stopsAtEnds: true
                    model: guide.channelRows
                    Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }
                    // The widest position number of the list, in the tiles' own font.
                    ThemedText {
                        id: positionProbe
                        visible: false
                        role: "largeLabel"
                        text: String(Math.max(1, guide.visibleCount))
                    }
                    delegate: GuideChannelTile {
                        width: ListView.view.width
                        positionWidth: Math.max(28, Math.ceil(positionProbe.implicitWidth))
                        tipKeepsClear: [preview, scheduleHead]
                        onActivated: guide.activateChannel(key)
                        onFavoriteToggled: guide.toggleFavorite(key)
                        // Left while OK still moves the focus to the preview acts from
                        // the preview, whose Left comes back to this channel.
                        onMoveLeft: {
                            if (guide.previewFocusPending(key))
                                guide.dropPreviewFocus()
                            else
                                rail.focusSelected()
                        }
                    }
                }
            }
            Rectangle { id: channelRule; anchors { left: channels.right; top: parent.top; bottom: parent.bottom } width: 1; color: Theme.outline }

            Item {
                id: right
                anchors { left: channelRule.right; right: parent.right; top: parent.top; bottom: parent.bottom
                          leftMargin: 16; topMargin: 12; rightMargin: 16; bottomMargin: 14 }

                LivePreviewArea {
                    id: preview
                    width: parent.width
                    height: (parent.height - 12) * 6 / 11
                    channelName: guide.selectedName
                    previewModel: livePreview
                }
                DirectionKeys { target: preview; left: true; onPressed: page.focusSelectedChannel() }
                DirectionKeys { target: preview.retryButton; down: true; onPressed: page.focusBelowPreviewRetry() }

                Rectangle {
                    id: schedule
                    objectName: "live-guide-schedule"
                    anchors { left: parent.left; right: parent.right; top: preview.bottom; topMargin: 12; bottom: parent.bottom }
                    radius: 14
                    color: Qt.rgba(0x0E / 255, 0x20 / 255, 0x18 / 255, 0.92)
                    border.width: 1
                    border.color: Theme.outline

                    Item {
                        id: scheduleHead
                        objectName: "liveGuideScheduleHead"
                        width: parent.width
                        height: 44
                        Row {
                            anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                            spacing: 8
                            AppIcon { name: "grid"; color: Theme.liveColor; size: 16 }
                            ThemedText { role: "largeLabel"; text: "PROGRAMAÇÃO" }
                            ThemedText {
                                objectName: "liveGuideScheduleName"
                                width: Math.max(0, scheduleHead.width - 160)
                                role: "smallBody"
                                maximumLineCount: 1
                                text: guide.selectedName
                            }
                        }
                        Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline }
                    }

                    Item {
                        id: scheduleBody
                        objectName: "liveGuideScheduleBody"
                        anchors { left: parent.left; right: parent.right; top: scheduleHead.bottom; bottom: parent.bottom }

                        Column {
                            objectName: "scheduleDisabled"
                            anchors.centerIn: parent
                            visible: guide.scheduleState === LiveGuideModel.Disabled
                            spacing: 8
                            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "close"; color: Theme.muted }
                            ThemedText { text: "O guia está desativado nas Configurações." }
                        }
                        Column {
                            objectName: "scheduleLoading"
                            anchors.centerIn: parent
                            visible: guide.scheduleState === LiveGuideModel.Loading
                            spacing: 8
                            AppSpinner { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
                            ThemedText { objectName: "scheduleLoadingText"; text: guide.scheduleLoadingText }
                        }
                        Column {
                            objectName: "scheduleFailed"
                            anchors.centerIn: parent
                            visible: guide.scheduleState === LiveGuideModel.Failed
                            spacing: 8
                            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "sync"; color: Theme.error }
                            ThemedText { anchors.horizontalCenter: parent.horizontalCenter; text: "O guia demorou para responder." }
                            AppButton {
                                id: scheduleRetryButton
                                objectName: "scheduleRetry"
                                anchors.horizontalCenter: parent.horizontalCenter
                                kind: "text"
                                iconName: "sync"
                                text: "Tentar novamente"
                                onClicked: guide.reloadSchedule()
                            }
                        }
                        Column {
                            objectName: "scheduleEmpty"
                            anchors.centerIn: parent
                            visible: guide.scheduleState === LiveGuideModel.Empty
                            spacing: 8
                            AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "info"; color: Theme.muted }
                            ThemedText { anchors.horizontalCenter: parent.horizontalCenter; text: "Programação ainda não disponível para este canal." }
                            AppButton {
                                id: scheduleReloadButton
                                objectName: "scheduleReload"
                                anchors.horizontalCenter: parent.horizontalCenter
                                kind: "text"
                                iconName: "sync"
                                text: "Recarregar guia"
                                onClicked: guide.reloadSchedule()
                            }
                        }
                        ListView {
                            id: scheduleList
                            objectName: "schedulePrograms"
                            // Every time reads two-digit hours and minutes, and the digits
                            // of the theme's fonts are all as wide, so this holds any row.
                            readonly property real timeWidth: Math.max(92, Math.ceil(timeProbe.implicitWidth) + 4)
                            ThemedText {
                                id: timeProbe
                                visible: false
                                role: "largeLabel"
                                text: "00:00 \u2013 00:00"
                            }
                            anchors.fill: parent
                            visible: guide.scheduleState === LiveGuideModel.Programs
                            clip: true
                            boundsBehavior: Flickable.StopAtBounds
                            model: guide.scheduleRows
                            delegate: Rectangle {
                                id: programRow
                                required property int index
                                required property string times
                                required property string title
                                required property string description
                                required property bool current
                                objectName: "scheduleRow" + index
                                width: ListView.view.width
                                height: Math.max(44, rowText.implicitHeight + 16)
                                color: programRow.current ? Theme.primaryWash : "transparent"
                                ThemedText {
                                    objectName: "programTimes"
                                    x: 14
                                    y: 8
                                    width: scheduleList.timeWidth
                                    role: "largeLabel"
                                    color: programRow.current ? Theme.liveColor : Theme.muted
                                    text: programRow.times
                                }
                                Column {
                                    id: rowText
                                    x: 14 + scheduleList.timeWidth + 8
                                    y: 8
                                    width: parent.width - x - 14
                                    spacing: 2
                                    Row {
                                        width: parent.width
                                        spacing: 6
                                        ThemedText {
                                            id: nowLabel
                                            objectName: "programNow"
                                            visible: programRow.current
                                            role: "largeLabel"
                                            color: Theme.liveColor
                                            text: "AGORA"
                                        }
                                        ThemedText {
                                            objectName: "programTitle"
                                            width: parent.width - (programRow.current ? nowLabel.implicitWidth + parent.spacing : 0)
                                            role: "mediumTitle"
                                            maximumLineCount: 1
                                            text: programRow.title
                                        }
                                    }
                                    ThemedText {
                                        visible: programRow.description.length > 0
                                        width: parent.width
                                        role: "smallBody"
                                        maximumLineCount: 1
                                        text: programRow.description
                                    }
                                }
                                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.outline }
                            }
                        }
                    }
                }
            }
        }
    }
}
