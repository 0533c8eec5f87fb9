import QtQuick
import Orvik

// "Limpar programação?": true only from its own confirm button.
AppDialog {
    id: dialog
    objectName: "clearGuideDialog"
    title: "Limpar programação?"
    property var answer: false
    panelWidth: 460

    Column {
        width: parent.width
        spacing: 18
        ThemedText {
            width: parent.width
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: "As informações de programação armazenadas serão removidas. As playlists não serão alteradas."
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                objectName: "clearGuideCancel"
                kind: "text"
                text: "Cancelar"
                focus: true
                onClicked: { dialog.answer = false; dialog.close(false) }
            }
            AppButton {
                objectName: "clearGuideConfirm"
                destructive: true
                accent: Theme.error
                text: "Limpar programação"
                onClicked: { dialog.answer = true; dialog.close(true) }
            }
        }
    }
}
