import QtQuick
import Orvik

// The root view: the remote-control boundary around the background around the one
// navigator, with the notice area above everything.
RemoteControlBoundary {
    id: root
    required property OrvikAppState appState
    width: parent ? parent.width : 1280
    height: parent ? parent.height : 720
    navigator: navigator
    readonly property var hostWindow: Window.window
    onHostWindowChanged: if (hostWindow) Theme.paintPalette(hostWindow.palette)

    AppBackground {
        anchors.fill: parent
        AppNavigator {
            id: navigator
            objectName: "navigator"
            anchors.fill: parent
            initialRoute: homeRoute
        }
    }
    NoticeArea {
        anchors.fill: parent
    }

    Component {
        id: homeRoute
        Route {
            objectName: "homeRoute"
            Loader {
                id: first
                anchors.fill: parent
                focus: true
                sourceComponent: root.appState.startupFinished ? shell : startup
            }
        }
    }
    Component {
        id: startup
        StartupView { objectName: "startupView" }
    }
    Component {
        id: shell
        AppUpdateHost {
            objectName: "appUpdateHost"
            appState: root.appState
            focus: true
            LibraryShell {
                objectName: "libraryShell"
                anchors.fill: parent
                focus: true
                controller: root.appState
            }
        }
    }
}
