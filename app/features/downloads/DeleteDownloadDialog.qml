import QtQuick
import Orvik

// "Excluir download?": true deletes; closing it any other way keeps the copy.
AppDialog {
    id: dialog
    objectName: "deleteDownloadDialog"
    property string itemName
    property var answer
    title: "Excluir download?"
    panelWidth: 440

    Column {
        width: parent.width
        spacing: 20
        ThemedText {
            objectName: "deleteDownloadText"
            width: parent.width
            role: "body"
            wrapMode: Text.Wrap
            text: "\u201C" + dialog.itemName + "\u201D será removido deste aparelho."
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                objectName: "deleteDownloadCancel"
                kind: "text"
                text: "Cancelar"
                focus: true
                onClicked: { dialog.answer = false; dialog.close(false) }
            }
            AppButton {
                objectName: "deleteDownloadConfirm"
                destructive: true
                accent: Theme.error
                text: "Excluir"
                onClicked: { dialog.answer = true; dialog.close(true) }
            }
        }
    }
}
