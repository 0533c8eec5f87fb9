import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The main screen: the home menu, or the library with its header, category rail
// and grid, the loading line or the import banner over the grid.
FocusScope {
    id: shell
    objectName: "libraryShell"
    property alias controller: model.controller
    readonly property alias model: model

    LibraryShellModel {
        id: model
        view: shell
        grid: libraryLoader.item ? libraryLoader.item.gridList : null
        rail: libraryLoader.item ? libraryLoader.item.railItem : null
        gridWidth: libraryLoader.item ? libraryLoader.item.gridWidth : 0
        onExitRequested: if (shell.Window.window) shell.Window.window.close()
        onShowHomeChanged: {
            if (showHome)
                FrameScheduler.afterNextFrame(function() { if (homeLoader.item) homeLoader.item.forceActiveFocus() }, shell)
            else
                FrameScheduler.afterNextFrame(function() { model.focusLibraryStart() }, shell)
        }
        onChanged: if (!showHome) FrameScheduler.afterNextFrame(function() { model.focusLibraryStart() }, shell)
    }

    Item {
        id: content
        anchors.fill: parent
        anchors.margins: UiPreferences.safeAreaPadding

        Loader {
            id: homeLoader
            anchors.fill: parent
            active: model.showHome
            focus: model.showHome
            sourceComponent: HomeMenu {
                objectName: "homeMenu"
                focus: true
                sourceCount: model.sourceCount
                completedDownloadCount: model.completedDownloadCount
                onLiveChosen: model.openCategory("live", true)
                onMoviesChosen: model.openCategory("movies", false)
                onSeriesChosen: model.openCategory("series", false)
                onPlaylistsChosen: model.openSources()
                onDownloadsChosen: model.openDownloads()
                onSettingsChosen: model.openSettings()
            }
        }

        Loader {
            id: libraryLoader
            anchors.fill: parent
            active: !model.showHome
            focus: !model.showHome
            sourceComponent: libraryLayout
        }
    }

    Component {
        id: libraryLayout
        FocusScope {
            objectName: "library"
            readonly property alias gridList: grid.list
            readonly property Item railItem: railLoader.item
            readonly property real gridWidth: grid.width

            LibraryHeader {
                id: header
                anchors { left: parent.left; right: parent.right; top: parent.top }
                shellModel: model
            }

            Item {
                id: body
                anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }

                Loader {
                    id: railLoader
                    active: model.showRail
                    width: active ? LibraryLayout.railWidth(body.width) : 0
                    anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
                    sourceComponent: LiveCategoryRail {
                        groups: model.groups
                        selectedGroup: model.selectedGroup
                        favoritesOnly: model.favoritesOnly
                        loading: model.railLoading
                        groupCounts: model.groupCounts
                        keyPrefix: "library-" + model.kindWord
                        allLabel: model.railAllLabel
                        onFavoritesChosen: model.showRailFavorites()
                        onGroupChosen: (group) => model.selectGroup(group)
                        onMoveRight: model.moveFromCategoryToCatalog()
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
                    shellModel: model
                }
                Item {
                    anchors { left: grid.left; right: grid.right; top: grid.top }
                    height: banner.visible ? banner.height : 2
                    Controls.ProgressBar {
                        objectName: "loadingLine"
                        visible: model.isLoading && !model.importing
                        indeterminate: true
                        width: parent.width
                        height: 2
                    }
                    ImportBanner {
                        id: banner
                        objectName: "importBanner"
                        visible: model.importing
                        width: parent.width
                        message: model.importMessage
                        fraction: model.importFraction
                        percent: model.importPercent
                    }
                }
            }
        }
    }
}
