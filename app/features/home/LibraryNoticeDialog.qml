import QtQuick
import Orvik

// What happened to the library saved on this device (set aside, or closed by its
// permissions): it stays until the user has read it and pressed "OK".
AppDialog {
    id: dialog
    objectName: "libraryNoticeDialog"
    property string message
    property var answer
    dismissOnTapOutside: false
    panelWidth: 460

    Column {
        width: parent.width
        spacing: 20
        ThemedText {
            objectName: "libraryNoticeText"
            width: parent.width
            role: "body"
            wrapMode: Text.Wrap
            elide: Text.ElideNone
            text: dialog.message
        }
        AppButton {
            objectName: "libraryNoticeOk"
            anchors.right: parent.right
            text: "OK"
            focus: true
            onClicked: { dialog.answer = true; dialog.close(true) }
        }
    }
}
