import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The read-only response card: "Filter Response", the display-only graph
// of `configuration` at 48000 Hz, and the note.
ColumnLayout {
    id: card
    objectName: "eq-response-card"
    property var configuration
    // "<n> filters, <preamp> dB preamp".
    property string accessibleValue: ""
    spacing: 8
    Accessible.role: Accessible.Graphic
    Accessible.name: "Configured frequency response"
    Accessible.description: accessibleValue

    Label {
        text: "Filter Response"
        textFormat: Text.PlainText
        font.weight: Font.DemiBold
        color: Theme.colors.onSurface
    }
    Rectangle {
        Layout.fillWidth: true
        Layout.preferredHeight: 180
        radius: Theme.data ? Theme.data.lgRadius : 16
        color: Theme.colors.surfaceContainerLow
        border.width: 1
        border.color: Qt.alpha(Theme.colors.outlineVariant, 0.6)
        EqGraphItem {
            objectName: "eq-response-graph"
            anchors.fill: parent
            anchors.margins: 6
            preview: true
            interactive: false
            compact: true
            minimumRangeDb: 24
            sampleRate: 48000
            configuration: card.configuration
            Accessible.ignored: true
            primaryColor: Theme.colors.primary
            errorColor: Theme.colors.error
            onSurfaceColor: Theme.colors.onSurface
            onSurfaceVariantColor: Theme.colors.onSurfaceVariant
            outlineColor: Theme.colors.outline
            outlineVariantColor: Theme.colors.outlineVariant
            surfaceContainerHighColor: Theme.colors.surfaceContainerHigh
            // Its labels at the user's text size.
            textScale: Theme.textScale
        }
    }
    Label {
        Layout.fillWidth: true
        text: "Drag a band on the graph, or tap a value to enter it exactly. The graph is a calculated filter response, not a measurement of your headphones."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }
}
