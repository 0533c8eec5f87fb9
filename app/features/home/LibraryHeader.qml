import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// Back to the home menu, the section title, the search field, refresh and import.
Item {
    id: header
    property var shellModel
    readonly property bool narrow: LibraryLayout.headerNarrow(width)
    height: 104

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 1
        color: Theme.outline
    }

    Row {
        id: leading
        anchors { left: parent.left; leftMargin: 20; verticalCenter: parent.verticalCenter }
        spacing: 14
        AppButton {
            objectName: "back-to-home-button"
            kind: "icon"
            iconName: "back"
            tooltip: "Voltar ao início"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: header.shellModel.showHomeMenu()
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: header.width - leading.x - 14 - 48 - trailing.width - 40
            ThemedText {
                objectName: "sourceLine"
                width: parent.width
                role: "largeLabel"
                color: Theme.moviesColor
                font.capitalization: Font.AllUppercase
                text: header.shellModel.sourceLine
                maximumLineCount: 1
            }
            ThemedText {
                objectName: "sectionTitle"
                width: parent.width
                role: "largeHeading"
                pixelSize: header.narrow ? 28 : 0
                text: header.shellModel.title
                maximumLineCount: 1
            }
        }
    }

    Row {
        id: trailing
        anchors { right: parent.right; rightMargin: 20; verticalCenter: parent.verticalCenter }
        spacing: 10

        Rectangle {
            width: LibraryLayout.searchWidth(header.width)
            height: 48
            radius: Theme.buttonRadius
            color: Theme.surface
            border.color: field.activeFocus ? Theme.focusRing : Theme.outline
            border.width: field.activeFocus ? Theme.focusRingWidth : 1
            AppIcon {
                id: searchIcon
                name: "search"
                size: 16
                color: Theme.muted
                anchors { left: parent.left; leftMargin: 10; verticalCenter: parent.verticalCenter }
            }
            Controls.TextField {
                id: field
                objectName: "searchField"
                anchors { left: searchIcon.right; right: clear.left; verticalCenter: parent.verticalCenter; leftMargin: 4 }
                placeholderText: "Buscar conteúdo"
                placeholderTextColor: Theme.muted
                color: Theme.surfaceText
                font.pixelSize: Theme.size(14)
                background: null
                text: header.shellModel.searchText
                onTextEdited: header.shellModel.search(text)
                Connections {
                    target: header.shellModel
                    function onSearchTextChanged() {
                        if (field.text !== header.shellModel.searchText)
                            field.text = header.shellModel.searchText
                    }
                }
            }
            AppButton {
                id: clear
                objectName: "clearSearchButton"
                visible: header.shellModel.searchText.length > 0
                width: visible ? 40 : 0
                height: 40
                kind: "icon"
                iconName: "close"
                tooltip: "Limpar busca"
                anchors { right: parent.right; rightMargin: 4; verticalCenter: parent.verticalCenter }
                onClicked: {
                    field.text = ""
                    header.shellModel.search("")
                }
            }
        }
        AppButton {
            objectName: "refresh-playlists-button"
            kind: "outlined"
            iconName: "sync"
            text: LibraryLayout.refreshLabel(header.width)
            onClicked: header.shellModel.refresh()
        }
        AppButton {
            objectName: "importButton"
            kind: header.narrow ? "icon" : "filled"
            iconName: "plus"
            text: header.narrow ? "" : "Importar lista"
            tooltip: "Importar lista"
            color: Theme.primary
            onClicked: header.shellModel.openImport()
        }
    }
}
