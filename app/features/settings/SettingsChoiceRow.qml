import QtQuick
import Orvik

// A title and description with one control: beside the text from 780 logical
// pixels of width, under it below that.
Item {
    id: row
    property string title
    property string description
    default property alias control: holder.data
    readonly property bool wide: width >= 780
    readonly property alias controlHolder: holder

    implicitHeight: wide ? Math.max(texts.implicitHeight, holder.height) : texts.implicitHeight + 10 + holder.height

    Column {
        id: texts
        width: row.wide ? row.width - holder.width - 24 : row.width
        spacing: 4
        ThemedText { width: parent.width; role: "mediumTitle"; text: row.title; objectName: row.objectName + "Title" }
        ThemedText { width: parent.width; role: "smallBody"; wrapMode: Text.Wrap; elide: Text.ElideNone; text: row.description; visible: text.length > 0 }
    }
    Item {
        id: holder
        objectName: row.objectName + "Control"
        x: row.wide ? row.width - width : 0
        y: row.wide ? Math.max(0, (texts.implicitHeight - height) / 2) : texts.implicitHeight + 10
        width: childrenRect.width
        height: childrenRect.height
    }
}
