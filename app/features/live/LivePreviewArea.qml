import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The preview box of the live guide: the selected channel's picture, its loading and
// failure states with a retry, and OK for full screen.
Rectangle {
    id: area
    property string channelName
    property var previewModel: null
    // Where the picture goes.
    readonly property alias videoSlot: videoSlot
    // The failure's "Tentar novamente", for the page's keys around it.
    readonly property alias retryButton: retryButton
    // The failure's sentence and retry, for what must not cover them.
    readonly property alias errorView: errorView
    readonly property bool loading: previewModel ? previewModel.loading : false
    readonly property string errorText: previewModel ? previewModel.error : ""
    readonly property bool failed: !loading && errorText.length > 0
    readonly property bool canOpenFullscreen: previewModel ? previewModel.hasVideo : false
    // A failed channel's retry lies below the preview for the remote.
    property Item navigateDown: failed ? retryButton : null

    objectName: "live-guide-preview"
    activeFocusOnTab: true
    radius: 14
    clip: true
    color: "black"
    border.width: activeFocus ? 3 : 1
    border.color: activeFocus ? Theme.focusRing : Theme.outline
    Behavior on border.width { NumberAnimation { duration: Theme.duration(140) } }
    Accessible.role: Accessible.Button
    Accessible.name: channelName

    function openFullscreen() {
        if (previewModel)
            previewModel.openFullscreen()
    }

    RemotePress { target: area; onShortPressed: area.openFullscreen() }

    VideoSurface {
        id: videoSlot
        objectName: "livePreviewVideo"
        anchors.fill: parent
        anchors.margins: 1
        viewName: "livePreviewView"
        shown: area.previewModel !== null && area.previewModel.hasVideo
        controller: area.previewModel ? area.previewModel.videoController : null
        mode: area.previewModel ? area.previewModel.displayMode : DisplayMode.Fit
        aspectRatio: area.previewModel ? area.previewModel.aspectRatio : 0
        videoSize: area.previewModel ? area.previewModel.videoSize : Qt.size(0, 0)
    }

    Column {
        objectName: "livePreviewLoading"
        anchors.centerIn: parent
        visible: area.loading
        spacing: 10
        AppSpinner { anchors.horizontalCenter: parent.horizontalCenter; running: parent.visible }
        ThemedText { anchors.horizontalCenter: parent.horizontalCenter; color: Theme.liveColor; text: "Carregando canal…" }
    }

    Column {
        id: errorView
        objectName: "livePreviewError"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: area.failed
        spacing: 10
        // A preview that fails while it has the focus hands it to the retry, so OK
        // there tries again.
        onVisibleChanged: if (visible && area.activeFocus) retryButton.forceActiveFocus(Qt.OtherFocusReason)
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; color: Theme.error; size: 28 }
        ThemedText {
            objectName: "livePreviewErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: area.errorText
        }
        AppButton {
            id: retryButton
            objectName: "livePreviewRetry"
            property Item navigateUp: area
            // Hidden while the channel loads again: the focus goes back to the preview.
            onVisibleChanged: if (!visible && activeFocus) area.forceActiveFocus(Qt.OtherFocusReason)
            anchors.horizontalCenter: parent.horizontalCenter
            kind: "outlined"
            iconName: "sync"
            text: "Tentar novamente"
            onClicked: if (area.previewModel) area.previewModel.retry()
        }
    }

    Rectangle {
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        height: 48
        gradient: Gradient {
            GradientStop { position: 0.0; color: "transparent" }
            GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.8) }
        }
        ThemedText {
            objectName: "livePreviewName"
            anchors { left: parent.left; leftMargin: 14; right: hint.left; rightMargin: 12; verticalCenter: parent.verticalCenter }
            role: "mediumTitle"
            maximumLineCount: 1
            text: area.channelName
        }
        // Only while OK opens something, on its own scrim so bright video keeps it
        // readable.
        Rectangle {
            id: hint
            objectName: "livePreviewHint"
            visible: area.canOpenFullscreen
            anchors { right: parent.right; rightMargin: 10; verticalCenter: parent.verticalCenter }
            width: visible ? hintRow.implicitWidth + 16 : 0
            height: hintRow.implicitHeight + 8
            radius: 6
            color: Qt.rgba(0, 0, 0, 0.72)
            Row {
                id: hintRow
                anchors.centerIn: parent
                spacing: 6
                AppIcon { name: "expand"; size: 14; color: Theme.surfaceText; anchors.verticalCenter: parent.verticalCenter }
                ThemedText { role: "largeLabel"; color: Theme.surfaceText; text: "OK · TELA CHEIA" }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        z: -1
        onClicked: {
            area.forceActiveFocus(Qt.MouseFocusReason)
            area.openFullscreen()
        }
    }
}
