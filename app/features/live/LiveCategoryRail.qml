import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The category column: everything, the favourites and one tile per group. It holds
// no catalog state; it reports the user's choice and the wish to move right.
FocusScope {
    id: rail
    // A CategoryGroups value: the groups in display order and their counts.
    property var groups
    property var selectedGroup: null
    property bool favoritesOnly: false
    property bool loading: false
    property int favoritesCount: -1
    property string keyPrefix
    property string allLabel
    readonly property alias list: list
    signal favoritesChosen()
    signal groupChosen(var group)
    signal moveRight()

    objectName: keyPrefix + "-groups"

    // Focuses the tile of the current choice (the first tile when none is chosen).
    function focusSelected() {
        if (rail.loading || list.count === 0)
            return false
        let index = railModel.selectedIndex()
        if (index < 0)
            index = 0
        list.positionViewAtIndex(index, ListView.Contain)
        list.forceLayout()
        const tile = list.itemAtIndex(index)
        if (!tile)
            return false
        tile.forceActiveFocus(Qt.OtherFocusReason)
        return true
    }

    LiveCategoryRailModel {
        id: railModel
        groups: rail.groups
        selectedGroup: rail.selectedGroup
        favoritesOnly: rail.favoritesOnly
        favoritesCount: rail.favoritesCount
        keyPrefix: rail.keyPrefix
        allLabel: rail.allLabel
    }

    Row {
        id: heading
        x: 16
        y: 14
        spacing: 8
        ThemedText { role: "largeLabel"; text: "CATEGORIAS"; color: Theme.muted }
        ThemedText { objectName: "railGroupCount"; role: "largeLabel"; text: String(railModel.groupCount); color: Theme.primary }
    }

    AppSpinner {
        objectName: "railLoading"
        anchors.centerIn: parent
        visible: rail.loading
        running: visible
    }

    ListView {
        id: list
        objectName: "railList"
        visible: !rail.loading
        anchors { left: parent.left; right: parent.right; top: heading.bottom; bottom: parent.bottom; margins: 10 }
        clip: true
        spacing: 4
        focus: true
        keyNavigationEnabled: false
        boundsBehavior: Flickable.StopAtBounds
        model: rail.loading ? null : railModel
        delegate: CategoryTile {
            required property string key
            required property int role
            required property string group
            width: ListView.view.width
            objectName: key
            onTapped: {
                if (role === LiveCategoryRailModel.FavoritesFilter)
                    rail.favoritesChosen()
                else if (role === LiveCategoryRailModel.AllFilter)
                    rail.groupChosen(null)
                else
                    rail.groupChosen(group)
            }
            onMoveRight: rail.moveRight()
        }
    }
}
