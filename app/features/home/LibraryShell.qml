import QtQuick
import Orvik

// The main screen: the home menu, or the library with its header, category rail
// and grid, the loading line or the import banner over the grid.
FocusScope {
    id: shell
    objectName: "libraryShell"
    property alias controller: shellState.controller
    readonly property alias shellState: shellState

    LibraryShellModel {
        id: shellState
        view: shell
        grid: libraryLoader.item ? libraryLoader.item.gridList : null
        rail: libraryLoader.item ? libraryLoader.item.railItem : null
        gridWidth: libraryLoader.item ? libraryLoader.item.gridWidth : 0
        titleCharacterWidth: titleMetrics.averageCharacterWidth
        onExitRequested: if (shell.Window.window) shell.Window.window.close()
        onShowHomeChanged: {
            if (showHome)
                FrameScheduler.afterNextFrame(function() { if (homeLoader.item) homeLoader.item.forceActiveFocus() }, shell)
            else
                FrameScheduler.afterNextFrame(function() { shellState.focusLibraryStart() }, shell)
        }
        onChanged: if (!showHome) FrameScheduler.afterNextFrame(function() { shellState.focusLibraryStart() }, shell)
    }
    // The cards' title font, measured so the grid gives each card room for a name.
    ThemedText { id: titleProbe; visible: false; role: "mediumTitle" }
    FontMetrics { id: titleMetrics; font: titleProbe.font }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: UiPreferences.safeAreaPadding

        Loader {
            id: homeLoader
            anchors.fill: parent
            active: shellState.showHome
            focus: shellState.showHome
            sourceComponent: HomeMenu {
                objectName: "homeMenu"
                focus: true
                sourceCount: shellState.sourceCount
                completedDownloadCount: shellState.completedDownloadCount
                onLiveChosen: shellState.openCategory("live", true)
                onMoviesChosen: shellState.openCategory("movies", false)
                onSeriesChosen: shellState.openCategory("series", false)
                onPlaylistsChosen: shellState.openSources()
                onDownloadsChosen: shellState.openDownloads()
                onSettingsChosen: shellState.openSettings()
            }
        }

        Loader {
            id: libraryLoader
            anchors.fill: parent
            active: !shellState.showHome
            focus: !shellState.showHome
            sourceComponent: libraryLayout
        }
    }

    Component {
        id: libraryLayout
        FocusScope {
            objectName: "library"
            readonly property Item gridList: grid
            readonly property Item railItem: railLoader.item
            readonly property real gridWidth: grid.width

            LibraryHeader {
                id: header
                anchors { left: parent.left; right: parent.right; top: parent.top }
                shellModel: shellState
            }

            Item {
                id: body
                anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

                Loader {
                    id: railLoader
                    active: shellState.showRail
                    // The rail widens with the text size, so its names keep their words whole.
                    width: active ? LibraryLayout.railWidth(body.width) * Theme.fontScale : 0
                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                    sourceComponent: LiveCategoryRail {
                        groups: shellState.groups
                        selectedGroup: shellState.selectedGroup
                        favoritesOnly: shellState.favoritesOnly
                        loading: shellState.railLoading
                        keyPrefix: "library-" + shellState.kindWord
                        allLabel: shellState.railAllLabel
                        onFavoritesChosen: shellState.showRailFavorites()
                        onGroupChosen: (group) => shellState.selectGroup(group)
                        onMoveRight: shellState.moveFromCategoryToCatalog()
                    }
                }
                Rectangle {
                    id: divider
                    visible: railLoader.active
                    width: visible ? 1 : 0
                    color: Theme.outline
                    anchors { left: railLoader.right; top: parent.top; bottom: parent.bottom }
                }
                LibraryGrid {
                    id: grid
                    anchors { left: divider.right; right: parent.right; top: parent.top; bottom: parent.bottom }
                    shellModel: shellState
                }
                Item {
                    anchors { left: grid.left; right: grid.right; top: grid.top }
                    height: banner.visible ? banner.height : 2
                    AppProgressBar {
                        objectName: "loadingLine"
                        visible: shellState.isLoading && !shellState.importing
                        fraction: -1
                        width: parent.width
                        height: 2
                    }
                    ImportBanner {
                        id: banner
                        objectName: "importBanner"
                        visible: shellState.importing
                        width: parent.width
                        message: shellState.importMessage
                        fraction: shellState.importFraction
                        percent: shellState.importPercent
                    }
                }
            }
        }
    }
}
