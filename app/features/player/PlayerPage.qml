import QtQuick
import QtQuick.Controls
import Orvik

// The full-screen player: the video, the caption line, the overlay (top bar, centre,
// live guide strip, bottom bar) and the next-episode prompt, over the state object.
FocusScope {
    id: page
    objectName: "playerPage"
    property PlayerPageState player
    property var route: null
    readonly property bool live: player ? player.isLive : false

    Component.onCompleted: {
        if (!player)
            return
        player.controls.playerFocus = playerArea
        player.controls.seekBackwardFocus = Qt.binding(function() { return transport.item ? transport.item.backwardButton : null })
        player.controls.playFocus = Qt.binding(function() { return transport.item ? transport.item.playButton : null })
        player.controls.seekForwardFocus = Qt.binding(function() { return transport.item ? transport.item.forwardButton : null })
        player.controls.nextEpisodeFocus = Qt.binding(function() { return prompt.playNowButton })
        player.controls.nextEpisodeCancelFocus = Qt.binding(function() { return prompt.cancelButton })
        player.controls.retryFocus = Qt.binding(function() { return overlay.retryButton })
        player.controls.tracksFocus = Qt.binding(function() { return overlay.tracksButton })
        playerArea.forceActiveFocus()
    }

    function placeFocus() {
        if (player && playerArea.enabled)
            player.controls.restoreFocus()
    }

    Rectangle {
        id: playerArea
        objectName: "player"
        anchors.fill: parent
        color: "black"
        focus: true
        clip: true
        // Back on top after a dialog of any kind, once the navigator has put the keys
        // back where they were: the page places them by what it shows now (the
        // countdown's "Assistir agora", a failure's retry, else the player).
        onEnabledChanged: if (enabled) Qt.callLater(page.placeFocus)
        Keys.onPressed: function(event) {
            event.accepted = page.player ? page.player.handleKey(event.key, event.nativeScanCode, event.isAutoRepeat) : false
        }

        // A click toggles the controls and a moving pointer shows them; the pointer
        // hides together with them.
        MouseArea {
            id: pointerArea
            objectName: "playerPointerArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: page.player && !page.player.overlayShown ? Qt.BlankCursor : Qt.ArrowCursor
            property point last: Qt.point(-1, -1)
            onClicked: if (page.player) page.player.toggleControls()
            onPositionChanged: function(mouse) {
                // Windows report a motion when the pointer has not moved (a redraw, a
                // focus change): only a real move counts.
                if (mouse.x === last.x && mouse.y === last.y)
                    return
                last = Qt.point(mouse.x, mouse.y)
                if (page.player)
                    page.player.showControls()
            }
        }

        // The video, laid out by the display mode.
        VideoSurface {
            id: videoSurface
            anchors.fill: parent
            viewName: "playerVideo"
            shown: page.player ? page.player.showVideo : false
            controller: page.player ? page.player.video : null
            mode: page.player ? page.player.displayMode : DisplayMode.Fit
            aspectRatio: page.player ? page.player.videoAspect : 0
            videoSize: page.player ? Qt.size(page.player.videoWidth, page.player.videoHeight) : Qt.size(0, 0)
        }

        // The external caption line.
        Rectangle {
            objectName: "playerCaption"
            visible: !page.live && page.player !== null && page.player.video !== null && captionText.text.length > 0
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: page.player && page.player.controlsVisible ? 78 : 28
            width: Math.min(captionText.implicitWidth + 28, parent.width - 64)
            height: captionText.implicitHeight + 12
            radius: 8
            color: Qt.rgba(0, 0, 0, 0.72)
            Text {
                id: captionText
                anchors.fill: parent
                anchors.margins: 6
                text: page.player ? page.player.caption : ""
                color: "white"
                font.family: Theme.bodyFamily
                font.pixelSize: Theme.size(24)
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.WordWrap
                textFormat: Text.PlainText
            }
        }

        PlayerOverlay {
            id: overlay
            anchors.fill: parent
            player: page.player
            route: page.route
            transportLoader: transport
        }

        Loader {
            id: transport
            anchors.centerIn: parent
            active: page.player !== null && !page.player.loading && page.player.error.length === 0
            visible: overlay.opacity > 0
            opacity: overlay.opacity
            sourceComponent: page.live ? livePlay : vodTransport
        }

        // Waiting for data while the item plays: the loading sign over the picture,
        // above the transport while the controls show, so they stay in reach.
        LoadingSign {
            objectName: "playerWaiting"
            visible: page.player ? page.player.stalled : false
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.verticalCenter: parent.verticalCenter
            anchors.verticalCenterOffset: overlay.shown ? -(transport.height + height) / 2 - 24 : 0
        }

        Component {
            id: vodTransport
            VodTransportControls { player: page.player }
        }
        Component {
            id: livePlay
            Item {
                property alias playButton: liveButton
                property Item backwardButton: null
                property Item forwardButton: null
                width: liveButton.width
                height: liveButton.height
                PlayPauseControl {
                    id: liveButton
                    player: page.player
                    selected: false
                }
            }
        }

        // Above the bottom bar, clear of the total time and the "ONLINE" badge.
        NextEpisodePrompt {
            id: prompt
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.rightMargin: 32
            anchors.bottomMargin: overlay.bottomBarHeight + 56
            player: page.player
        }
    }
}
