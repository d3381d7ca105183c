import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Privacy": what is stored and whom the program talks to, in five sections;
// two columns on a wide desktop.
Rectangle {
    id: screen
    objectName: "privacyScreen"
    property PrivacyViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    signal back()
    signal openIntegrations()
    color: Theme.colors.pageBackground

    readonly property real sideInset: desktop ? 24 : 16
    // Measured on the page's own width.
    readonly property bool twoColumns: model !== null && model.twoColumns(desktop, width)

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.show(message, level)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "privacyBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                onClicked: screen.back()
            }
            Label { text: "Privacy"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            ColumnLayout {
                width: parent.width
                spacing: 16
                Flow {
                    id: sections
                    Layout.fillWidth: true
                    Layout.leftMargin: screen.sideInset
                    Layout.rightMargin: screen.sideInset
                    Layout.topMargin: screen.desktop ? 24 : 12
                    spacing: 32
                    Repeater {
                        model: screen.model ? screen.model.sections : []
                        delegate: ColumnLayout {
                            required property privacySection modelData
                            required property int index
                            objectName: "privacySection" + index
                            width: screen.twoColumns ? (sections.width - 32) / 2 : sections.width
                            spacing: 6
                            Label {
                                objectName: "privacySectionTitle" + parent.index
                                text: parent.modelData.title
                                textFormat: Text.PlainText
                                font.pixelSize: 16 * Theme.textScale
                                font.weight: Font.Bold
                                color: Theme.colors.onSurface
                            }
                            Label {
                                text: parent.modelData.body
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                color: Theme.colors.onSurface
                                Layout.fillWidth: true
                            }
                            TarloButton {
                                kind: "text"
                                objectName: "privacyOpenIntegrations"
                                visible: parent.modelData.action === "integrations"
                                flat: true
                                text: parent.modelData.actionLabel
                                iconName: "hub"
                                onClicked: screen.openIntegrations()
                            }
                        }
                    }
                }
                Rectangle { Layout.fillWidth: true; Layout.leftMargin: screen.sideInset; Layout.rightMargin: screen.sideInset; height: 1; color: Theme.colors.outline }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: screen.sideInset
                    Layout.rightMargin: screen.sideInset
                    text: "Tarlo does not operate a central account service for your music library. Data is exchanged with your servers and with the online services you leave on in Settings › Integrations."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.onSurfaceVariant
                }
                TarloButton {
                    kind: "text"
                    objectName: "privacy-full-policy"
                    Layout.leftMargin: screen.sideInset
                    Layout.bottomMargin: 32
                    flat: true
                    text: "Read the Full Privacy Policy"
                    iconName: "open_in_new"
                    onClicked: screen.model.openPolicy()
                }
            }
        }
    }
}
