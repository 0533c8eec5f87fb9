import QtQuick
import Orvik

// "Importar playlist": an address, a file on this computer or an Xtream account.
AppDialog {
    id: dialog
    objectName: "importPlaylistDialog"
    property alias controller: form.controller
    readonly property alias form: form
    property var answer
    dismissOnTapOutside: false
    panelWidth: 570

    ImportPlaylistDialogModel {
        id: form
        view: dialog
        name: nameField.text
        url: urlField.text
        server: serverField.text
        username: userField.text
        password: passwordField.text
        onFinished: dialog.close(undefined)
        // A chosen file may fill the name.
        onChanged: if (nameField.text !== name) nameField.text = name
    }

    Flickable {
        width: parent.width
        height: Math.min(content.implicitHeight, dialog.height - 120)
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: parent.width
            spacing: 14

            Item {
                width: parent.width
                height: 52
                Column {
                    ThemedText { role: "largeLabel"; text: "NOVA FONTE"; color: Theme.primary }
                    ThemedText { role: "smallHeading"; text: "Importar playlist" }
                }
                AppButton {
                    objectName: "importClose"
                    anchors.right: parent.right
                    kind: "icon"
                    iconName: "close"
                    tooltip: "Fechar"
                    enabled: !form.busy
                    onClicked: dialog.close(undefined)
                }
            }

            Row {
                spacing: 8
                Repeater {
                    model: [{ label: "Endereço URL", icon: "search", value: 0 },
                            { label: "Arquivo local", icon: "folder", value: 1 },
                            { label: "Xtream Codes", icon: "server", value: 2 }]
                    AppButton {
                        required property var modelData
                        required property int index
                        objectName: "importMode" + modelData.value
                        focus: index === 0
                        kind: form.mode === modelData.value ? "filled" : "outlined"
                        iconName: modelData.icon
                        text: modelData.label
                        enabled: !form.busy
                        onClicked: form.mode = modelData.value
                    }
                }
            }

            ImportField {
                id: nameField
                objectName: "importName"
                width: parent.width
                label: "Nome da playlist"
                hint: "Ex.: Conteúdo principal"
                error: form.nameError
                enabled: !form.busy
            }

            ImportField {
                id: urlField
                objectName: "importUrl"
                visible: form.mode === 0
                width: parent.width
                label: "URL M3U ou M3U8"
                hint: "https://exemplo.com/lista.m3u8"
                urlKeyboard: true
                // The last field of its mode: Down goes on to the main action.
                navigateDown: submitButton
                error: form.urlError
                enabled: !form.busy
            }

            Rectangle {
                objectName: "importFileTile"
                visible: form.mode === 1
                width: parent.width
                height: 86
                radius: 12
                color: activeFocus ? Theme.focusTint : "transparent"
                border.width: activeFocus ? Theme.focusRingWidth * 2 : 1
                border.color: activeFocus ? Theme.focusRing : (form.hasFile ? Theme.primary : Theme.outline)
                activeFocusOnTab: true
                enabled: !form.busy
                // Down goes on to the main action, past "Cancelar", which would
                // drop the file just chosen.
                readonly property Item navigateDown: submitButton
                function activate() { form.chooseFile() }
                Row {
                    anchors { left: parent.left; leftMargin: 16; verticalCenter: parent.verticalCenter }
                    spacing: 14
                    AppIcon { name: form.hasFile ? "playlist" : "download"; size: 26; color: Theme.primary; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        ThemedText { objectName: "importFileTitle"; role: "mediumTitle"; text: form.hasFile ? form.fileName : "Escolher arquivo" }
                        ThemedText { objectName: "importFileLine"; role: "smallBody"; text: form.hasFile ? form.fileSize : "M3U, M3U8 ou TXT · máximo 10 MB" }
                    }
                }
                AppIcon { name: "expand"; rotation: -90; anchors { right: parent.right; rightMargin: 16; verticalCenter: parent.verticalCenter } }
                MouseArea { anchors.fill: parent; onClicked: { parent.forceActiveFocus(); form.chooseFile() } }
            }

            Column {
                visible: form.mode === 2
                width: parent.width
                spacing: 12
                ImportField {
                    id: serverField
                    objectName: "importServer"
                    width: parent.width
                    label: "Servidor Xtream"
                    hint: "http://servidor:porta"
                    urlKeyboard: true
                    navigateDown: userField
                    error: form.serverError
                    enabled: !form.busy
                }
                // The fields stand in reading order, and each row spans the width,
                // so Down and Up by the remote follow them.
                Row {
                    width: parent.width
                    spacing: 12
                    ImportField {
                        id: userField
                        objectName: "importUser"
                        width: (parent.width - 12) / 2
                        label: "Usuário"
                        error: form.usernameError
                        enabled: !form.busy
                    }
                    ImportField {
                        id: passwordField
                        objectName: "importPassword"
                        width: (parent.width - 12) / 2
                        label: "Senha"
                        secret: !form.passwordVisible
                        revealable: true
                        revealed: form.passwordVisible
                        error: form.passwordError
                        enabled: !form.busy
                        onRevealToggled: form.passwordVisible = !form.passwordVisible
                    }
                }
                Row {
                    width: parent.width
                    spacing: 8
                    AppButton {
                        objectName: "importOutputTs"
                        width: (parent.width - 8) / 2
                        kind: form.liveOutput === "ts" ? "filled" : "outlined"
                        text: "MPEG-TS"
                        enabled: !form.busy
                        onClicked: form.liveOutput = "ts"
                    }
                    AppButton {
                        objectName: "importOutputHls"
                        width: (parent.width - 8) / 2
                        kind: form.liveOutput === "m3u8" ? "filled" : "outlined"
                        text: "HLS"
                        enabled: !form.busy
                        onClicked: form.liveOutput = "m3u8"
                    }
                }
                ThemedText {
                    width: parent.width
                    role: "smallBody"
                    wrapMode: Text.Wrap
                    text: "O catálogo será carregado por demanda. Esta opção define somente a reprodução dos canais ao vivo."
                }
            }

            Row {
                visible: form.errorText.length > 0
                spacing: 8
                width: parent.width
                AppIcon { name: "error"; color: Theme.error; size: 16 }
                ThemedText {
                    objectName: "importError"
                    width: parent.width - 30
                    role: "body"
                    color: Theme.error
                    wrapMode: Text.Wrap
                    text: form.errorText
                }
            }

            Column {
                objectName: "importProgress"
                visible: form.showsProgress
                width: parent.width
                spacing: 6
                Accessible.role: Accessible.ProgressBar
                Accessible.name: form.progressMessage
                Accessible.description: form.progressPercent
                AppProgressBar {
                    objectName: "importProgressBar"
                    width: parent.width
                    height: 6
                    fraction: form.progressFraction
                }
                ThemedText { objectName: "importProgressMessage"; width: parent.width; role: "smallBody"; text: form.progressMessage }
            }

            Rectangle {
                width: parent.width
                height: shieldText.implicitHeight + 20
                radius: 10
                color: Theme.primaryWash
                Row {
                    anchors { fill: parent; margins: 10 }
                    spacing: 8
                    AppIcon { name: "shield"; size: 16; color: Theme.primary }
                    ThemedText {
                        id: shieldText
                        width: parent.width - 30
                        role: "smallBody"
                        wrapMode: Text.Wrap
                        text: "Use somente playlists próprias ou conteúdo que você tenha autorização para reproduzir."
                    }
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 10
                AppButton {
                    objectName: "importCancel"
                    // It closes the dialog with whatever was typed or chosen.
                    destructive: true
                    kind: "text"
                    text: "Cancelar"
                    enabled: !form.busy
                    onClicked: dialog.close(undefined)
                }
                AppButton {
                    id: submitButton
                    objectName: "importSubmit"
                    iconName: "plus"
                    text: form.busy ? "Importando…" : "Importar lista"
                    // Busy rather than disabled, so it keeps the focus while the
                    // list downloads and the next OK goes nowhere.
                    busy: form.busy
                    onClicked: form.submit()
                }
            }
        }
    }
}
