import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The information page of one item: artwork over its backdrop, chips, description,
// the now/next of a live channel, and play, download and favourite.
Route {
    id: page
    objectName: "contentDetailsPage"
    readonly property alias model: details
    readonly property color kindColor: details.kind === "movies" ? Theme.moviesColor
                                     : details.kind === "series" ? Theme.seriesColor : Theme.liveColor

    ContentDetailsModel { id: details }

    Rectangle { anchors.fill: parent; color: Theme.backgroundBase }
    RemoteImage {
        anchors.fill: parent
        address: details.backdrop
        fillMode: Image.PreserveAspectCrop
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: Theme.backgroundBase }
            GradientStop { position: 0.55; color: Qt.rgba(0x06 / 255, 0x11 / 255, 0x0C / 255, 0.94) }
            GradientStop { position: 1.0; color: Qt.rgba(page.kindColor.r, page.kindColor.g, page.kindColor.b, 0.11) }
        }
    }

    Item {
        anchors.fill: parent
        anchors.margins: 24 + UiPreferences.safeAreaPadding

        Row {
            id: top
            spacing: 12
            AppButton {
                objectName: "detailsBack"
                kind: "icon"
                iconName: "back"
                tooltip: "Voltar"
                onClicked: page.close(undefined)
            }
            ThemedText {
                objectName: "detailsHeaderLabel"
                anchors.verticalCenter: parent.verticalCenter
                role: "largeLabel"
                color: Theme.muted
                text: details.headerLabel
            }
        }

        Item {
            id: artworkArea
            anchors { left: parent.left; top: top.bottom; topMargin: 18; bottom: parent.bottom }
            width: (parent.width - 32) * 4 / 11
            Rectangle {
                id: artwork
                objectName: "detailsArtwork"
                readonly property real ratio: details.isLive ? 1.6 : 2 / 3
                width: Math.min(360, parent.width, parent.height * ratio)
                height: width / ratio
                anchors.centerIn: parent
                radius: 18
                clip: true
                color: "transparent"
                border.width: 1.4
                border.color: Qt.rgba(page.kindColor.r, page.kindColor.g, page.kindColor.b, 0.55)
                RemoteImage {
                    anchors.fill: parent
                    anchors.margins: 1.4
                    address: details.logo
                    fillMode: details.isLive ? Image.PreserveAspectFit : Image.PreserveAspectCrop
                    fallback: Rectangle {
                        objectName: "detailsArtworkFallback"
                        radius: 17
                        gradient: Gradient {
                            orientation: Gradient.Vertical
                            GradientStop { position: 0.0; color: Qt.rgba(page.kindColor.r, page.kindColor.g, page.kindColor.b, 0.22) }
                            GradientStop { position: 1.0; color: "#0B2117" }
                        }
                        Column {
                            anchors.centerIn: parent
                            width: parent.width - 24
                            spacing: 10
                            AppIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                size: 72
                                color: page.kindColor
                                name: details.kind === "live" ? "live" : details.kind === "movies" ? "movie" : "series"
                            }
                            ThemedText {
                                width: parent.width
                                role: "mediumTitle"
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                                maximumLineCount: 3
                                text: details.name
                            }
                        }
                    }
                }
            }
        }

        Flickable {
            id: column
            objectName: "detailsColumn"
            anchors { left: artworkArea.right; leftMargin: 32; right: parent.right; top: top.bottom; topMargin: 18; bottom: parent.bottom }
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Controls.ScrollBar.vertical: Controls.ScrollBar { policy: Controls.ScrollBar.AsNeeded }

            Column {
                id: body
                width: column.width - 12
                spacing: 14

                ThemedText {
                    objectName: "detailsOverline"
                    width: parent.width
                    role: "largeLabel"
                    color: page.kindColor
                    text: details.overline
                }
                ThemedText {
                    objectName: "detailsName"
                    width: parent.width
                    role: "largeHeading"
                    wrapMode: Text.Wrap
                    maximumLineCount: 3
                    text: details.name
                }
                Flow {
                    objectName: "detailsChips"
                    width: parent.width
                    spacing: 8
                    visible: details.chips.length > 0
                    Repeater {
                        model: details.chips
                        delegate: Rectangle {
                            required property var modelData
                            objectName: modelData.key.length > 0 ? modelData.key : "detailsChip"
                            property string text: modelData.text
                            height: 30
                            width: chipRow.implicitWidth + 22
                            radius: 15
                            color: Qt.rgba(page.kindColor.r, page.kindColor.g, page.kindColor.b, 0.10)
                            border.width: 1
                            border.color: Qt.rgba(page.kindColor.r, page.kindColor.g, page.kindColor.b, 0.34)
                            Row {
                                id: chipRow
                                anchors.centerIn: parent
                                spacing: 6
                                AppIcon {
                                    visible: modelData.icon.length > 0
                                    name: modelData.icon
                                    size: 14
                                    color: page.kindColor
                                }
                                ThemedText { role: "largeLabel"; text: modelData.text }
                            }
                        }
                    }
                }
                ThemedText {
                    objectName: "detailsDescription"
                    width: parent.width
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    text: details.description
                }

                // Now and next of a live channel.
                Item {
                    objectName: "detailsGuide"
                    visible: details.isLive
                    width: parent.width
                    height: visible ? guideBody.height : 0
                    Item {
                        id: guideBody
                        width: parent.width
                        height: details.guideState === ContentDetailsModel.Loading ? 72
                              : details.guideState === ContentDetailsModel.Empty ? emptyBox.height : programs.implicitHeight
                        AppSpinner {
                            objectName: "detailsGuideLoading"
                            anchors.centerIn: parent
                            visible: details.guideState === ContentDetailsModel.Loading
                            running: visible
                        }
                        Rectangle {
                            id: emptyBox
                            objectName: "detailsGuideEmpty"
                            visible: details.guideState === ContentDetailsModel.Empty
                            width: parent.width
                            height: 64
                            radius: 12
                            color: "transparent"
                            border.width: 1
                            border.color: Theme.outline
                            Row {
                                anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                                width: parent.width - 32
                                spacing: 10
                                AppIcon { name: "close"; color: Theme.muted }
                                ThemedText {
                                    width: parent.width - 40
                                    wrapMode: Text.Wrap
                                    text: "Este canal não forneceu programação compatível com o seu identificador."
                                }
                            }
                        }
                        Column {
                            id: programs
                            objectName: "detailsGuidePrograms"
                            visible: details.guideState === ContentDetailsModel.Programs
                            width: parent.width
                            spacing: 8
                            ThemedText { role: "largeLabel"; color: Theme.muted; text: "PROGRAMAÇÃO" }
                            // The label column holds the longer of its two labels at the
                            // current text size.
                            ThemedText { id: nextProbe; visible: false; role: "largeLabel"; text: "A SEGUIR" }
                            ThemedText { id: nowProbe; visible: false; role: "largeLabel"; text: "AGORA" }
                            Repeater {
                                model: details.guideRows
                                delegate: Rectangle {
                                    id: guideRow
                                    required property bool current
                                    required property string label
                                    required property string title
                                    required property string times
                                    required property string description
                                    required property real progress
                                    readonly property color labelColor: guideRow.current ? page.kindColor : Theme.muted
                                    objectName: guideRow.current ? "detailsNow" : "detailsNext"
                                    width: programs.width
                                    height: rowBody.implicitHeight + 20
                                    radius: 12
                                    color: "transparent"
                                    border.width: 1
                                    border.color: Qt.rgba(labelColor.r, labelColor.g, labelColor.b, 0.32)
                                    readonly property real labelWidth:
                                        Math.max(72, Math.ceil(Math.max(nextProbe.implicitWidth, nowProbe.implicitWidth)) + 2)
                                    ThemedText {
                                        objectName: "programLabel"
                                        x: 12
                                        y: 10
                                        width: parent.labelWidth
                                        role: "largeLabel"
                                        color: labelColor
                                        text: guideRow.label
                                    }
                                    Column {
                                        id: rowBody
                                        x: 12 + parent.labelWidth + 12
                                        y: 10
                                        width: parent.width - x - 12
                                        spacing: 4
                                        ThemedText { objectName: "programTitle"; width: parent.width; role: "mediumTitle"; text: guideRow.title }
                                        ThemedText { objectName: "programTimes"; width: parent.width; role: "smallBody"; text: guideRow.times }
                                        ThemedText {
                                            visible: guideRow.description.length > 0
                                            width: parent.width
                                            role: "smallBody"
                                            wrapMode: Text.Wrap
                                            maximumLineCount: 2
                                            text: guideRow.description
                                        }
                                        Rectangle {
                                            objectName: "programProgress"
                                            visible: guideRow.current
                                            width: parent.width
                                            height: 4
                                            radius: 2
                                            color: Theme.outline
                                            Rectangle {
                                                width: parent.width * Math.max(0, guideRow.progress)
                                                height: parent.height
                                                radius: 2
                                                color: page.kindColor
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Flow {
                    width: parent.width
                    spacing: 12
                    AppButton {
                        id: playButton
                        objectName: "detailsPlay"
                        focus: true
                        iconName: "movie"
                        accent: page.kindColor
                        text: details.playText
                        onClicked: details.play()
                    }
                    DownloadActionButton {
                        id: downloadButton
                        objectName: "detailsDownload"
                        controller: details.controller
                        itemJson: details.downloadItem
                    }
                    AppButton {
                        objectName: "detailsFavorite"
                        kind: "outlined"
                        iconName: details.isFavorite ? "heart" : "heartOutline"
                        text: details.favoriteText
                        onClicked: details.toggleFavorite()
                    }
                }

                // Why a copy failed, in the downloads screen's own words: the button
                // alone only offers to try again.
                ThemedText {
                    objectName: "detailsDownloadFailure"
                    width: parent.width
                    visible: text.length > 0
                    text: downloadButton.buttonState.failureText
                    color: Theme.error
                    wrapMode: Text.WordWrap
                }
            }
        }
    }

    Component.onCompleted: FrameScheduler.afterNextFrame(function() {
        if (playButton.visible && playButton.enabled)
            playButton.forceActiveFocus(Qt.OtherFocusReason)
    }, page)
}
