pragma Singleton
import QtQuick
import Orvik

// The one dark theme. Screens take every colour, text size and duration from here:
// sizes follow the user's interface scale, durations drop to zero (and highlight
// scales to 1.0) when motion is reduced.
QtObject {
    readonly property real fontScale: UiPreferences.interfaceScale
    readonly property bool animationsDisabled: UiPreferences.animationsDisabled

    function size(px) { return px * fontScale }
    function duration(ms) { return animationsDisabled ? 0 : ms }
    function highlightScale(s) { return animationsDisabled ? 1.0 : s }

    readonly property color primary: "#46D889"
    readonly property color textOnPrimary: "#03150B"
    readonly property color secondary: "#2AB8A0"
    readonly property color textOnSecondary: "#021713"
    readonly property color liveColor: "#46D889"
    readonly property color moviesColor: "#2AB8A0"
    readonly property color seriesColor: "#9BCB62"
    readonly property color error: "#FF727C"
    readonly property color textOnError: "#2A070D"
    readonly property color surface: "#0E2018"
    readonly property color surfaceText: "#F2FBF6"
    readonly property color muted: "#A7BBAF"
    readonly property color outline: "#284A3A"
    readonly property color focusRing: "#B7F4D0"
    readonly property color focusTint: Qt.rgba(0xB7 / 255, 0xF4 / 255, 0xD0 / 255, 0.18)
    // The primary colour laid over a surface: selected rows and tiles, badges, the
    // current programme, a selected tile's edge.
    readonly property color primaryWash: Qt.rgba(0x46 / 255, 0xD8 / 255, 0x89 / 255, 0.08)
    readonly property color primaryTint: Qt.rgba(0x46 / 255, 0xD8 / 255, 0x89 / 255, 0.14)
    readonly property color primaryTintStrong: Qt.rgba(0x46 / 255, 0xD8 / 255, 0x89 / 255, 0.16)
    readonly property color primaryEdge: Qt.rgba(0x46 / 255, 0xD8 / 255, 0x89 / 255, 0.5)
    readonly property color noticeBackground: "#173126"
    readonly property color noticeIcon: "#68E3A2"
    readonly property color backgroundBase: "#06110C"
    readonly property color accentMint: "#72E0B5"

    readonly property real buttonMinSize: 48
    readonly property real buttonRadius: 11
    readonly property real dialogRadius: 18
    readonly property real noticeRadius: 12
    readonly property real focusRingWidth: 1.5
    readonly property real scrollbarThickness: 5

    readonly property string condensedFamily: "DejaVu Sans Condensed"
    readonly property string bodyFamily: "DejaVu Sans"

    // Text roles: size, weight, line height, condensed family, colour.
    readonly property var textRoles: ({
        "largeHeading": { size: 42, weight: 800, lineHeight: 1.0, condensed: true },
        "mediumHeading": { size: 30, weight: 800, lineHeight: 1.05, condensed: true },
        "smallHeading": { size: 24, weight: 800, lineHeight: 1.1, condensed: true },
        "largeTitle": { size: 20, weight: 700, lineHeight: 1.0, condensed: true },
        "mediumTitle": { size: 15, weight: 700, lineHeight: 1.0, condensed: false },
        "largeLabel": { size: 13, weight: 800, lineHeight: 1.0, condensed: false },
        "body": { size: 14, weight: 400, lineHeight: 1.4, condensed: false },
        "smallBody": { size: 12, weight: 400, lineHeight: 1.35, condensed: false, muted: true }
    })

    function role(name) { return textRoles[name] || textRoles["body"] }

    // What Qt draws itself (its file dialog, a stock control) takes its colours from
    // the window's palette: these are the dark theme's.
    function paintPalette(p) {
        p.window = surface
        p.windowText = surfaceText
        p.base = backgroundBase
        p.alternateBase = surface
        p.text = surfaceText
        p.button = noticeBackground
        p.buttonText = surfaceText
        p.brightText = "#FFFFFF"
        p.light = noticeBackground
        p.midlight = "#1E3D30"
        p.mid = outline
        p.dark = "#04100A"
        p.shadow = "#000000"
        p.highlight = primary
        p.highlightedText = textOnPrimary
        p.link = accentMint
        p.linkVisited = secondary
        p.toolTipBase = noticeBackground
        p.toolTipText = surfaceText
        p.placeholderText = muted
    }
}
