import QtQuick
import Orvik

// The window's one notice area, above every route and dialog.
NoticeHost {
    id: host

    Rectangle {
        id: notice
        objectName: "notice"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24 + AppNotice.reservedBottom
        width: Math.min(parent.width - 48, Math.max(280, row.implicitWidth + 40))
        height: row.implicitHeight + 28
        radius: Theme.noticeRadius
        color: Theme.noticeBackground
        border.color: Theme.outline
        border.width: 1
        opacity: host.showing ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Theme.duration(180) } }

        Row {
            id: row
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 20
            spacing: 12
            AppIcon {
                name: host.error ? "error" : "check"
                color: host.error ? Theme.error : Theme.noticeIcon
                anchors.verticalCenter: parent.verticalCenter
            }
            ThemedText {
                objectName: "noticeText"
                width: notice.width - 72
                role: "body"
                text: host.message
                wrapMode: Text.Wrap
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
}
