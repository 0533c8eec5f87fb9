import QtQuick
import Orvik

// A page or dialog on the navigator. `canPop` false makes the navigator refuse a pop
// and call popRefused() instead (the route's pop guard).
FocusScope {
    id: route
    property bool canPop: true
    property var navigator: null
    signal popRefused()

    function close(result) {
        if (navigator)
            navigator.close(route, result)
    }
}
