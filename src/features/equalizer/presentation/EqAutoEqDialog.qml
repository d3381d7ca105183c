import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Find Headphones in AutoEQ" over its model; the model closes it. Every
// catalogue text is shown as plain text; the revision can be selected.
TarloDialog {
    id: dialog
    objectName: "eq-autoeq-dialog"
    property var catalogue: null
    readonly property bool ready: catalogue !== null
    title: ready ? catalogue.title() : ""
    modal: true
    closePolicy: Popup.CloseOnEscape
    onRejected: if (ready) catalogue.cancel()
    onOpened: searchField.forceActiveFocus()

    function show(model) {
        catalogue = model
        searchField.text = ""
        open()
    }

    Connections {
        target: dialog.catalogue
        function onFinished() {
            dialog.catalogue = null
            dialog.close()
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        ScrollView {
            id: scroll
            Layout.preferredWidth: 680
            Layout.preferredHeight: 520
            Layout.maximumWidth: dialog.parent ? dialog.parent.width - 64 : 680
            clip: true
            contentWidth: availableWidth

            ColumnLayout {
                width: scroll.availableWidth
                spacing: 4

                TarloTextField {
                    id: searchField
                    objectName: "eq-autoeq-search"
                    Layout.fillWidth: true
                    placeholderText: "Search Headphones"
                    leftPadding: 32
                    Accessible.name: "Search Headphones"
                    onTextEdited: if (dialog.ready) dialog.catalogue.query = text
                    ShellIcon {
                        size: 20
                        anchors.left: parent.left
                        anchors.leftMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                Label {
                    Layout.fillWidth: true
                    text: "Search measured headphone corrections. Works offline."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
                TarloCheckBox {
                    objectName: "eq-autoeq-recommended"
                    text: "Recommended Results Only"
                    checked: dialog.ready && dialog.catalogue.recommendedOnly
                    enabled: dialog.ready && !dialog.catalogue.busy
                    onToggled: dialog.catalogue.recommendedOnly = checked
                }
                TarloProgressBar {
                    objectName: "eq-autoeq-progress"
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: dialog.ready && dialog.catalogue.busy
                }
                Label {
                    objectName: "eq-autoeq-error"
                    Layout.fillWidth: true
                    Layout.margins: 8
                    visible: text.length > 0
                    text: dialog.ready ? dialog.catalogue.errorText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.error
                }
                Label {
                    objectName: "eq-autoeq-count"
                    Layout.topMargin: 4
                    Layout.bottomMargin: 4
                    visible: dialog.ready && dialog.catalogue.countShown
                    text: dialog.ready ? dialog.catalogue.countText : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
                Label {
                    objectName: "eq-autoeq-empty"
                    Layout.fillWidth: true
                    Layout.margins: 24
                    visible: dialog.ready && dialog.catalogue.emptyShown
                    text: dialog.ready ? dialog.catalogue.emptyText() : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: Theme.colors.onSurfaceVariant
                }
                Repeater {
                    model: dialog.ready ? dialog.catalogue.results : []
                    TarloItemDelegate {
                        required property eqAutoEqResult modelData
                        required property int index
                        objectName: "eq-autoeq-row-" + index
                        Layout.fillWidth: true
                        enabled: dialog.ready && dialog.catalogue.rowsEnabled
                        Accessible.name: modelData.name
                        onClicked: dialog.catalogue.choose(index)
                        contentItem: RowLayout {
                            spacing: 12
                            ShellIcon {
                                size: 18
                                name: "headphones"
                                color: Theme.colors.onSurfaceVariant
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 0
                                Label {
                                    objectName: "eq-autoeq-name"
                                    Layout.fillWidth: true
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    wrapMode: Text.Wrap
                                    maximumLineCount: 2
                                    elide: Text.ElideRight
                                    color: Theme.colors.onSurface
                                }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData.detail
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                    color: Theme.colors.onSurfaceVariant
                                    font.pixelSize: 12
                                }
                            }
                            ShellIcon {
                                size: 18
                                objectName: "eq-autoeq-download-icon"
                                visible: dialog.ready && dialog.catalogue.downloadsAllowed
                                name: "download"
                                color: Theme.colors.onSurfaceVariant
                            }
                        }
                    }
                }
                Label {
                    objectName: "eq-autoeq-policy"
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: dialog.ready ? dialog.catalogue.policyText : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
                Label {
                    objectName: "eq-autoeq-attribution"
                    Layout.fillWidth: true
                    text: dialog.ready ? dialog.catalogue.attributionText() : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
                // Selectable, never a link.
                TextEdit {
                    objectName: "eq-autoeq-revision"
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: dialog.ready ? dialog.catalogue.revisionText : ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 12
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: 8
            Item { Layout.fillWidth: true }
            TarloButton {
                kind: "text"
                objectName: "eq-autoeq-cancel"
                text: "Cancel"
                flat: true
                onClicked: dialog.reject()
            }
            TarloButton {
                kind: "tonal"
                objectName: "eq-autoeq-refresh"
                text: "Refresh Catalogue"
                enabled: dialog.ready && dialog.catalogue.refreshEnabled
                onClicked: dialog.catalogue.refresh()
            }
        }
    }
}
