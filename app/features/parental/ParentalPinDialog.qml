import QtQuick
import Orvik

// Four digits on an on-screen keypad that works with a remote, a keyboard or a
// mouse; the answer is the PIN, or nothing when cancelled.
AppDialog {
    id: dialog
    objectName: "parentalPinDialog"
    property string heading
    property string message
    property string confirmLabel: "Confirmar"
    property var answer
    dismissOnTapOutside: false
    panelWidth: 360

    ParentalPinDialogModel { id: pad }

    Column {
        width: parent.width
        spacing: 16

        Row {
            spacing: 10
            AppIcon { name: "lock"; color: Theme.primary; size: 20; anchors.verticalCenter: parent.verticalCenter }
            ThemedText { objectName: "pinTitle"; role: "largeTitle"; text: dialog.heading; anchors.verticalCenter: parent.verticalCenter }
        }
        ThemedText {
            width: parent.width
            role: "body"
            color: Theme.muted
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.message
        }
        ThemedText {
            objectName: "pinDisplay"
            anchors.horizontalCenter: parent.horizontalCenter
            role: "smallHeading"
            text: pad.display
            Accessible.name: pad.displayLabel
        }
        Grid {
            anchors.horizontalCenter: parent.horizontalCenter
            columns: 3
            spacing: 10
            Repeater {
                model: ["1", "2", "3", "4", "5", "6", "7", "8", "9", "clear", "0", "backspace"]
                AppButton {
                    required property string modelData
                    required property int index
                    objectName: "pinKey-" + modelData
                    destructive: modelData === "clear"
                    width: 88
                    kind: "outlined"
                    focus: index === 0
                    text: modelData === "clear" ? "C" : modelData === "backspace" ? "⌫" : modelData
                    tooltip: modelData === "clear" ? "Limpar" : modelData === "backspace" ? "Apagar" : ""
                    enabled: (modelData !== "clear" && modelData !== "backspace") || !pad.empty
                    onClicked: {
                        if (modelData === "clear")
                            pad.clear()
                        else if (modelData === "backspace")
                            pad.backspace()
                        else
                            pad.appendDigit(parseInt(modelData))
                    }
                }
            }
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                objectName: "pinCancel"
                kind: "text"
                text: "Cancelar"
                onClicked: dialog.close(undefined)
            }
            AppButton {
                objectName: "pinConfirm"
                iconName: "lock"
                text: dialog.confirmLabel
                enabled: pad.complete
                onClicked: {
                    dialog.answer = pad.pin
                    dialog.close(pad.pin)
                }
            }
        }
    }
}
