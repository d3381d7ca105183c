import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// What the player may send to outside services. Every value, text and
// enabled state comes from the view-model; switches show the stored state.
Rectangle {
    id: screen
    objectName: "integrationsSettingsScreen"
    property IntegrationsSettingsScreenModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    signal back()
    color: Theme.colors.pageBackground

    // Read once per change; the rows below are counted from these and read
    // their own entry, so a new list of equal length updates the rows in
    // place instead of making them again under the layout.
    readonly property list<integrationMixOption> mixOptions: model ? model.mixOptions : []
    readonly property list<integrationServiceGroup> groups: model ? model.groups : []
    readonly property list<integrationUpdateSourceOption> updateSourceOptions: model ? model.updateSourceOptions : []
    // What a row reads while the list it is counted from has just shrunk
    // (a mix choice or the update sources come and go).
    property integrationMixOption noMixOption
    property integrationUpdateSourceOption noUpdateSourceOption

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.show(message, level)
        }
    }

    component SecretField: ColumnLayout {
        id: secret
        property alias text: input.text
        property string label: ""
        property string hint: ""
        // The field's leading icon.
        property string icon: ""
        property bool hidden: true
        property string fieldKey: ""
        signal edited(string text)
        signal toggleHidden()
        signal cleared()
        spacing: 4
        Label {
            objectName: secret.fieldKey + "-label"
            text: secret.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.fillWidth: true
            TarloTextField {
                id: input
                objectName: secret.fieldKey
                Layout.fillWidth: true
                leadingIcon: secret.icon
                placeholderText: secret.hint
                echoMode: secret.hidden ? TextInput.Password : TextInput.Normal
                passwordCharacter: "\u2022"
                onTextEdited: secret.edited(text)
            }
            TarloIconButton {
                objectName: secret.fieldKey + "Visibility"
                text: IconSet.glyph(secret.hidden ? "visibility" : "visibility_off")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: secret.hidden ? "Show" : "Hide"
                onClicked: secret.toggleHidden()
            }
            TarloIconButton {
                objectName: secret.fieldKey + "Clear"
                visible: input.text.length > 0
                text: IconSet.glyph("close")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Clear"
                onClicked: secret.cleared()
            }
        }
    }

    // A service's own panel is made only for the service that has one; the
    // page would otherwise build all three, hidden, under every service.
    Component {
        id: updatesPanel
        ColumnLayout {
            Label { text: "Source"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
            Repeater {
                model: screen.updateSourceOptions.length
                TarloRadioDelegate {
                    required property int index
                    readonly property integrationUpdateSourceOption modelData: index < screen.updateSourceOptions.length
                                                                               ? screen.updateSourceOptions[index] : screen.noUpdateSourceOption
                    objectName: modelData.objectName
                    text: modelData.label
                    enabled: modelData.enabled
                    checked: modelData.selected
                    onClicked: screen.model.chooseUpdateSource(modelData.source)
                }
            }
            Label { objectName: "integrations-update-source-footnote"; text: screen.model ? screen.model.updateSourceFootnote : ""; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
        }
    }
    Component {
        id: lastFmPanel
        ColumnLayout {
            Label {
                visible: screen.model.lastFmKeyIncluded
                text: "Key included with this build"
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
            }
            ColumnLayout {
                visible: !screen.model.lastFmKeyIncluded
                Layout.fillWidth: true
                SecretField {
                    Layout.fillWidth: true
                    fieldKey: "integrations-lastfm-key"
                    label: "API Key"
                    icon: "key"
                    hint: "Paste your Last.fm API key here"
                    text: screen.model.lastFmKey
                    hidden: screen.model.lastFmKeyHidden
                    onEdited: (text) => screen.model.lastFmKey = text
                    onToggleHidden: screen.model.lastFmKeyHidden = !screen.model.lastFmKeyHidden
                    onCleared: screen.model.clearLastFmKey()
                }
                Label {
                    visible: screen.model.lastFmSavedLineVisible
                    text: "Last.fm API key saved."
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "integrations-lastfm-error"
                    visible: text.length > 0
                    text: screen.model.lastFmError
                    textFormat: Text.PlainText
                    color: Theme.colors.error
                }
                RowLayout {
                    TarloButton {
                        objectName: "integrations-lastfm-save"
                        tonal: true
                        text: screen.model.lastFmSaving ? "" : "Save"
                        enabled: screen.model.lastFmSaveEnabled
                        onClicked: screen.model.saveLastFmKey()
                        // In place of the label while the key is checked and saved.
                        TarloBusyIndicator {
                            objectName: "integrations-lastfm-save-progress"
                            anchors.centerIn: parent
                            width: 18; height: 18
                            padding: 0
                            visible: screen.model.lastFmSaving
                            running: visible
                        }
                    }
                    TarloButton { kind: "text"; flat: true; text: "Get API Key"; onClicked: screen.model.openLastFmKeyPage() }
                }
            }
        }
    }
    Component {
        id: listenBrainzPanel
        ColumnLayout {
            SecretField {
                Layout.fillWidth: true
                fieldKey: "integrations-listenbrainz-token"
                label: "User Token"
                icon: "token"
                text: screen.model.listenBrainzToken
                hidden: screen.model.listenBrainzTokenHidden
                onEdited: (text) => screen.model.listenBrainzToken = text
                onToggleHidden: screen.model.listenBrainzTokenHidden = !screen.model.listenBrainzTokenHidden
                onCleared: screen.model.clearListenBrainz()
            }
            Label {
                objectName: "integrations-listenbrainz-error"
                visible: text.length > 0
                Layout.fillWidth: true
                text: screen.model.listenBrainzError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.error
            }
            ListenBrainzConnectionStatus {
                Layout.fillWidth: true
                connected: screen.model.listenBrainzConnected
                subtitle: screen.model.listenBrainzConnectedText
                updateAllowed: screen.model.listenBrainzValidateEnabled
                onUpdateRequested: screen.model.validateListenBrainz()
            }
            TarloButton {
                objectName: "integrations-listenbrainz-validate"
                visible: !screen.model.listenBrainzConnected
                tonal: true
                text: screen.model.listenBrainzValidating ? "" : "Validate and Save"
                enabled: screen.model.listenBrainzValidateEnabled
                onClicked: screen.model.validateListenBrainz()
                // In place of the label while the token is checked.
                TarloBusyIndicator {
                    objectName: "integrations-listenbrainz-validate-progress"
                    anchors.centerIn: parent
                    width: 18; height: 18
                    padding: 0
                    visible: screen.model.listenBrainzValidating
                    running: visible
                }
            }
            TarloButton { kind: "text"; flat: true; text: "Get Token"; onClicked: screen.model.openListenBrainzTokenPage() }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "integrationsBackButton"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Integrations"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        AsyncBody {
            objectName: "integrationsLoad"
            Layout.fillWidth: true
            Layout.fillHeight: true
            status: screen.model && screen.model.loadFailed ? "error"
                  : screen.model && screen.model.loaded ? "data" : "loading"
            loadingView: Component {
                Item { TarloBusyIndicator { anchors.centerIn: parent; running: true } }
            }
            errorTitle: "Could Not Load Integrations"
            canRetry: true
            onRetry: screen.model.retryLoad()

            ScrollView {
                id: scroller
                objectName: "integrationsList"
                anchors.fill: parent
                contentWidth: availableWidth

                ColumnLayout {
                    width: Math.min(scroller.availableWidth, 720)
                    x: (scroller.availableWidth - width) / 2
                    spacing: 4

                    TarloSwitchDelegate {
                        objectName: "integrations-master"
                        Layout.fillWidth: true
                        text: "Online Services\nOff: Tarlo only talks to your server."
                        checked: screen.model && screen.model.master
                        onToggled: { screen.model.setMaster(checked); checked = Qt.binding(() => screen.model.master) }
                    }
                    Rectangle { Layout.fillWidth: true; height: 1; color: Theme.colors.outlineVariant }
                    Label { text: "Instant Mix"; textFormat: Text.PlainText; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
                    Repeater {
                        model: screen.mixOptions.length
                        TarloRadioDelegate {
                            required property int index
                            readonly property integrationMixOption modelData: index < screen.mixOptions.length
                                                                              ? screen.mixOptions[index] : screen.noMixOption
                            objectName: modelData.objectName
                            Layout.fillWidth: true
                            text: modelData.label + (modelData.subtitle.length > 0 ? "\n" + modelData.subtitle : "")
                            enabled: modelData.enabled
                            checked: modelData.selected
                            onClicked: { screen.model.chooseMixMode(modelData.mode); checked = Qt.binding(() => modelData.selected) }
                        }
                    }
                    Label {
                        Layout.fillWidth: true
                        text: "Same Vibes finds similar songs through the service you pick. Server Mix uses your server's own mix."
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                    }

                    // Made once the list has its width: rows of wrapped text laid
                    // out at no width first kept the height of that pass.
                    Repeater {
                        model: scroller.availableWidth > 0 ? screen.groups.length : 0
                        ColumnLayout {
                            id: group
                            required property int index
                            // The groups, their services and features are the same
                            // whatever the settings: only their values change.
                            readonly property integrationServiceGroup modelData: screen.groups[index]
                            Layout.fillWidth: true
                            Label {
                                objectName: modelData.objectName
                                Layout.topMargin: 16
                                text: modelData.label
                                textFormat: Text.PlainText
                                font.weight: Font.DemiBold
                                color: Theme.colors.primary
                                Accessible.role: Accessible.Heading
                            }
                            Repeater {
                                model: group.modelData.services.length
                                ColumnLayout {
                                    id: section
                                    required property int index
                                    readonly property integrationServiceSection modelData: group.modelData.services[index]
                                    Layout.fillWidth: true
                                    RowLayout {
                                        Layout.fillWidth: true
                                        Label { Layout.fillWidth: true; text: section.modelData.title; textFormat: Text.PlainText; font.pixelSize: 16; color: Theme.colors.onSurface }
                                        TarloSwitch {
                                            objectName: section.modelData.objectName
                                            value: section.modelData.value
                                            changeHandler: section.modelData.enabled
                                                           ? function(on) { screen.model.setServiceSwitch(section.modelData.service, on) } : null
                                            Accessible.name: section.modelData.accessibleLabel
                                        }
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: section.modelData.description
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        color: Theme.colors.onSurfaceVariant
                                    }

                                    Loader {
                                        readonly property bool updates: section.modelData.service === Integrations.IntegrationService.updates
                                        Layout.fillWidth: true
                                        visible: sourceComponent !== null && (!updates || screen.model.updateSourceVisible)
                                        sourceComponent: !section.modelData.panel ? null
                                                       : updates ? updatesPanel
                                                       : section.modelData.service === Integrations.IntegrationService.lastFm ? lastFmPanel
                                                       : section.modelData.service === Integrations.IntegrationService.listenBrainz ? listenBrainzPanel : null
                                    }

                                    Repeater {
                                        model: section.modelData.features.length
                                        TarloSwitchDelegate {
                                            required property int index
                                            readonly property integrationFeatureRow modelData: section.modelData.features[index]
                                            objectName: modelData.objectName
                                            Layout.fillWidth: true
                                            text: modelData.title + "\n" + modelData.subtitle
                                            checked: modelData.value
                                            enabled: modelData.enabled
                                            onToggled: { screen.model.setFeatureSwitch(modelData.feature, checked); checked = Qt.binding(() => modelData.value) }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
