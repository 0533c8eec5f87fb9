import QtQuick
import Orvik

// A full-screen route that leaves on the first back press after a 220 ms grace time
// and the next frame, however many back events arrive: every later one is absorbed.
// The page gets `route` and may call route.requestPop() itself.
Route {
    id: route
    property Component page
    property bool allowPop: false
    property bool popRequested: false
    readonly property alias pageItem: loader.item

    canPop: allowPop
    onPopRefused: requestPop()

    function requestPop() {
        if (popRequested)
            return
        popRequested = true
        UiClock.start(220, function() {
            route.allowPop = true
            FrameScheduler.afterNextFrame(function() {
                if (route.navigator)
                    route.navigator.maybePop()
            }, route)
        }, route)
    }

    Loader {
        id: loader
        anchors.fill: parent
        focus: true
        sourceComponent: route.page
        onLoaded: if (item.hasOwnProperty("route")) item.route = route
    }
}
