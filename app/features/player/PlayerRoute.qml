import QtQuick
import Orvik

// The player's route: one back press leaves it, whatever the page is doing.
SingleBackRoute {
    id: playerRoute
    objectName: "playerRoute"
    property PlayerPageState player
    page: Component {
        PlayerPage {
            player: playerRoute.player
        }
    }
}
