import QtQuick
import Orvik

// "Nova versão disponível": what the release brings, and the download, validation
// and opening of its installer. While the installer downloads or opens, back does
// not close the dialog: while downloading it asks for the cancel.
AppDialog {
    id: dialog
    objectName: "appUpdateDialog"
    property AppUpdateDialogModel model
    property var answer
    dismissOnTapOutside: false
    panelWidth: 660
    canPop: !model || model.canClose
    onPopRefused: if (model && model.stage === "downloading") model.cancelDownload()

    function finish(result) {
        answer = result
        close(result)
    }

    Connections {
        target: dialog.model
        function onInstalled() { dialog.finish(true) }
        // The stage's primary action keeps the focus as the actions change.
        function onChanged() { Qt.callLater(dialog.focusPrimary) }
    }
    Component.onCompleted: Qt.callLater(focusPrimary)

    function focusPrimary() {
        const candidates = [cancelButton, installButton, laterButton]
        for (let i = 0; i < candidates.length; ++i) {
            if (candidates[i].visible && candidates[i].enabled) {
                if (!candidates[i].activeFocus)
                    candidates[i].forceActiveFocus()
                return
            }
        }
    }

    Column {
        width: parent.width
        spacing: 14

        Row {
            spacing: 14
            Rectangle {
                width: 48; height: 48; radius: 24
                color: Theme.focusTint
                AppIcon { anchors.centerIn: parent; name: "sync"; color: Theme.primary; size: 24 }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                ThemedText { objectName: "updateTitle"; role: "smallHeading"; text: "Nova versão disponível" }
                ThemedText { objectName: "updateVersion"; role: "mediumTitle"; color: Theme.primary; text: dialog.model ? dialog.model.versionLine : "" }
            }
        }

        Flickable {
            width: parent.width
            height: Math.min(content.implicitHeight, 390)
            contentHeight: content.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            Column {
                id: content
                width: parent.width
                spacing: 12

                ThemedText {
                    objectName: "updateSummary"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: dialog.model ? dialog.model.summary : ""
                }
                Rectangle {
                    width: parent.width
                    height: notesColumn.implicitHeight + 24
                    radius: 12
                    color: "transparent"
                    border.color: Theme.outline
                    Column {
                        id: notesColumn
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                        spacing: 6
                        ThemedText { role: "mediumTitle"; text: "O que há de novo" }
                        ThemedText {
                            objectName: "updateNotes"
                            width: parent.width
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                            role: "smallBody"
                            text: dialog.model ? dialog.model.notes : ""
                        }
                    }
                }
                Column {
                    objectName: "updateProgressBlock"
                    visible: dialog.model && (dialog.model.stage === "downloading" || dialog.model.stage === "installing")
                    width: parent.width
                    spacing: 6
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: dialog.model ? dialog.model.accessibleLabel : ""
                    Accessible.description: dialog.model ? dialog.model.accessibleValue : ""
                    ThemedText { objectName: "updateStatus"; role: "smallBody"; text: dialog.model ? dialog.model.statusLine : "" }
                    Rectangle {
                        width: parent.width
                        height: 7
                        radius: 3.5
                        color: Theme.outline
                        Rectangle {
                            objectName: "updateBar"
                            height: parent.height
                            radius: parent.radius
                            color: Theme.primary
                            readonly property bool indeterminate: !dialog.model || dialog.model.progress < 0
                            width: indeterminate ? parent.width * 0.3 : parent.width * Math.min(1, dialog.model.progress)
                        }
                    }
                }
                Rectangle {
                    objectName: "updateError"
                    visible: dialog.model && dialog.model.errorText.length > 0
                    width: parent.width
                    height: errorColumn.implicitHeight + 24
                    radius: 12
                    color: Qt.rgba(1, 0.45, 0.49, 0.12)
                    border.color: Theme.error
                    Row {
                        anchors { left: parent.left; right: parent.right; top: parent.top; margins: 12 }
                        spacing: 10
                        AppIcon { name: "error"; color: Theme.error }
                        Column {
                            id: errorColumn
                            width: parent.width - 40
                            ThemedText { role: "mediumTitle"; text: "A atualização não foi concluída" }
                            ThemedText {
                                objectName: "updateErrorText"
                                width: parent.width
                                wrapMode: Text.Wrap
                                elide: Text.ElideNone
                                text: dialog.model ? dialog.model.errorText : ""
                            }
                        }
                    }
                }
                // What the installer does holds only where it can run.
                Row {
                    objectName: "updateInstallerNote"
                    visible: dialog.model && dialog.model.canInstall
                    width: parent.width
                    spacing: 8
                    AppIcon { name: "shield"; color: Theme.primary; size: 16 }
                    ThemedText {
                        width: parent.width - 28
                        role: "smallBody"
                        wrapMode: Text.Wrap
                        elide: Text.ElideNone
                        text: "O MSI será validado antes de abrir. O Windows exibirá a confirmação final e preservará seus dados. Na primeira migração do ZIP, passe a abrir o Orvik pelo novo atalho instalado."
                    }
                }
                ThemedText {
                    objectName: "updateNeedsWindows"
                    visible: dialog.model && !dialog.model.canInstall
                    width: parent.width
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    color: Theme.primary
                    text: dialog.model ? dialog.model.needsWindowsText : ""
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                id: laterButton
                objectName: "updateLater"
                visible: dialog.model && dialog.model.canClose
                kind: "text"
                text: "Depois"
                onClicked: dialog.finish(false)
            }
            AppButton {
                id: installButton
                objectName: "install-update-button"
                visible: dialog.model && dialog.model.canInstall && dialog.model.canClose
                iconName: dialog.model && dialog.model.stage === "error" ? "sync" : "download"
                text: dialog.model && dialog.model.stage === "error" ? "Tentar novamente" : "Baixar atualização"
                onClicked: dialog.model.downloadAndInstall()
            }
            AppButton {
                id: cancelButton
                objectName: "updateCancel"
                destructive: true
                visible: dialog.model && dialog.model.stage === "downloading"
                kind: "outlined"
                text: dialog.model && dialog.model.cancelRequested ? "Cancelando…" : "Cancelar download"
                enabled: dialog.model && !dialog.model.cancelRequested
                onClicked: dialog.model.cancelDownload()
            }
        }
    }
}
