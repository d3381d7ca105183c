import QtQuick
import Tarlo 1.0

// The "Remote" mark of an item that is not in the server library, in one
// of its four forms (RemoteSource.RemoteSourceIndicatorVariant): artwork
// (pill with the word), compactArtwork (circle), inline_ (after a line of
// text) and chip. The visual ignores
// the pointer and is hidden from accessibility; the tooltip shows on hover
// only; one accessibility node carries the message.
Item {
    id: mark
    objectName: "remote-source-indicator"
    property int variant: RemoteSource.RemoteSourceIndicatorVariant.artwork
    readonly property string message: Remote.message
    readonly property color surfaceColor: Theme.colors.surface
    readonly property color outlineColor: Theme.colors.outline
    readonly property color primaryText: Theme.colors.onSurface
    readonly property color secondaryText: Theme.colors.onSurfaceVariant
    // The word in the small label style at 600; the pill spaces it at 0.2.
    readonly property ThemeTextStyles textStyles: Theme.sharedText
    readonly property font wordFont: textStyles.weighted(textStyles.labelSmall, 600)
    readonly property font pillWordFont: textStyles.spaced(wordFont, 0.2)

    implicitWidth: tip.implicitWidth
    implicitHeight: tip.implicitHeight
    width: implicitWidth
    height: implicitHeight

    Accessible.role: Accessible.StaticText
    Accessible.name: message
    Accessible.description: message

    TarloTooltip {
        id: tip
        message: mark.message
        excludeFromSemantics: true
        showOnLongPress: false
        bubbleKey: "remote-source-tooltip"
        width: implicitWidth
        height: implicitHeight

        Loader {
            objectName: "remoteSourceVisual"
            enabled: false
            Accessible.ignored: true
            sourceComponent: mark.variant === RemoteSource.RemoteSourceIndicatorVariant.compactArtwork ? compactArtwork
                           : mark.variant === RemoteSource.RemoteSourceIndicatorVariant.inline_ ? inlineMark
                           : mark.variant === RemoteSource.RemoteSourceIndicatorVariant.chip ? chip : artwork
        }
    }

    component Word: Text {
        text: "Remote"
        textFormat: Text.PlainText
        font: mark.wordFont
        maximumLineCount: 1
        Accessible.ignored: true
    }

    Component {
        id: artwork
        Item {
            implicitWidth: pill.width
            implicitHeight: pill.height
            CardShadow {
                x: -extent
                y: -extent
                offsetY: 1
                width: pill.width + 2 * extent
                height: pill.height + 2 * extent
                radius: pill.radius
                blur: 4
                color: Qt.rgba(0, 0, 0, 0.32)
            }
            Rectangle {
                id: pill
                objectName: "remoteSourcePill"
                width: row.implicitWidth + 12
                height: row.implicitHeight + 4
                radius: Theme.data.roundedCorners ? Math.min(Theme.data.smRadius, height / 2) : 0
                color: Qt.alpha(mark.surfaceColor, 0.9)
                border.width: 1
                border.color: Qt.alpha(mark.outlineColor, 0.72)
                Row {
                    id: row
                    anchors.centerIn: parent
                    spacing: 4
                    GlobeIcon { size: 13; color: mark.primaryText; anchors.verticalCenter: parent.verticalCenter }
                    Word {
                        objectName: "remoteSourceWord"
                        color: mark.primaryText
                        font: mark.pillWordFont
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }

    Component {
        id: compactArtwork
        Item {
            implicitWidth: circle.width
            implicitHeight: circle.height
            CardShadow {
                x: -extent
                y: -extent
                offsetY: 1
                width: circle.width + 2 * extent
                height: circle.height + 2 * extent
                radius: circle.radius
                blur: 3
                color: Qt.rgba(0, 0, 0, 0.32)
            }
            Rectangle {
                id: circle
                objectName: "remoteSourceCircle"
                width: 18
                height: 18
                radius: 9
                color: Qt.alpha(mark.surfaceColor, 0.9)
                border.width: 1
                border.color: Qt.alpha(mark.outlineColor, 0.72)
                GlobeIcon { size: 12; color: mark.primaryText; anchors.centerIn: parent }
            }
        }
    }

    Component {
        id: inlineMark
        Row {
            objectName: "remoteSourceInline"
            spacing: 3
            GlobeIcon { size: 13; color: mark.secondaryText; anchors.verticalCenter: parent.verticalCenter }
            Word { objectName: "remoteSourceWord"; color: mark.secondaryText; anchors.verticalCenter: parent.verticalCenter }
        }
    }

    Component {
        id: chip
        Rectangle {
            objectName: "remoteSourceChip"
            implicitWidth: chipRow.implicitWidth + 16
            implicitHeight: chipRow.implicitHeight + 8
            radius: Theme.data.roundedCorners ? Math.min(Theme.data.smRadius, height / 2) : 0
            color: Theme.colors.surfaceContainer
            border.width: 1
            border.color: Theme.colors.outline
            Row {
                id: chipRow
                anchors.centerIn: parent
                spacing: 4
                GlobeIcon { size: 14; color: mark.secondaryText; anchors.verticalCenter: parent.verticalCenter }
                Word { objectName: "remoteSourceWord"; color: mark.secondaryText; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }
}
