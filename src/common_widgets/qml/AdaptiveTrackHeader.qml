import QtQuick
import Tarlo 1.0

// The column header over track rows in a column layout ("#", "Title",
// "Artist", "Album", "Time"); empty in the compact mode. Its mode rule is
// the rows' own, so header and rows agree. Parts: "trackHeaderNumber",
// "trackHeaderTitle", "trackHeaderArtist", "trackHeaderAlbum", "trackHeaderTime".
Item {
    id: header
    property real numberColumnWidth: -1
    property real leadingWidth: -1
    property real leadingGap: 12
    property real trailingWidth: -1
    property real paddingStart: -1
    property real paddingEnd: -1
    property bool showAlbum: false

    readonly property int mode: model.mode
    readonly property real textScale: Theme.textScale
    readonly property ThemeTextStyles textStyles: Theme.sharedText
    readonly property font labelFont: textStyles.labelMedium
    readonly property font secondaryFont: textStyles.bodySmall
    readonly property real resolvedLeadingWidth: leadingWidth >= 0 ? leadingWidth : Theme.trackRowArtworkSize
    readonly property real startInset: paddingStart >= 0 ? paddingStart : 12
    readonly property real endInset: paddingEnd >= 0 ? paddingEnd : 12
    readonly property real innerWidth: Math.max(0, width - startInset - endInset)
    readonly property real columnsWidth: Math.max(0, innerWidth - resolvedLeadingWidth
                                                   - leadingGap - 12 - model.timeColumnWidth
                                                   - (model.resolvedTrailingWidth + 8))

    function columnWidth(index) {
        const weights = model.columnWeights
        let sum = 0
        for (let i = 0; i < weights.length; ++i)
            sum += weights[i]
        return Math.max(0, columnsWidth - 12 * (weights.length - 1)) * weights[index] / sum
    }

    implicitWidth: 600
    implicitHeight: model.shown ? titleLabel.implicitHeight + 16 : 0
    visible: model.shown

    AdaptiveTrackHeaderModel {
        id: model
        maxWidth: header.width
        textScale: header.textScale
        paddingStart: header.paddingStart
        paddingEnd: header.paddingEnd
        numberColumnWidth: header.numberColumnWidth
        trailingWidth: header.trailingWidth
        showAlbum: header.showAlbum
        secondaryFont: header.secondaryFont
    }

    component Label: Text {
        textFormat: Text.PlainText
        font: header.labelFont
        color: Theme.colors.onSurfaceVariant
        maximumLineCount: 1
        elide: Text.ElideRight
        anchors.verticalCenter: parent.verticalCenter
    }

    Item {
        x: header.startInset
        width: header.innerWidth
        height: header.height
        Label {
            textFormat: Text.PlainText
            objectName: "trackHeaderNumber"
            visible: model.numberColumn
            width: header.numberColumnWidth
            horizontalAlignment: Text.AlignHCenter
            text: "#"
            Accessible.role: Accessible.ColumnHeader
            Accessible.name: "Track number"
        }
        Label {
            textFormat: Text.PlainText
            id: titleLabel
            objectName: "trackHeaderTitle"
            x: header.resolvedLeadingWidth + header.leadingGap
            width: header.columnWidth(0)
            text: "Title"
        }
        Label {
            textFormat: Text.PlainText
            objectName: "trackHeaderArtist"
            x: titleLabel.x + header.columnWidth(0) + 12
            width: header.columnWidth(1)
            text: "Artist"
        }
        Label {
            textFormat: Text.PlainText
            objectName: "trackHeaderAlbum"
            visible: model.albumColumn
            x: titleLabel.x + header.columnWidth(0) + header.columnWidth(1) + 24
            width: model.albumColumn ? header.columnWidth(2) : 0
            text: "Album"
        }
        Label {
            textFormat: Text.PlainText
            objectName: "trackHeaderTime"
            x: titleLabel.x + header.columnsWidth + 12
            width: model.timeColumnWidth
            horizontalAlignment: Text.AlignRight
            text: "Time"
        }
    }
}
