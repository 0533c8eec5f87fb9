import QtQuick
import Orvik

// "Sair do Orvik?": true leaves; anything else stays.
AppDialog {
    id: dialog
    objectName: "exitConfirmDialog"
    property var answer
    title: "Sair do Orvik?"
    panelWidth: 420

    Column {
        width: parent.width
        spacing: 20
        ThemedText { width: parent.width; role: "body"; wrapMode: Text.Wrap; text: "A reprodução será encerrada." }
        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                objectName: "exitStay"
                kind: "text"
                text: "Continuar no aplicativo"
                focus: true
                onClicked: { dialog.answer = false; dialog.close(false) }
            }
            AppButton {
                objectName: "exitLeave"
                text: "Sair"
                onClicked: { dialog.answer = true; dialog.close(true) }
            }
        }
    }
}
