import QtQuick
import QtQuick.Dialogs
import Orvik

// The platform's file-open dialog for a playlist file.
FileDialog {
    id: dialog
    property var relay
    title: "Escolher arquivo"
    fileMode: FileDialog.OpenFile
    onAccepted: relay.finishUrl(selectedFile)
    onRejected: relay.finish("")
}
