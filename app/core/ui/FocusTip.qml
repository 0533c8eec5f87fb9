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
    // Items a "beside" tip must leave readable (a picture playing, a panel's
    // header): the tip moves up or down, as little as it can, to stand clear of the
    // shown ones, and shows fewer lines where the room between them is short.
    property var keepClear: []
    readonly property bool shown: owner !== null && owner.activeFocus && cut && fullText.length > 0
    width: 0
    height: 0

    // The bands beside the owner, from the top of the window to its bottom (in the
    // owner's coordinates, inside the popup's own margins), that cover none of the
    // shown `keepClear` items standing where a tip `tipWidth` wide goes.
    function freeBands(tipWidth) {
        const left = owner.width + 8
        const window = owner.Window.window
        const top = -owner.mapToItem(null, 0, 0).y + 8
        const bottom = top - 16 + (window ? window.height : 100000)
        const blocks = []
        for (const item of keepClear) {
            if (!item || !item.visible || item.width <= 0 || item.height <= 0)
                continue
            const r = owner.mapFromItem(item, 0, 0, item.width, item.height)
            if (r.x < left + tipWidth && r.x + r.width > left)
                blocks.push({ top: r.y - 4, bottom: r.y + r.height + 4 })
        }
        blocks.sort((a, b) => a.top - b.top)
        const bands = []
        let from = top
        for (const b of blocks) {
            if (b.top > from)
                bands.push({ top: from, bottom: Math.min(b.top, bottom) })
            from = Math.max(from, b.bottom)
        }
        if (bottom > from)
            bands.push({ top: from, bottom: bottom })
        return bands.filter((band) => band.bottom > band.top)
    }
    // The tallest of them: a tip is never taller (it shows fewer lines instead).
    function roomBeside(tipWidth) {
        let tallest = 0
        for (const band of freeBands(tipWidth))
            tallest = Math.max(tallest, band.bottom - band.top)
        return tallest
    }
    // The top of a beside tip `tipWidth` × `tipHeight`: level with the owner when that
    // covers none of `keepClear`, else the nearest place above or below them that
    // covers none and stays in the window.
    function besideY(tipWidth, tipHeight) {
        const ideal = (owner.height - tipHeight) / 2
        let best = NaN
        for (const band of freeBands(tipWidth)) {
            if (band.bottom - band.top < tipHeight)
                continue
            const y = Math.max(band.top, Math.min(ideal, band.bottom - tipHeight))
            if (isNaN(best) || Math.abs(y - ideal) < Math.abs(best - ideal))
                best = y
        }
        return isNaN(best) ? ideal : best
    }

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
            // The owner's own place and its list's scroll re-place the tip as they change.
            y: tip.placement === "beside"
               ? (tip.owner.y, tip.owner.parent ? tip.owner.parent.y : 0, tip.besideY(width, height))
               : tip.owner.height + 4
            // Beside, as many lines as the room clear of `keepClear` holds.
            readonly property int lines: tip.placement === "beside"
                ? Math.max(1, Math.min(tip.maxLines, Math.floor((tip.roomBeside(width) - topPadding - bottomPadding)
                                                                / Math.max(1, lineMetrics.height * tipText.lineHeight))))
                : tip.maxLines
            FontMetrics { id: lineMetrics; font: tipText.font }
            contentItem: ThemedText {
                id: tipText
                objectName: "focusTipText"
                role: "mediumTitle"
                elide: Text.ElideNone
                text: TextFit.wordLines(tip.fullText, font, popup.availableWidth, popup.lines)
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
