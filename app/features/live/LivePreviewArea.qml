import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik
import Orvik.Video

// The preview box of the live guide: the selected channel's picture, its loading and
// failure states with a retry, and OK for full screen.
Rectangle {
    id: area
    property string channelName
    property var previewModel: null
    // Where the picture goes.
    readonly property alias videoSlot: videoSlot
    readonly property bool loading: previewModel ? previewModel.loading : false
    readonly property string errorText: previewModel ? previewModel.error : ""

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

    Item {
        id: videoSlot
        objectName: "livePreviewVideo"
        anchors.fill: parent
        anchors.margins: 1
        clip: true
        readonly property string mode: area.previewModel ? area.previewModel.displayMode : "fit"
        readonly property real ratio: area.previewModel && area.previewModel.aspectRatio > 0
                                      ? area.previewModel.aspectRatio : 16 / 9
        // The reported size, 1920 x 1080 while it is unknown, scaled to cover the box.
        readonly property size source: area.previewModel && area.previewModel.videoSize.width > 0
                                       && area.previewModel.videoSize.height > 0
                                       ? area.previewModel.videoSize : Qt.size(1920, 1080)
        readonly property real cover: Math.max(width / source.width, height / source.height)

        VideoView {
            objectName: "livePreviewView"
            visible: area.previewModel !== null && area.previewModel.hasVideo
            controller: area.previewModel ? area.previewModel.videoController : null
            anchors.centerIn: parent
            width: videoSlot.mode === "fit" ? Math.min(parent.width, parent.height * videoSlot.ratio)
                                            : videoSlot.source.width * videoSlot.cover
            height: videoSlot.mode === "fit" ? width / videoSlot.ratio : videoSlot.source.height * videoSlot.cover
            scale: videoSlot.mode === "zoom" ? 1.12 : 1
        }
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
        objectName: "livePreviewError"
        anchors.centerIn: parent
        width: parent.width - 48
        visible: !area.loading && area.errorText.length > 0
        spacing: 10
        AppIcon { anchors.horizontalCenter: parent.horizontalCenter; name: "error"; color: Theme.error; size: 28 }
        ThemedText {
            objectName: "livePreviewErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: area.errorText
        }
        AppButton {
            objectName: "livePreviewRetry"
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
        Row {
            id: hint
            anchors { right: parent.right; rightMargin: 14; verticalCenter: parent.verticalCenter }
            spacing: 6
            AppIcon { name: "expand"; size: 14; color: Theme.muted }
            ThemedText { role: "largeLabel"; color: Theme.muted; text: "OK · TELA CHEIA" }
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
