import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The catalog area: a loading view, the empty view, or a list of rows (section
// headers, card rows, series folder rows and the load-more button) that builds
// only what shows.
Item {
    id: grid
    property var shellModel
    readonly property alias list: list
    readonly property real innerWidth: width - 56
    // Each view keeps its own scroll position while the shell lives.
    property var scrollPositions: ({})
    property string shownKey: ""

    Column {
        objectName: "catalogLoading"
        visible: grid.shellModel.gridMode === LibraryShellModel.Loading
        anchors.centerIn: parent
        spacing: 12
        AppSpinner { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
        ThemedText { objectName: "catalogLoadingText"; role: "body"; text: grid.shellModel.loadingText }
    }

    Column {
        objectName: "emptyLibrary"
        visible: grid.shellModel.gridMode === LibraryShellModel.Empty
        anchors.centerIn: parent
        spacing: 14
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 66; height: 66; radius: 33
            color: Theme.primaryTint
            AppIcon {
                anchors.centerIn: parent
                name: grid.shellModel.emptyIcon
                color: Theme.primary
                size: 28
            }
        }
        ThemedText {
            objectName: "emptyTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            role: "largeTitle"
            text: grid.shellModel.emptyTitle
        }
        ThemedText {
            anchors.horizontalCenter: parent.horizontalCenter
            role: "smallBody"
            text: grid.shellModel.emptyLine
        }
        AppButton {
            objectName: "importFirstButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: grid.shellModel.emptyKind === "library"
            iconName: "plus"
            text: "Importar primeira lista"
            onClicked: grid.shellModel.openImport()
        }
        AppButton {
            objectName: "retryLoadButton"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: grid.shellModel.emptyKind === "failure"
            iconName: "sync"
            text: "Tentar novamente"
            onClicked: grid.shellModel.retryLoad()
        }
    }

    function showRow(row) {
        list.forceLayout()
        list.positionViewAtIndex(row, ListView.Contain)
        list.forceLayout()
    }

    // Scrolls so that `item` stands at `alignment` of the viewport's height.
    function revealItem(item, alignment, duration) {
        if (!item)
            return
        var inList = item.mapToItem(list.contentItem, 0, 0)
        var target = inList.y - alignment * list.height
        var lowest = list.originY
        var highest = list.originY + Math.max(0, list.contentHeight - list.height)
        target = Math.max(lowest, Math.min(highest, target))
        scroller.stop()
        if (duration <= 0 || Theme.duration(duration) === 0) {
            list.contentY = target
        } else {
            scroller.to = target
            scroller.duration = Theme.duration(duration)
            scroller.start()
        }
    }
    NumberAnimation { id: scroller; target: list; property: "contentY"; easing.type: Easing.OutCubic }

    Connections {
        target: grid.shellModel
        function onChanged() {
            var key = grid.shellModel.storageKey
            if (key === grid.shownKey)
                return
            grid.scrollPositions[grid.shownKey] = list.contentY
            grid.shownKey = key
            var kept = grid.scrollPositions[key]
            list.forceLayout()
            list.contentY = kept !== undefined ? kept : list.originY
        }
    }

    // The pointer reaches further pages as the keys do: the wheel turned down at the
    // end of the list, or a drag or flick that ends there, loads the next one.
    function loadMoreAtEnd() {
        if (list.visible && list.atYEnd && grid.shellModel.hasMore && !grid.shellModel.isLoadingMore)
            grid.shellModel.loadMoreFromPointer()
    }
    MouseArea {
        objectName: "catalogWheel"
        anchors.fill: list
        z: 1
        enabled: list.visible
        acceptedButtons: Qt.NoButton
        onWheel: (wheel) => {
            // The list below scrolls as usual.
            wheel.accepted = false
            if (wheel.angleDelta.y < 0 || wheel.pixelDelta.y < 0)
                Qt.callLater(grid.loadMoreAtEnd)
        }
    }

    ListView {
        id: list
        objectName: "catalogGrid"
        onMovementEnded: grid.loadMoreAtEnd()
        anchors.fill: parent
        visible: grid.shellModel.gridMode === LibraryShellModel.Catalog || grid.shellModel.gridMode === LibraryShellModel.Series
        clip: true
        focus: true
        keyNavigationEnabled: false
        // No current row: the keys move between cards, and a current row would take
        // the focus from the card as rows come in above it (the continue-watching
        // row after a first play).
        currentIndex: -1
        boundsBehavior: Flickable.StopAtBounds
        cacheBuffer: 260
        model: grid.shellModel.rows
        Controls.ScrollBar.vertical: Controls.ScrollBar {
            width: Theme.scrollbarThickness
            contentItem: Rectangle { radius: 10; color: Qt.rgba(0x2A / 255, 0xB8 / 255, 0xA0 / 255, 0.58) }
        }

        // A row builds only the parts of its own type: a card row has no header or
        // button to make, which is most of what the first screen of a section costs.
        delegate: Item {
            id: row
            required property string key
            required property int type
            required property string title
            required property string countText
            required property string source
            required property int start
            required property int length
            required property int slots
            required property string label
            required property bool busy
            objectName: "row-" + key
            width: ListView.view.width
            height: type === LibraryShellModel.HeaderRow ? 56
                  : type === LibraryShellModel.CardsRow ? 122 + 13
                  : type === LibraryShellModel.FoldersRow ? LibraryLayout.folderHeight(grid.Window.height) + 14
                  : type === LibraryShellModel.LoadMoreRow ? 72
                  : 8

            Loader {
                anchors.fill: parent
                sourceComponent: row.type === LibraryShellModel.HeaderRow ? headerPart
                               : row.type === LibraryShellModel.CardsRow || row.type === LibraryShellModel.FoldersRow ? cardsPart
                               : row.type === LibraryShellModel.LoadMoreRow ? loadMorePart
                               : null
            }

            // Section header: the title, a rule and the count.
            Component {
                id: headerPart
                Item {
                    ThemedText {
                        id: headerTitle
                        objectName: "sectionHeaderTitle"
                        role: "largeLabel"
                        font.capitalization: Font.SmallCaps
                        text: row.title
                        anchors { left: parent.left; leftMargin: 28; bottom: parent.bottom; bottomMargin: 12 }
                    }
                    Rectangle {
                        height: 1
                        color: Theme.outline
                        anchors { left: headerTitle.right; right: headerCount.left; leftMargin: 12; rightMargin: 12; verticalCenter: headerTitle.verticalCenter }
                    }
                    ThemedText {
                        id: headerCount
                        objectName: "sectionHeaderCount"
                        role: "smallBody"
                        text: row.countText
                        anchors { right: parent.right; rightMargin: 28; verticalCenter: headerTitle.verticalCenter }
                    }
                }
            }

            Component {
                id: cardsPart
                Item {
                    Row {
                        id: cells
                        readonly property bool folders: row.type === LibraryShellModel.FoldersRow
                        x: 28
                        spacing: folders ? 14 : 13
                        readonly property real cellWidth: row.slots > 0 ? (grid.innerWidth - (row.slots - 1) * spacing) / row.slots : 0
                        Repeater {
                            model: row.slots
                            Loader {
                                required property int index
                                width: cells.cellWidth
                                height: cells.folders ? LibraryLayout.folderHeight(grid.Window.height) : 122
                                active: index < row.length
                                sourceComponent: cells.folders ? folderCard : contentCard
                                readonly property var cardData: grid.shellModel.card(row.source, row.start + index, grid.shellModel.revision)
                                Component {
                                    id: contentCard
                                    ContentCard { shellModel: grid.shellModel; cardData: parent ? parent.cardData : ({}) }
                                }
                                Component {
                                    id: folderCard
                                    SeriesFolderCard { shellModel: grid.shellModel; cardData: parent ? parent.cardData : ({}) }
                                }
                            }
                        }
                    }
                }
            }

            Component {
                id: loadMorePart
                Item {
                    AppButton {
                        id: loadMoreButton
                        objectName: row.key
                        anchors.centerIn: parent
                        kind: "outlined"
                        iconName: row.busy ? "sync" : "expand"
                        text: row.label
                        onClicked: if (!row.busy) grid.shellModel.loadMoreAndFocusContinuation()
                        Component.onCompleted: grid.shellModel.attachFocus("loadMore", loadMoreButton)
                    }
                }
            }
        }
    }
}
