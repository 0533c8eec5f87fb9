import QtQuick
import QtQuick.Controls
import Orvik

// The overlay: shown while the controls are, and always while loading or failed;
// otherwise transparent and letting taps through to the video.
Item {
    id: overlay
    objectName: "playerOverlay"
    property PlayerPageState player
    property var route: null
    property Loader transportLoader
    readonly property bool live: player ? player.isLive : false
    readonly property bool busy: player ? (player.loading || player.error.length > 0) : true
    readonly property bool shown: player ? player.overlayShown : true
    readonly property alias retryButton: retryButton
    readonly property alias tracksButton: trackButton
    readonly property real bottomBarHeight: bottomBar.height + 28

    opacity: shown ? 1 : 0
    enabled: shown
    Behavior on opacity { NumberAnimation { duration: Theme.animationsDisabled ? 0 : 180 } }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(0, 0, 0, 0.7) }
            GradientStop { position: 0.3; color: "transparent" }
            GradientStop { position: 0.7; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.75) }
        }
    }

    // Top bar.
    Row {
        id: topBar
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 28
        spacing: 18
        AppButton {
            objectName: "playerBackButton"
            kind: "icon"
            iconName: "back"
            tooltip: "Voltar"
            onClicked: if (overlay.route) overlay.route.requestPop()
        }
        Column {
            width: topBar.width - 80 - trackButton.width - liveBadge.width
            anchors.verticalCenter: parent.verticalCenter
            ThemedText {
                objectName: "playerTitle"
                width: parent.width
                role: "largeTitle"
                text: overlay.player ? overlay.player.title : ""
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            ThemedText {
                width: parent.width
                role: "smallBody"
                color: Theme.muted
                text: overlay.player ? overlay.player.groupName : ""
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        AppButton {
            id: trackButton
            objectName: "playerTracksButton"
            visible: overlay.player ? overlay.player.hasTrackChoices : false
            width: visible ? implicitWidth : 0
            kind: "outlined"
            text: "Áudio e legendas"
            iconName: "subtitles"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: if (overlay.player) overlay.player.showTrackSelector()
        }
        Rectangle {
            id: liveBadge
            objectName: "playerLiveBadge"
            visible: overlay.live
            width: visible ? liveText.implicitWidth + 24 : 0
            height: 32
            radius: 6
            color: Theme.error
            anchors.verticalCenter: parent.verticalCenter
            ThemedText {
                id: liveText
                anchors.centerIn: parent
                role: "largeLabel"
                text: "AO VIVO"
                color: Theme.textOnError
            }
        }
    }

    // Centre: the error, else the spinner (the transport lives in the page).
    Column {
        objectName: "playerError"
        visible: overlay.player ? overlay.player.error.length > 0 : false
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 640)
        spacing: 16
        PlayerIcon { name: "noConnection"; size: 42; anchors.horizontalCenter: parent.horizontalCenter }
        ThemedText {
            objectName: "playerErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            role: "mediumTitle"
            text: overlay.player ? overlay.player.error : ""
        }
        AppButton {
            id: retryButton
            objectName: "playerRetryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Tentar novamente"
            iconName: "sync"
            onClicked: if (overlay.player) overlay.player.retryManually()
        }
        onVisibleChanged: if (visible && overlay.player) overlay.player.controls.focusRetry()
    }
    LoadingSign {
        objectName: "playerLoading"
        visible: overlay.player ? overlay.player.loading && overlay.player.error.length === 0 : true
        anchors.centerIn: parent
    }

    // Live guide strip.
    Item {
        objectName: "playerGuide"
        visible: overlay.live && !overlay.busy
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: bottomBar.top
        anchors.bottomMargin: 16
        width: Math.min(760, parent.width - 64)
        height: 52
        AppSpinner {
            objectName: "playerGuideSpinner"
            anchors.centerIn: parent
            width: 28; height: 28
            visible: overlay.player ? overlay.player.guidePending : false
            running: visible
        }
        Rectangle {
            objectName: "playerGuideBox"
            anchors.fill: parent
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.6)
            visible: overlay.player ? !overlay.player.guidePending
                                      && (overlay.player.guideNow.length > 0 || overlay.player.guideNext.length > 0) : false
            Row {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10
                ThemedText { visible: nowTitle.text.length > 0; text: "AGORA"; role: "largeLabel"; color: Theme.primary }
                ThemedText {
                    id: nowTitle
                    visible: text.length > 0
                    text: overlay.player ? overlay.player.guideNow : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: Math.min(implicitWidth, 300)
                }
                ThemedText { visible: nowTitle.text.length > 0 && nextTitle.text.length > 0; text: "•" }
                ThemedText { visible: nextTitle.text.length > 0; text: "A SEGUIR"; role: "largeLabel"; color: Theme.muted }
                ThemedText {
                    id: nextTitle
                    visible: text.length > 0
                    text: overlay.player ? overlay.player.guideNext : ""
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    width: Math.min(implicitWidth, 300)
                }
            }
        }
    }

    // Bottom bar.
    Row {
        id: bottomBar
        visible: !overlay.busy
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 28
        spacing: 16
        Rectangle {
            id: muteButton
            objectName: "playerMuteButton"
            readonly property bool muted: overlay.player ? overlay.player.muted : false
            function activate() { if (overlay.player) overlay.player.toggleMute() }
            width: Theme.buttonMinSize; height: width; radius: width / 2
            activeFocusOnTab: true
            color: activeFocus ? Theme.focusTint : "transparent"
            border.width: activeFocus ? Theme.focusRingWidth * 2 : 0
            border.color: Theme.focusRing
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Button
            Accessible.name: muted ? "Ativar som" : "Silenciar"
            ToolTip.text: Accessible.name
            ToolTip.visible: muteMouse.containsMouse
            PlayerIcon { anchors.centerIn: parent; name: muteButton.muted ? "volumeOff" : "volumeOn" }
            MouseArea { id: muteMouse; anchors.fill: parent; hoverEnabled: true; onClicked: muteButton.activate() }
        }
        Row {
            visible: !overlay.live
            spacing: 12
            width: bottomBar.width - muteButton.width - onlineBadge.width - 2 * bottomBar.spacing
            anchors.verticalCenter: parent.verticalCenter
            ThemedText { objectName: "playerElapsed"; text: overlay.player ? overlay.player.elapsedText : ""; anchors.verticalCenter: parent.verticalCenter }
            // The application's bar (bright elapsed part over a dim track); pressing
            // or dragging along it seeks.
            Item {
                id: slider
                objectName: "playerProgress"
                width: parent.width - 180
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                readonly property bool hasDuration: overlay.player ? overlay.player.durationMs > 0 : false
                readonly property real to: hasDuration ? overlay.player.durationMs : 1
                readonly property real value: hasDuration
                    ? Math.max(0, Math.min(overlay.player.positionMs, overlay.player.durationMs)) : 0
                AppProgressBar {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    height: 6
                    fraction: slider.value / slider.to
                }
                MouseArea {
                    anchors.fill: parent
                    enabled: slider.hasDuration
                    function seekAt(x) {
                        if (overlay.player)
                            overlay.player.seekFromSlider(Math.round(Math.max(0, Math.min(1, x / width)) * slider.to))
                    }
                    onPressed: function(mouse) { seekAt(mouse.x) }
                    onPositionChanged: function(mouse) { if (pressed) seekAt(mouse.x) }
                }
            }
            ThemedText { objectName: "playerTotal"; text: overlay.player ? overlay.player.totalText : ""; anchors.verticalCenter: parent.verticalCenter }
        }
        Row {
            visible: overlay.live
            spacing: 12
            width: bottomBar.width - muteButton.width - onlineBadge.width - 2 * bottomBar.spacing
            anchors.verticalCenter: parent.verticalCenter
            Rectangle { width: parent.width - 90; height: 4; radius: 2; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
            ThemedText { text: "AGORA"; role: "largeLabel"; color: Theme.primary }
        }
        Row {
            id: onlineBadge
            objectName: "playerOnlineBadge"
            spacing: 6
            anchors.verticalCenter: parent.verticalCenter
            PlayerIcon { name: "cloud"; size: 18 }
            ThemedText { text: "ONLINE"; role: "largeLabel" }
        }
    }
}
