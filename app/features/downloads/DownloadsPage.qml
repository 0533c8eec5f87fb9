import QtQuick
import Orvik

// "DOWNLOADS": every offline copy with its state, size and actions. The first card's
// action button takes the focus, or the back button when there is nothing to show.
SingleBackRoute {
    id: route
    objectName: "downloadsPage"
    property QtObject controller
    readonly property alias downloads: downloadsModel

    DownloadsPageModel {
        id: downloadsModel
        controller: route.controller
        view: route
    }

    page: Component {
        FocusScope {
            id: content
            focus: true

            Column {
                anchors { fill: parent; margins: 32 }
                spacing: 20

                Row {
                    id: header
                    spacing: 14
                    AppButton {
                        id: backButton
                        objectName: "downloadsBack"
                        kind: "icon"
                        iconName: "back"
                        tooltip: "Voltar"
                        focus: downloadsModel.empty
                        onClicked: route.requestPop()
                    }
                    AppIcon { name: "downloadDone"; color: Theme.primary; size: 26; anchors.verticalCenter: parent.verticalCenter }
                    ThemedText { role: "mediumHeading"; text: "DOWNLOADS"; anchors.verticalCenter: parent.verticalCenter }
                }

                Column {
                    objectName: "downloadsEmpty"
                    visible: downloadsModel.empty
                    width: parent.width
                    topPadding: 80
                    spacing: 10
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "download"; color: Theme.muted; size: 64 }
                    ThemedText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        role: "mediumTitle"
                        text: "Nenhum filme ou episódio baixado."
                    }
                    ThemedText {
                        anchors.horizontalCenter: parent.horizontalCenter
                        role: "smallBody"
                        text: "Abra os detalhes de um filme ou episódio para iniciar o download."
                    }
                }

                ListView {
                    id: list
                    objectName: "downloadsList"
                    visible: !downloadsModel.empty
                    focus: !downloadsModel.empty
                    width: parent.width
                    height: parent.height - header.height - parent.spacing
                    spacing: 10
                    clip: true
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    model: downloadsModel.rows
                    delegate: FocusScope {
                        id: card
                        required property int index
                        required property string key
                        required property string name
                        required property bool series
                        required property string status
                        required property bool failed
                        required property bool showProgress
                        required property real progress
                        required property var badges
                        required property string actionLabel
                        required property string actionIcon
                        required property string actionKind
                        objectName: "download-" + key
                        width: ListView.view.width
                        height: Math.max(84, details.implicitHeight + 24)
                        // The list's current card holds the focus: the first one at
                        // the start, then whichever the keys or the mouse reach. The
                        // current index follows its card when the list reorders, so
                        // the focus stays on the card and not on a place in the list.
                        focus: ListView.isCurrentItem
                        onActiveFocusChanged: if (activeFocus) ListView.view.currentIndex = index

                        Rectangle {
                            anchors.fill: parent
                            radius: 14
                            color: Theme.surface
                            border.color: Theme.outline
                        }

                        Rectangle {
                            id: badge
                            width: 48; height: 48; radius: 24
                            color: Theme.backgroundBase
                            anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                            AppIcon { anchors.centerIn: parent; name: card.series ? "series" : "movie"; color: Theme.primary }
                        }
                        Column {
                            id: details
                            anchors { left: badge.right; leftMargin: 14; right: actions.left; rightMargin: 14; verticalCenter: parent.verticalCenter }
                            spacing: 4
                            ThemedText {
                                width: parent.width
                                role: "mediumTitle"
                                text: card.name
                                maximumLineCount: 1
                                elide: Text.ElideRight
                            }
                            ThemedText {
                                objectName: "downloadStatus"
                                width: parent.width
                                role: "smallBody"
                                text: card.status
                                color: card.failed ? Theme.error : Theme.muted
                                maximumLineCount: 2
                                wrapMode: Text.Wrap
                            }
                            Flow {
                                objectName: "downloadBadges"
                                visible: card.badges.length > 0
                                width: parent.width
                                spacing: 6
                                Repeater {
                                    model: card.badges
                                    DownloadMediaBadge {
                                        required property var modelData
                                        icon: modelData.icon
                                        label: modelData.label
                                    }
                                }
                            }
                            AppProgressBar {
                                objectName: "downloadProgress"
                                visible: card.showProgress
                                width: parent.width
                                fraction: card.progress
                            }
                        }
                        Row {
                            id: actions
                            anchors { right: parent.right; rightMargin: 12; verticalCenter: parent.verticalCenter }
                            spacing: 8
                            AppButton {
                                objectName: "downloadAction"
                                focus: true
                                kind: card.actionKind
                                iconName: card.actionIcon
                                text: card.actionLabel
                                onClicked: downloadsModel.activate(card.key)
                            }
                            AppButton {
                                objectName: "downloadDelete"
                                destructive: true
                                kind: "icon"
                                iconName: "delete"
                                tooltip: "Excluir download"
                                onClicked: downloadsModel.confirmDelete(card.key)
                            }
                        }
                    }
                }
            }
        }
    }
}
