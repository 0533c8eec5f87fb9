import QtQuick
import Orvik

// "Playlists": choose one source or all of them, delete a source, or go on to the
// import and pairing dialogs. The answer tells the shell what comes next.
AppDialog {
    id: dialog
    objectName: "sourcesDialog"
    property alias controller: sources.controller
    readonly property alias sources: sources
    property var answer
    panelWidth: 680

    SourcesDialogModel {
        id: sources
        view: dialog
        onCloseWith: (answer) => { dialog.answer = answer; dialog.close(answer) }
    }

    Column {
        width: parent.width
        spacing: 12

        Item {
            width: parent.width
            height: 52
            Column {
                ThemedText { role: "largeLabel"; text: "BIBLIOTECA"; color: Theme.primary }
                ThemedText { role: "smallHeading"; text: "Playlists" }
            }
            AppButton {
                anchors.right: parent.right
                kind: "icon"
                iconName: "close"
                tooltip: "Fechar"
                onClicked: dialog.close(undefined)
            }
        }

        Item {
            width: parent.width
            height: 390 - 52 - 72
            Column {
                anchors.fill: parent
                spacing: 6
                Rectangle {
                    id: allTile
                    objectName: "sourcesAll"
                    width: parent.width
                    height: 60
                    radius: 10
                    focus: true
                    activeFocusOnTab: true
                    color: sources.allSelected ? Theme.primaryTint : (activeFocus ? Theme.focusTint : "transparent")
                    border.width: activeFocus ? Theme.focusRingWidth * 2 : 0
                    border.color: Theme.focusRing
                    function activate() { sources.select("") }
                    Row {
                        anchors { left: parent.left; leftMargin: 14; verticalCenter: parent.verticalCenter }
                        spacing: 12
                        AppIcon { name: "infinity"; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                        Column {
                            ThemedText { role: "mediumTitle"; text: "Todas as playlists" }
                            ThemedText { objectName: "sourcesAllSubtitle"; role: "smallBody"; text: sources.allSubtitle }
                        }
                    }
                    AppIcon {
                        visible: sources.allSelected
                        name: "check"
                        color: Theme.primary
                        anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
                        Accessible.name: "Seleção ativa"
                    }
                    MouseArea { anchors.fill: parent; onClicked: sources.select("") }
                }
                Rectangle { width: parent.width; height: 1; color: Theme.outline }
                Column {
                    objectName: "sourcesEmpty"
                    visible: sources.empty
                    width: parent.width
                    topPadding: 24
                    spacing: 6
                    AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "playlist"; color: Theme.muted; size: 28 }
                    ThemedText { anchors.horizontalCenter: parent.horizontalCenter; role: "body"; text: "Nenhuma playlist disponível." }
                    ThemedText { anchors.horizontalCenter: parent.horizontalCenter; role: "smallBody"; text: "Importe uma lista ou use Receber pela web." }
                }
                ListView {
                    objectName: "sourcesList"
                    visible: !sources.empty
                    width: parent.width
                    height: parent.height - 67
                    clip: true
                    keyNavigationEnabled: false
                    boundsBehavior: Flickable.StopAtBounds
                    model: sources.rows
                    delegate: Rectangle {
                        id: sourceRow
                        required property string id
                        required property string name
                        required property bool xtream
                        required property string subtitle
                        required property bool selected
                        objectName: "source-" + id
                        width: ListView.view.width
                        height: 64
                        radius: 10
                        activeFocusOnTab: true
                        color: selected ? Theme.primaryTint : (activeFocus ? Theme.focusTint : "transparent")
                        border.width: activeFocus ? Theme.focusRingWidth * 2 : 0
                        border.color: Theme.focusRing
                        function activate() { sources.select(id) }
                        // The delete button lies inside the row: Right reaches it, Left
                        // comes back.
                        readonly property Item navigateRight: deleteButton
                        Rectangle {
                            id: leadingBox
                            width: 40; height: 40; radius: 10
                            color: Theme.surface
                            border.color: Theme.outline
                            anchors { left: parent.left; leftMargin: 12; verticalCenter: parent.verticalCenter }
                            AppIcon { anchors.centerIn: parent; name: sourceRow.xtream ? "server" : "folder"; color: Theme.primary }
                        }
                        Column {
                            anchors { left: leadingBox.right; leftMargin: 12; right: trailingRow.left; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            ThemedText { width: parent.width; role: "mediumTitle"; text: sourceRow.name; maximumLineCount: 1 }
                            ThemedText { objectName: "sourceSubtitle"; width: parent.width; role: "smallBody"; text: sourceRow.subtitle; maximumLineCount: 1 }
                        }
                        MouseArea { anchors.fill: parent; onClicked: sources.select(sourceRow.id) }
                        Row {
                            id: trailingRow
                            anchors { right: parent.right; rightMargin: 8; verticalCenter: parent.verticalCenter }
                            spacing: 6
                            AppIcon {
                                visible: sourceRow.selected
                                name: "check"
                                color: Theme.primary
                                anchors.verticalCenter: parent.verticalCenter
                                Accessible.name: "Playlist ativa"
                            }
                            AppButton {
                                id: deleteButton
                                readonly property Item navigateLeft: sourceRow
                                objectName: "delete-" + sourceRow.id
                                destructive: true
                                kind: "icon"
                                iconName: "close"
                                tooltip: "Excluir playlist"
                                onClicked: sources.confirmDelete(sourceRow.id)
                            }
                        }
                    }
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                objectName: "sourcesReceiveWeb"
                kind: "outlined"
                iconName: "server"
                text: "Receber pela web"
                onClicked: { dialog.answer = "web"; dialog.close("web") }
            }
            AppButton {
                objectName: "sourcesImport"
                iconName: "plus"
                text: "Importar nova lista"
                onClicked: { dialog.answer = "import"; dialog.close("import") }
            }
            AppButton {
                objectName: "sourcesClose"
                kind: "text"
                text: "Fechar"
                onClicked: dialog.close(undefined)
            }
        }
    }
}
