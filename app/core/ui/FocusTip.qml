import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// The whole of a name that its card or tile had to cut, shown under it (or beside
// it, for a tile of a list) while it has the focus, so a remote user can read what
// the ellipsis hides: as many lines as fit, the last one cut with an ellipsis when
// even those do not hold it (a name can be a thousand characters long). Built only
// while shown; it never takes the focus and never closes on a key of its own.
Item {
    id: tip
    property Item owner: parent
    property bool cut: false
    property string fullText
    property int maxLines: 6
    // "below" the owner (a card of a grid), or "beside" it (a tile of a list, where a
    // tip below would cover the next tile).
    property string placement: "below"
    readonly property bool shown: owner !== null && owner.activeFocus && cut && fullText.length > 0
    width: 0
    height: 0

    Loader {
        active: tip.shown
        sourceComponent: Controls.ToolTip {
            id: popup
            objectName: "focusTip"
            parent: tip.owner
            visible: true
            delay: 0
            timeout: -1
            closePolicy: Controls.Popup.NoAutoClose
            margins: 8
            padding: 8
            width: Math.min(Math.max(tip.owner.width, 240), 420)
            x: tip.placement === "beside" ? tip.owner.width + 8 : (tip.owner.width - width) / 2
            y: tip.placement === "beside" ? (tip.owner.height - height) / 2 : tip.owner.height + 4
            contentItem: ThemedText {
                objectName: "focusTipText"
                role: "mediumTitle"
                elide: Text.ElideNone
                text: TextFit.wordLines(tip.fullText, font, popup.availableWidth, tip.maxLines)
            }
            background: Rectangle {
                radius: 8
                color: Theme.noticeBackground
                border.width: 1
                border.color: Theme.focusRing
            }
        }
    }
}
