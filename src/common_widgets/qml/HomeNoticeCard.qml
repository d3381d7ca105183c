import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A dismissible card of the home screen and of the settings and update
// tiles: an icon disc (or a leading view), a title, an optional message, a
// close button, and below them up to two actions. An action is
// {label, key, onTriggered}.
Item {
    id: card
    property string bodyKey: ""
    property string dismissKey: ""
    property string title: ""
    property string message: ""
    property string icon: ""
    property Component leading: null
    property real leadingInset: 16
    property string semanticLabel: ""
    // With a tap handler the whole card is one button.
    property bool tappable: false
    property string dismissTooltip: ""
    property var primaryAction: null
    property var secondaryAction: null
    readonly property bool desktop: ShellScope.adaptiveContext.isDesktop
    readonly property bool hasActions: primaryAction !== null || secondaryAction !== null
    signal tapped()
    signal dismissed()

    implicitHeight: surface.height

    Rectangle {
        id: surface
        objectName: card.bodyKey
        readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
        x: card.desktop ? 16 : 12
        width: card.width - 2 * x
        height: content.implicitHeight + 24
        radius: Theme.data ? Theme.data.lgRadius : 16
        color: flat ? "transparent" : Theme.colors.surfaceContainerHigh
        border.width: flat ? 1 : 0
        border.color: Theme.colors.outlineVariant
        Accessible.role: card.tappable ? Accessible.Button : Accessible.Grouping
        Accessible.name: card.semanticLabel
        Accessible.ignored: card.semanticLabel.length === 0 && !card.tappable

        TapHandler {
            enabled: card.tappable
            onTapped: card.tapped()
        }

        ColumnLayout {
            id: content
            x: card.leadingInset
            y: 12
            width: surface.width - card.leadingInset - 12
            spacing: 8

            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                Loader {
                    objectName: card.bodyKey + "Leading"
                    Layout.alignment: Qt.AlignTop
                    sourceComponent: card.leading !== null ? card.leading : disc
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Text {
                        objectName: card.bodyKey + "Title"
                        Layout.fillWidth: true
                        text: card.title
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font: Theme.text.sized(Theme.text.weighted(Theme.text.bodyLarge, Font.DemiBold), 15)
                        color: Theme.colors.onSurface
                    }
                    Text {
                        objectName: card.bodyKey + "Message"
                        Layout.fillWidth: true
                        visible: card.message.length > 0
                        text: card.message
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font: Theme.text.sized(Theme.text.bodyMedium, 13)
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                TarloTooltip {
                    Layout.alignment: Qt.AlignTop
                    message: card.dismissTooltip
                    TarloIconButton {
                        objectName: card.dismissKey
                        width: 32
                        height: 32
                        text: IconSet.glyph("close")
                        font.family: IconSet.family
                        Accessible.name: card.dismissTooltip
                        onClicked: card.dismissed()
                    }
                }
            }
            Flow {
                objectName: card.bodyKey + "Actions"
                visible: card.hasActions
                Layout.fillWidth: true
                layoutDirection: Qt.RightToLeft
                spacing: 8
                // Right to left: the primary action ends the row, the secondary precedes it.
                TarloButton {
                    visible: card.primaryAction !== null
                    objectName: card.primaryAction !== null ? card.primaryAction.key : ""
                    text: card.primaryAction !== null ? card.primaryAction.label : ""
                    tonal: true
                    onClicked: card.primaryAction.onTriggered()
                }
                TarloButton {
                    kind: "text"
                    visible: card.secondaryAction !== null
                    objectName: card.secondaryAction !== null ? card.secondaryAction.key : ""
                    text: card.secondaryAction !== null ? card.secondaryAction.label : ""
                    flat: true
                    contentItem: Text {
                        text: parent.text // qmllint disable type
                        textFormat: Text.PlainText
                        color: Theme.colors.primary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    onClicked: card.secondaryAction.onTriggered()
                }
            }
        }
    }

    Component {
        id: disc
        NoticeIconDisc { diameter: 40; iconSize: 20; icon: card.icon }
    }
}
