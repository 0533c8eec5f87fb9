import QtQuick
import Orvik

// "Carregando transmissão…" with its spinner on a dark box, readable over a bright
// picture as well as over black.
Rectangle {
    id: sign
    implicitWidth: column.implicitWidth + 48
    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: Qt.rgba(0, 0, 0, 0.72)

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 14
        AppSpinner { running: sign.visible; anchors.horizontalCenter: parent.horizontalCenter }
        ThemedText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Carregando transmissão…"
            role: "mediumTitle"
        }
    }
}
