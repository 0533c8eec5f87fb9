import QtQuick
import QtQuick.Controls.Basic as Controls
import Orvik

// "Configurações": every preference of the application in cards. Each control calls
// the state object's setter; the page stores nothing and shows the state object's
// current values.
SingleBackRoute {
    id: route
    objectName: "settingsRoute"
    property alias controller: settings.controller
    readonly property alias settings: settings

    SettingsPageModel {
        id: settings
        view: route
    }

    page: Component {
        Item {
            id: pageItem
            objectName: "settingsPage"
            anchors.fill: parent

            Item {
                id: inset
                anchors.fill: parent
                anchors.margins: settings.safeAreaPadding

                Item {
                    id: header
                    width: parent.width
                    height: 92
                    AppButton {
                        id: backButton
                        objectName: "settingsBack"
                        anchors { left: parent.left; leftMargin: 24; verticalCenter: parent.verticalCenter }
                        kind: "icon"
                        iconName: "back"
                        tooltip: "Voltar"
                        focus: true
                        onClicked: route.requestPop()
                        // The controls sit at the right edge, far from this button:
                        // Down goes to the first of them rather than to whatever
                        // lies nearest on the left further down the page.
                        Keys.onDownPressed: (event) => {
                            videoModeSegments.focusCurrent()
                            event.accepted = true
                        }
                    }
                    Column {
                        anchors { left: backButton.right; leftMargin: 16; verticalCenter: parent.verticalCenter }
                        ThemedText { role: "largeLabel"; color: Theme.primary; text: "PREFERÊNCIAS DO APLICATIVO" }
                        ThemedText { role: "mediumHeading"; text: "Configurações" }
                    }
                }

                Flickable {
                    id: scroller
                    objectName: "settingsScroller"
                    anchors { left: parent.left; right: parent.right; top: header.bottom; bottom: parent.bottom }
                    contentHeight: cards.implicitHeight + 40
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds

                    FocusInView { flickable: scroller }

                    Column {
                        id: cards
                        objectName: "settingsCards"
                        width: Math.min(1080, scroller.width - 48)
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 16
                        // Controls sit at the right of their rows and buttons at the
                        // left of theirs: Up and Down go from line to line as they
                        // read, a row of buttons being one line.
                        readonly property bool readingOrder: true

                        SettingsPanel {
                            objectName: "playbackCard"
                            width: parent.width
                            iconName: "movie"
                            title: "Reprodução"
                            subtitle: "Como o vídeo e os controles aparecem na tela."
                            SettingsChoiceRow {
                                width: parent.width
                                title: "Proporção da imagem"
                                description: "Ajustar preserva toda a imagem; Preencher e Zoom podem cortar as bordas."
                                SettingsSegments {
                                    id: videoModeSegments
                                    objectName: "videoMode"
                                    options: [{ label: "Ajustar", value: "fit" }, { label: "Preencher", value: "fill" }, { label: "Zoom", value: "zoom" }]
                                    current: settings.videoDisplayMode
                                    onChosen: (value) => settings.setVideoDisplayMode(value)
                                }
                            }
                            SettingsChoiceRow {
                                width: parent.width
                                title: "Ocultar controles após"
                                description: "Os controles voltam a aparecer ao tocar na tela ou usar o controle remoto."
                                SettingsSegments {
                                    objectName: "controlsTimeout"
                                    options: [{ label: "3 s", value: 3 }, { label: "4 s", value: 4 }, { label: "8 s", value: 8 }]
                                    current: settings.controlsTimeout
                                    onChosen: (value) => settings.setControlsTimeout(value)
                                }
                            }
                            SettingsChoiceRow {
                                width: parent.width
                                title: "Idioma preferido"
                                description: "Aplica quando a fonte informa os idiomas. Escolhas manuais ficam salvas por filme ou série."
                                SettingsDropdown {
                                    objectName: "playback-language-dropdown"
                                    accessibleLabel: "Idioma preferido para áudio e legendas"
                                    label: settings.preferredLanguageLabel
                                    onClicked: settings.chooseLanguage()
                                }
                            }
                        }

                        SettingsPanel {
                            objectName: "catalogCard"
                            width: parent.width
                            iconName: "equalizer"
                            title: "Organização do catálogo"
                            subtitle: "Defina como cada área será apresentada na grade."
                            Repeater {
                                model: [
                                    { kind: "live", title: "TV ao vivo", key: "live-sort-dropdown", label: "Ordenação de TV ao vivo",
                                      description: "Automática usa ordem alfabética. A ordem da playlist preserva a sequência recebida." },
                                    { kind: "movies", title: "Filmes", key: "movie-sort-dropdown", label: "Ordenação de Filmes",
                                      description: "Automática mostra lançamentos do ano atual e anterior primeiro; depois organiza o restante de A a Z." },
                                    { kind: "series", title: "Séries", key: "series-sort-dropdown", label: "Ordenação de Séries",
                                      description: "Automática usa ordem alfabética. “Ano mais recente” depende do ano informado na lista." }
                                ]
                                SettingsChoiceRow {
                                    required property var modelData
                                    width: parent.width
                                    title: modelData.title
                                    description: modelData.description
                                    SettingsDropdown {
                                        objectName: modelData.key
                                        accessibleLabel: modelData.label
                                        label: settings.sortLabel(modelData.kind === "live" ? settings.liveSort
                                                                  : modelData.kind === "movies" ? settings.movieSort : settings.seriesSort)
                                        onClicked: settings.chooseSort(modelData.kind)
                                    }
                                }
                            }
                        }

                        SettingsPanel {
                            id: parentalCard
                            objectName: "parentalCard"
                            width: parent.width
                            iconName: "lock"
                            title: "Controle parental"
                            subtitle: settings.parentalSubtitle
                            // Turning the PIN on or off hides the button that was
                            // pressed: the focus moves to what took its place, so the
                            // remote is never left with nothing focused.
                            property bool refocusAfterChange: false
                            readonly property bool parentalOn: settings.parentalEnabled
                            onParentalOnChanged: {
                                if (!refocusAfterChange)
                                    return
                                refocusAfterChange = false
                                // Not the lock's switch: it is on, and the next OK
                                // would be for switching it off.
                                Qt.callLater(function() {
                                    if (parentalOn)
                                        parentalChangeButton.forceActiveFocus()
                                    else
                                        parentalEnableButton.forceActiveFocus()
                                })
                            }
                            ThemedText {
                                visible: !settings.parentalEnabled
                                width: parent.width
                                role: "smallBody"
                                wrapMode: Text.Wrap
                                text: "O PIN não é enviado ao painel e fica protegido somente neste aparelho."
                            }
                            AppButton {
                                id: parentalEnableButton
                                objectName: "parentalEnable"
                                visible: !settings.parentalEnabled
                                iconName: "shield"
                                text: "Criar PIN e ativar"
                                onClicked: {
                                    parentalCard.refocusAfterChange = true
                                    settings.enableParental()
                                }
                            }
                            SettingsSwitch {
                                id: parentalLockSwitch
                                objectName: "parentalLock"
                                visible: settings.parentalEnabled
                                title: "Bloquear conteúdo adulto"
                                description: "Solicita o PIN ao abrir categorias ou itens identificados como adultos."
                                checked: settings.adultContentLocked
                                onToggled: (on) => settings.setAdultContentLocked(on)
                            }
                            Flow {
                                objectName: "parentalActions"
                                visible: settings.parentalEnabled
                                width: parent.width
                                spacing: 10
                                // Down leaves the row from its first button; the
                                // one that turns the PIN off is reached along it.
                                readonly property bool focusLine: true
                                AppButton {
                                    objectName: "parentalLockNow"
                                    visible: settings.parentalUnlocked
                                    kind: "outlined"
                                    iconName: "lock"
                                    text: "Bloquear agora"
                                    onClicked: settings.lockNow()
                                }
                                AppButton {
                                    id: parentalChangeButton
                                    objectName: "parentalChange"
                                    kind: "outlined"
                                    iconName: "settings"
                                    text: "Alterar PIN"
                                    onClicked: settings.changePin()
                                }
                                AppButton {
                                    objectName: "parentalDisable"
                                    destructive: true
                                    kind: "outlined"
                                    iconName: "close"
                                    text: "Desativar controle parental"
                                    onClicked: {
                                        parentalCard.refocusAfterChange = true
                                        settings.disableParental()
                                    }
                                }
                            }
                        }

                        SettingsPanel {
                            objectName: "tvCard"
                            width: parent.width
                            iconName: "live"
                            title: "TV e acessibilidade"
                            subtitle: "Leitura à distância, bordas seguras e comportamento do controle."
                            SettingsChoiceRow {
                                width: parent.width
                                title: "Tamanho da interface"
                                description: "Amplia textos e controles em televisores maiores."
                                SettingsSegments {
                                    objectName: "interfaceScale"
                                    options: [{ label: "Normal", value: 1.0 }, { label: "Grande", value: 1.12 }]
                                    current: Math.abs(settings.interfaceScale - 1.12) < 0.001 ? 1.12 : (Math.abs(settings.interfaceScale - 1.0) < 0.001 ? 1.0 : settings.interfaceScale)
                                    onChosen: (value) => settings.setInterfaceScale(value)
                                }
                            }
                            SettingsChoiceRow {
                                width: parent.width
                                title: "Margem segura da TV"
                                description: "Afasta a interface das bordas em televisores que cortam parte da imagem."
                                SettingsSegments {
                                    objectName: "safeArea"
                                    options: [{ label: "Desligada", value: 0 }, { label: "Média", value: 16 }, { label: "Ampla", value: 28 }]
                                    current: settings.safeAreaPadding
                                    onChosen: (value) => settings.setSafeAreaPadding(value)
                                }
                            }
                            SettingsSwitch {
                                objectName: "reduceMotion"
                                title: "Reduzir animações"
                                description: "Evita ampliações e transições desnecessárias."
                                checked: settings.reduceMotion
                                onToggled: (on) => settings.setReduceMotion(on)
                            }
                            SettingsSwitch {
                                objectName: "openLastSection"
                                title: "Abrir na última seção"
                                description: "Ao iniciar, volta para a última categoria utilizada."
                                checked: settings.openLastSection
                                onToggled: (on) => settings.setOpenLastSection(on)
                            }
                            SettingsSwitch {
                                objectName: "confirmExit"
                                title: "Confirmar antes de sair"
                                description: "Útil para evitar fechar o aplicativo pela TV."
                                checked: settings.confirmExit
                                onToggled: (on) => settings.setConfirmExit(on)
                            }
                        }

                        SettingsPanel {
                            objectName: "guideCard"
                            width: parent.width
                            iconName: "grid"
                            title: "Guia de programação"
                            subtitle: "Informações “Agora/A seguir” provenientes de XMLTV."
                            SettingsSwitch {
                                objectName: "epgEnabled"
                                title: "Exibir programação"
                                description: settings.guideLine
                                checked: settings.epgEnabled
                                onToggled: (on) => settings.setEpgEnabled(on)
                            }
                            ThemedText {
                                objectName: "epgStatus"
                                visible: settings.epgStatus.length > 0
                                width: parent.width
                                role: "smallBody"
                                wrapMode: Text.Wrap
                                text: settings.epgStatus
                            }
                            Row {
                                spacing: 10
                                readonly property bool focusLine: true
                                AppButton {
                                    objectName: "guideRefresh"
                                    kind: "outlined"
                                    iconName: "sync"
                                    text: "Atualizar agora"
                                    enabled: settings.epgEnabled
                                    busy: settings.epgSyncing
                                    onClicked: settings.refreshGuides()
                                }
                                AppButton {
                                    objectName: "guideClear"
                                    destructive: true
                                    kind: "outlined"
                                    iconName: "close"
                                    text: "Limpar programação"
                                    enabled: settings.hasGuide
                                    onClicked: settings.clearGuide()
                                }
                            }
                        }

                        SettingsPanel {
                            objectName: "updateCard"
                            width: parent.width
                            iconName: "download"
                            title: "Atualizações"
                            subtitle: "Novas versões fornecidas pelo servidor oficial do Orvik."
                            SettingsChoiceRow {
                                objectName: "versionRow"
                                width: parent.width
                                title: settings.versionTitle
                                description: "O aplicativo verifica automaticamente ao iniciar e quando volta a ficar ativo."
                                AppButton {
                                    objectName: "check-app-updates-button"
                                    kind: "outlined"
                                    iconName: "sync"
                                    text: settings.checking ? "Verificando…" : "Verificar atualizações"
                                    widthTexts: ["Verificando…", "Verificar atualizações"]
                                    enabled: settings.canCheck || settings.checking
                                    busy: settings.checking
                                    onClicked: settings.checkForUpdates()
                                }
                            }
                            Row {
                                spacing: 8
                                AppIcon { name: "shield"; color: Theme.primary; size: 16 }
                                ThemedText {
                                    role: "smallBody"
                                    text: "Antes de instalar, o arquivo é validado e o sistema operacional exibirá a confirmação final."
                                }
                            }
                        }

                        SettingsPanel {
                            objectName: "aboutCard"
                            width: parent.width
                            iconName: "info"
                            title: "Sobre"
                            subtitle: settings.aboutSubtitle
                            ThemedText {
                                width: parent.width
                                role: "smallBody"
                                wrapMode: Text.Wrap
                                text: "Reproduza apenas listas e transmissões que você está autorizado a utilizar. O aplicativo não fornece conteúdo."
                            }
                        }
                    }
                }
            }
        }
    }
}
