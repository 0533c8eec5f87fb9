import QtQuick
import Orvik

// "Excluir playlist?": true deletes; closing it any other way keeps the source.
AppDialog {
    id: dialog
    objectName: "deleteSourceDialog"
    property string sourceName
    property var answer
    title: "Excluir playlist?"
    panelWidth: 440

    Column {
        width: parent.width
        spacing: 20
        ThemedText {
            width: parent.width
            role: "body"
            wrapMode: Text.Wrap
            text: "“" + dialog.sourceName + "” e seus itens serão removidos deste aparelho. Esta ação não afeta o arquivo original."
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                objectName: "deleteCancel"
                kind: "text"
                text: "Cancelar"
                focus: true
                onClicked: { dialog.answer = false; dialog.close(false) }
            }
            AppButton {
                objectName: "deleteConfirm"
                destructive: true
                text: "Excluir"
                accent: Theme.error
                onClicked: { dialog.answer = true; dialog.close(true) }
            }
        }
    }
}
