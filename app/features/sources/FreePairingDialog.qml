import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// "Receber lista pela web": a one-time code another device uses to send a
// playlist, which is imported as it arrives.
AppDialog {
    id: dialog
    objectName: "freePairingDialog"
    property alias controller: pairing.controller
    readonly property alias pairing: pairing
    property var answer
    dismissOnTapOutside: false
    panelWidth: 650

    FreePairingDialogModel {
        id: pairing
        view: dialog
        onChanged: Qt.callLater(dialog.focusAction)
    }
    Component.onDestruction: pairing.dispose()

    function focusAction() {
        const candidates = pairing.stage === FreePairingDialogModel.Completed ? [doneButton]
                         : pairing.stage === FreePairingDialogModel.Error ? [retryButton, closeButton]
                         : pairing.stage === FreePairingDialogModel.Waiting ? [copyButton] : [closeButton, titleClose]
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
        spacing: 16

        Item {
            width: parent.width
            height: 48
            ThemedText { anchors.verticalCenter: parent.verticalCenter; role: "smallHeading"; text: "Receber lista pela web" }
            AppButton {
                id: titleClose
                objectName: "pairingTitleClose"
                anchors.right: parent.right
                kind: "icon"
                iconName: "close"
                tooltip: "Fechar"
                onClicked: dialog.close(undefined)
            }
        }

        Item {
            id: stageView
            width: parent.width
            height: pairing.stage === FreePairingDialogModel.Waiting ? waitingView.implicitHeight : 210

            // Each stage has its own view, so a change of stage always cross-fades.
            Column {
                objectName: "creating"
                visible: opacity > 0
                opacity: pairing.stage === FreePairingDialogModel.Creating || pairing.stage === FreePairingDialogModel.Importing ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.duration(180) } }
                anchors.centerIn: parent
                spacing: 14
                AppSpinner {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: pairing.stage === FreePairingDialogModel.Creating || pairing.progressFraction < 0
                    running: visible
                }
                AppProgressBar {
                    objectName: "pairingProgressBar"
                    visible: pairing.stage === FreePairingDialogModel.Importing && pairing.progressFraction >= 0
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 280
                    height: 6
                    fraction: Math.max(0, pairing.progressFraction)
                }
                ThemedText {
                    objectName: "pairingBusyText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: pairing.stage === FreePairingDialogModel.Creating ? "Gerando um código seguro…" : pairing.progressMessage
                }
            }

            Column {
                id: waitingView
                objectName: "waiting"
                visible: opacity > 0
                opacity: pairing.stage === FreePairingDialogModel.Waiting ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.duration(180) } }
                width: parent.width
                spacing: 14
                ThemedText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    text: "No celular ou computador, abra o endereço abaixo e informe este código. Ele funciona uma única vez e expira em poucos minutos."
                }
                TextEdit {
                    objectName: "free-pairing-portal"
                    width: parent.width
                    readOnly: true
                    selectByMouse: true
                    textFormat: TextEdit.PlainText
                    color: Theme.primary
                    font.family: Theme.bodyFamily
                    font.pixelSize: Theme.size(14)
                    text: pairing.portalUrl
                }
                Rectangle {
                    width: parent.width
                    height: 110
                    radius: 14
                    color: "transparent"
                    border.color: Theme.primary
                    Column {
                        anchors.centerIn: parent
                        spacing: 6
                        ThemedText { anchors.horizontalCenter: parent.horizontalCenter; role: "largeLabel"; color: Theme.muted; text: "CÓDIGO DE CONEXÃO" }
                        TextEdit {
                            objectName: "free-pairing-code"
                            anchors.horizontalCenter: parent.horizontalCenter
                            readOnly: true
                            selectByMouse: true
                            textFormat: TextEdit.PlainText
                            horizontalAlignment: TextEdit.AlignHCenter
                            color: Theme.surfaceText
                            font.family: "DejaVu Sans Mono"
                            font.pixelSize: Theme.size(38)
                            font.weight: 700
                            text: pairing.code
                        }
                    }
                }
                Row {
                    spacing: 10
                    AppSpinner { width: 22; height: 22; running: waitingView.visible }
                    ThemedText { anchors.verticalCenter: parent.verticalCenter; role: "smallBody"; text: "Aguardando o envio da lista…" }
                }
            }

            Column {
                objectName: pairing.stage === FreePairingDialogModel.Error ? "error" : "completed"
                visible: opacity > 0
                opacity: pairing.stage === FreePairingDialogModel.Completed || pairing.stage === FreePairingDialogModel.Error ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Theme.duration(180) } }
                anchors.centerIn: parent
                width: parent.width
                spacing: 10
                AppIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: pairing.stage === FreePairingDialogModel.Error ? "error" : "check"
                    size: 36
                    color: pairing.stage === FreePairingDialogModel.Error ? Theme.error : Theme.primary
                }
                ThemedText {
                    objectName: "pairingResultTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    role: "largeTitle"
                    text: pairing.stage === FreePairingDialogModel.Error ? "Não foi possível concluir" : "Lista recebida"
                }
                ThemedText {
                    objectName: "pairingResultText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                    text: pairing.resultText
                }
            }
        }

        Row {
            anchors.right: parent.right
            spacing: 10
            AppButton {
                id: retryButton
                objectName: "pairingRetry"
                visible: pairing.stage === FreePairingDialogModel.Error
                iconName: "sync"
                text: pairing.hasPayload ? "Tentar importar novamente" : "Gerar novo código"
                onClicked: pairing.hasPayload ? pairing.retryImport() : pairing.create()
            }
            AppButton {
                id: copyButton
                objectName: "pairingCopy"
                visible: pairing.stage === FreePairingDialogModel.Waiting
                kind: "outlined"
                iconName: "plus"
                text: "Copiar código"
                onClicked: pairing.copyCode()
            }
            AppButton {
                id: closeButton
                objectName: "pairingClose"
                visible: pairing.stage !== FreePairingDialogModel.Completed
                kind: "text"
                text: "Fechar"
                enabled: pairing.stage !== FreePairingDialogModel.Importing
                onClicked: dialog.close(undefined)
            }
            AppButton {
                id: doneButton
                objectName: "pairingDone"
                visible: pairing.stage === FreePairingDialogModel.Completed
                text: "Concluir"
                onClicked: dialog.close(undefined)
            }
        }
    }
}
