import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The head of the release shown in full: a feature release's cover beside
// its title, product name and facts; then the summary.
ColumnLayout {
    id: header
    property changelogReleaseCard card
    property bool wide: false
    readonly property bool feature: card.featureRelease

    objectName: "changelogReleaseHeader-" + card.version
    spacing: 16

    RowLayout {
        Layout.fillWidth: true
        spacing: header.wide ? 24 : 16
        ChangelogReleaseCover {
            visible: header.feature
            Layout.alignment: Qt.AlignBottom
            card: header.card
            size: header.wide ? 208 : 112
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignBottom
            spacing: 4
            Text {
                objectName: "changelogHeaderTitle"
                Layout.fillWidth: true
                text: header.card.headerTitle
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                lineHeight: 1.1
                font.pixelSize: header.feature ? (header.wide ? 36 : 28) : 24
                font.weight: Font.ExtraBold
                font.letterSpacing: -0.5
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                color: Theme.colors.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "changelogHeaderProductName"
                Layout.fillWidth: true
                visible: header.feature && header.card.titled
                text: header.card.displayName
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                color: Theme.colors.primary
            }
            Text {
                objectName: "changelogHeaderMeta"
                Layout.fillWidth: true
                text: header.card.metaLine
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 14
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
    Text {
        objectName: "changelogHeaderSummary"
        Layout.fillWidth: true
        visible: text.length > 0
        text: header.card.summary
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 16
        font.family: Theme.data ? Theme.data.fontFamily : "Inter"
        color: Theme.colors.onSurface
    }
}
