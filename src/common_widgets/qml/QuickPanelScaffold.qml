import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The frame of a quick panel: a fixed header (title, subtitle, optional
// control, close), a scrolling body with fading edges, a fixed footer. Only
// as tall as its content needs; the body gives way when the frame is cut.
Item {
    id: panel
    property string title: ""
    property Component subtitle: null
    property Component headerTrailing: null
    property Component body: null
    property Component footer: null
    // Shown as a bottom sheet (drag handle above) rather than as a popover.
    property bool sheet: false
    property color surfaceColor: Theme.colors.surfaceContainerHigh
    signal closeRequested()

    readonly property Flickable bodyView: bodyFlick
    readonly property real inset: 20
    implicitWidth: 440
    implicitHeight: column.implicitHeight
    Accessible.role: Accessible.Pane
    Accessible.name: title

    ColumnLayout {
        id: column
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.topMargin: panel.sheet ? 0 : 12
            Layout.leftMargin: panel.inset
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            spacing: 0
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "quickPanelTitle"
                    Layout.fillWidth: true
                    text: panel.title
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font: Theme.text.titleMedium
                    color: Theme.colors.onSurface
                }
                // Subtitles are one line of body-small in on-surface-variant.
                Loader {
                    objectName: "quickPanelSubtitle"
                    Layout.fillWidth: true
                    sourceComponent: panel.subtitle
                    visible: item !== null
                }
            }
            Loader {
                Layout.leftMargin: 8
                sourceComponent: panel.headerTrailing
                visible: item !== null
            }
            TarloTooltip {
                message: "Close"
                TarloIconButton {
                    objectName: "quickPanelClose"
                    text: IconSet.glyph("close")
                    font.family: IconSet.family
                    flat: true
                    implicitWidth: 40
                    implicitHeight: 40
                    Accessible.name: "Close"
                    onClicked: panel.closeRequested()
                }
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.alpha(Theme.colors.outlineVariant, 0.5) }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: bodyFlick.contentHeight
            implicitHeight: bodyFlick.contentHeight
            Flickable {
                id: bodyFlick
                objectName: "quickPanelBody"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: bodyLoader.item ? bodyLoader.item.implicitHeight : 0 // qmllint disable type
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: TarloScrollBar {}
                // Inset as the header is, so the body lines up with the title.
                Loader {
                    id: bodyLoader
                    x: panel.inset
                    width: bodyFlick.width - 2 * panel.inset
                    sourceComponent: panel.body
                }
            }
            ScrollEdgeFade {
                anchors.fill: parent
                flickable: bodyFlick
                fadeColor: panel.surfaceColor
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Qt.alpha(Theme.colors.outlineVariant, 0.5) }
        Loader {
            objectName: "quickPanelFooter"
            Layout.fillWidth: true
            Layout.leftMargin: panel.inset
            Layout.rightMargin: panel.inset
            Layout.topMargin: 12
            // In a sheet the footer stays above an on-screen keyboard.
            Layout.bottomMargin: 12 + (panel.sheet && Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0) // qmllint disable type
            sourceComponent: panel.footer
        }
    }
}
