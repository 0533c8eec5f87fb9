import QtQuick
import QtQuick.Controls
import Orvik

// "Áudio e legendas": external subtitles only (the player lists no embedded tracks).
// Every choice is stored at once, so closing needs no confirmation; back or a tap
// outside closes it even while an operation runs.
AppDialog {
    id: dialog
    objectName: "trackSelectorDialog"
    property TrackSelectorModel model
    property var answer
    panelWidth: 560

    Component.onDestruction: if (dialog.model) dialog.model.dismiss()

    // Keys move the focus; the list scrolls so the focused option stays in sight.
    Connections {
        target: dialog.Window.window
        function onActiveFocusItemChanged() {
            let item = dialog.Window.activeFocusItem
            let inside = false
            for (let up = item; up; up = up.parent) {
                if (up === content) { inside = true; break }
            }
            if (!inside)
                return
            const top = item.mapToItem(content, 0, 0).y
            if (top < scroller.contentY)
                scroller.contentY = top
            else if (top + item.height > scroller.contentY + scroller.height)
                scroller.contentY = top + item.height - scroller.height
        }
    }

    Flickable {
        id: scroller
        width: parent.width
        height: Math.min(content.implicitHeight, dialog.height - 112)
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: scroller.width
            spacing: 10
            enabled: dialog.model && !dialog.model.busy

            Row {
                spacing: 10
                AppIcon { objectName: "trackTitleIcon"; name: "subtitles"; color: Theme.primary; size: 20; anchors.verticalCenter: parent.verticalCenter }
                ThemedText { role: "largeTitle"; text: "Áudio e legendas"; anchors.verticalCenter: parent.verticalCenter }
            }

            TrackSectionTitle { text: "LEGENDAS" }

            TrackOption {
                objectName: "trackOptionDisabled"
                focus: true
                text: "Desativadas"
                marked: !dialog.model || !dialog.model.externalEnabled
                onClicked: dialog.model.selectDisabled()
            }
            TrackOption {
                objectName: "trackOptionExternal"
                visible: dialog.model && dialog.model.hasExternal
                text: dialog.model ? dialog.model.externalLabel : ""
                marked: dialog.model && dialog.model.externalEnabled
                onClicked: dialog.model.selectExternal()
            }
            Row {
                visible: dialog.model && dialog.model.loadingProviders
                spacing: 8
                AppSpinner { width: 20; height: 20; running: parent.visible }
                ThemedText { role: "body"; color: Theme.muted; text: "Verificando legendas fornecidas pela fonte…" }
            }
            Repeater {
                model: dialog.model ? dialog.model.providerLabels : []
                TrackOption {
                    required property string modelData
                    required property int index
                    objectName: "trackOptionProvider-" + index
                    text: modelData
                    marked: false
                    onClicked: dialog.model.selectProvider(index)
                }
            }
            AppButton {
                objectName: "trackImport"
                kind: "outlined"
                iconName: "file"
                text: "Importar arquivo SRT ou WebVTT"
                onClicked: dialog.model.importFile()
            }

            TrackSectionTitle { visible: dialog.model && dialog.model.externalEnabled; text: "SINCRONIZAÇÃO" }
            Row {
                visible: dialog.model && dialog.model.externalEnabled
                width: parent.width
                spacing: 10
                AppButton {
                    id: minus
                    objectName: "trackOffsetMinus"
                    kind: "outlined"
                    iconName: "minus"
                    text: "0,5 s"
                    tooltip: "Atrasar a legenda"
                    onClicked: dialog.model.adjustOffset(-500)
                }
                ThemedText {
                    objectName: "trackOffsetLabel"
                    width: parent.width - minus.width - plus.width - 20
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    role: "body"
                    text: dialog.model ? dialog.model.offsetText : ""
                }
                AppButton {
                    id: plus
                    objectName: "trackOffsetPlus"
                    kind: "outlined"
                    iconName: "plus"
                    text: "0,5 s"
                    tooltip: "Adiantar a legenda"
                    onClicked: dialog.model.adjustOffset(500)
                }
            }
            AppButton {
                objectName: "trackOffsetReset"
                visible: dialog.model && dialog.model.externalEnabled
                kind: "text"
                text: "Zerar ajuste"
                onClicked: dialog.model.resetOffset()
            }
            AppButton {
                objectName: "trackRemove"
                destructive: true
                visible: dialog.model && dialog.model.hasExternal
                kind: "text"
                iconName: "delete"
                text: "Remover legenda externa"
                onClicked: dialog.model.removeExternal()
            }
            ThemedText {
                objectName: "trackError"
                visible: dialog.model && dialog.model.errorText.length > 0
                width: parent.width
                wrapMode: Text.Wrap
                role: "body"
                color: Theme.error
                text: dialog.model ? dialog.model.errorText : ""
            }
            AppButton {
                objectName: "trackDone"
                anchors.right: parent.right
                text: "Concluir"
                onClicked: dialog.close(undefined)
            }
        }
    }
}
