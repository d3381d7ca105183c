import QtQuick
import Tarlo 1.0

// The one row in which track lists show a song: a two-line compact layout
// for narrow lists, title / artist / album / time columns for wide ones.
// Everything it shows is handed in; it keeps only its hover flag, which
// it publishes to its parts with its mode through ViewScope. Its layout
// comes from AdaptiveTrackRowModel. Parts: "trackRowTitle",
// "trackRowSubtitle", "trackRowArtist", "trackRowAlbum", "trackRowTime",
// "trackRowSurface", "trackRowLeading", "trackRowTrailing".
Item {
    id: row
    property string title: ""
    property string artist: ""
    property string album: ""
    // Not positive: none.
    property int durationSeconds: 0
    property Component leading: null
    // Negative: the density's default.
    property real leadingWidth: -1
    property real leadingGap: 12
    property real trailingWidth: -1
    property Component trailing: null
    property Component statusGlyph: null
    property Component detail: null
    property Component matchStatusLabel: null
    property bool isRemote: false
    property bool isActive: false
    // Negative: the density's insets.
    property real paddingStart: -1
    property real paddingEnd: -1
    property real paddingTop: -1
    property real paddingBottom: -1
    property bool showAlbum: false
    property real minHeight: -1
    property bool preferStacked: false
    property bool badge: false
    // The desktop forms are laid out; touch forms are computed only.
    property bool desktop: true
    signal tapped()
    signal longPressed()
    signal secondaryTapDown(point globalPosition)

    readonly property alias layout: model
    readonly property int mode: model.mode
    readonly property bool hovered: hover.hovered
    readonly property bool emphasized: hover.emphasized
    // What the row's parts read: its mode, and the hover region's emphasis
    // (hovered or active) and hover.
    ViewScope.trackRowMode: model.mode
    ViewScope.trackRowEmphasized: hover.emphasized
    ViewScope.trackRowHovered: hover.hovered

    // Read here: the model is no item and sees no theme scope.
    readonly property real textScale: Theme.textScale
    readonly property bool compactDensity: Theme.density === 1
    // The theme's styles, shared by all rows at this scale.
    readonly property ThemeTextStyles textStyles: Theme.sharedText
    readonly property font titleFont: textStyles.weighted(textStyles.bodyMedium, 600)
    readonly property font secondaryFont: textStyles.bodySmall
    readonly property font remoteFont: textStyles.weighted(textStyles.labelSmall, 600)
    readonly property color secondaryColor: Theme.colors.onSurfaceVariant
    // Read here once for the row's parts: a theme read in a part makes an
    // attached theme object for it and each item up to the row.
    readonly property ThemeColors themeColors: Theme.colors
    readonly property var themeData: Theme.data
    readonly property bool themeReducesMotion: Theme.reduceMotion
    readonly property bool keepsTitleVersion: Theme.keepTitleVersionVisible

    // Widths of the first line, start to end.
    readonly property real innerWidth: model.availableWidth
    readonly property real slotWidth: {
        if (!model.hasTrailingSlot)
            return 0
        if (model.glyphInTrailing)
            return 48 + (trailingLoader.item ? Math.max(model.trailingReserve, trailingLoader.item.implicitWidth) : 0) // qmllint disable type
        if (model.trailingExact)
            return row.trailingWidth
        return Math.max(model.trailingReserve, trailingLoader.item ? trailingLoader.item.implicitWidth : 0)
    }
    readonly property bool slotOnFirstLine: model.hasTrailingSlot && !model.narrow
    readonly property real contentWidth: Math.max(0, innerWidth - model.resolvedLeadingWidth - row.leadingGap
                                                   - (model.timeOnFirstLine ? 12 + model.timeColumnWidth : 0)
                                                   - (slotOnFirstLine ? 8 + slotWidth : 0))
    readonly property real firstLineHeight: Math.max(information.implicitHeight, leadingLoader.implicitHeight,
                                                     slotOnFirstLine ? trailingBox.implicitHeight : 0)
    readonly property real secondLineHeight: model.secondLine ? Math.max(time.implicitHeight, trailingBox.implicitHeight) : 0
    readonly property real linesHeight: firstLineHeight + secondLineHeight

    implicitWidth: 600
    implicitHeight: Math.max(model.resolvedMinHeight, linesHeight + model.resolvedPaddingTop + model.resolvedPaddingBottom)

    // Column widths of the content: information, artist, album.
    function columnWidth(index) {
        const weights = model.columnWeights
        if (index >= weights.length)
            return 0
        let sum = 0
        for (let i = 0; i < weights.length; ++i)
            sum += weights[i]
        const free = Math.max(0, contentWidth - 12 * (weights.length - 1))
        return free * weights[index] / sum
    }

    // The shared inline remote mark, with its tooltip and its one accessibility node.
    component RemoteMark: Item {
        objectName: "trackRowRemoteMark"
        implicitWidth: remoteMark.implicitWidth
        implicitHeight: remoteMark.implicitHeight
        width: implicitWidth
        height: implicitHeight
        RemoteSourceIndicator { id: remoteMark; variant: RemoteSource.RemoteSourceIndicatorVariant.inline_ }
    }

    Rectangle {
        id: surface
        objectName: "trackRowSurface"
        anchors.fill: parent
        radius: row.themeData ? row.themeData.mdRadius : 12
        color: row.isActive ? Qt.alpha(row.themeColors.primary, 0.08) : "transparent"
        Behavior on color { ColorAnimation { duration: row.themeReducesMotion ? 0 : 200 } }
        // The ink of a press, inside the same corners.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: row.themeColors.onSurface
            opacity: area.pressed ? (row.themeData ? row.themeData.hoverOpacity : 0.09) : 0
        }
    }

    // The hover region: lets the pointer through to the row.
    TrackRowHoverRegion {
        id: hover
        anchors.fill: parent
        forcedEmphasis: row.isActive
    }

    MouseArea {
        id: area
        objectName: "trackRowArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onPressed: function(mouse) {
            if (mouse.button === Qt.RightButton)
                row.secondaryTapDown(area.mapToGlobal(mouse.x, mouse.y))
        }
        onClicked: function(mouse) {
            if (mouse.button === Qt.LeftButton)
                row.tapped()
        }
        onPressAndHold: function(mouse) {
            if (mouse.button !== Qt.LeftButton)
                return
            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
            row.longPressed()
        }
    }

    Item {
        id: lines
        x: model.resolvedPaddingStart
        y: model.resolvedPaddingTop + Math.max(0, (row.height - model.resolvedPaddingTop - model.resolvedPaddingBottom
                                                   - row.linesHeight) / 2)
        width: row.innerWidth
        height: row.linesHeight

        Loader {
            id: leadingLoader
            objectName: "trackRowLeading"
            width: model.resolvedLeadingWidth
            height: row.firstLineHeight
            sourceComponent: row.leading
        }

        Column {
            id: information
            objectName: "trackRowInformation"
            x: model.resolvedLeadingWidth + row.leadingGap
            width: row.columnWidth(0)
            y: (row.firstLineHeight - implicitHeight) / 2

            Row {
                id: titleLine
                width: parent.width
                spacing: 6
                Loader {
                    active: model.titleRemoteIndicator
                    visible: active
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: RemoteMark {}
                }
                MarqueeText {
                    id: titleText
                    objectName: "trackRowTitle"
                    // How a long title scrolls follows the row's hover.
                    readonly property bool rowHovered: ViewScope.trackRowHovered
                    width: Math.max(0, titleLine.width - (model.titleRemoteIndicator ? 6 + remoteProbe.width : 0)
                                    - (matchLoader.item ? 6 + Math.min(matchLoader.item.implicitWidth, titleLine.width / 2) : 0)) // qmllint disable type
                    text: row.title
                    font: row.titleFont
                    color: row.isActive ? row.themeColors.primary : row.themeColors.onSurface
                    keepVersion: row.keepsTitleVersion
                    reduceMotion: row.themeReducesMotion
                    maximumLineCount: model.titleMaxLines
                    scrolling: model.titleScrolls
                    repeatCount: model.titleRepeatCount
                }
                Loader {
                    id: matchLoader
                    active: row.matchStatusLabel !== null
                    visible: active
                    width: item ? Math.min(item.implicitWidth, titleLine.width / 2) : 0 // qmllint disable type
                    anchors.verticalCenter: parent.verticalCenter
                    sourceComponent: row.matchStatusLabel
                }
            }
            // Made only with a subtitle: the wide rows have none.
            Loader {
                active: model.subtitle.length > 0
                visible: active
                width: parent.width
                sourceComponent: Row {
                    id: subtitleLine
                    spacing: 6
                    Text {
                        objectName: "trackRowSubtitle"
                        width: Math.min(implicitWidth, subtitleLine.width - (model.subtitleRemoteIndicator ? 6 + remoteProbe.width : 0))
                        text: model.subtitle
                        font: row.secondaryFont
                        color: row.secondaryColor
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                    }
                    Loader {
                        active: model.subtitleRemoteIndicator
                        visible: active
                        anchors.verticalCenter: parent.verticalCenter
                        sourceComponent: RemoteMark {}
                    }
                }
            }
            Loader {
                active: row.detail !== null
                visible: active
                width: parent.width
                sourceComponent: row.detail
            }
        }
        // Measures the mark; made only for remote songs.
        Loader { id: remoteProbe; active: row.isRemote; visible: false; sourceComponent: RemoteMark {} }

        MarqueeText {
            objectName: "trackRowArtist"
            keepVersion: row.keepsTitleVersion
            reduceMotion: row.themeReducesMotion
            visible: model.columnWeights.length > 1
            x: information.x + row.columnWidth(0) + 12
            y: (row.firstLineHeight - height) / 2
            width: row.columnWidth(1)
            text: model.artistText
            font: row.secondaryFont
            color: row.secondaryColor
            scrolling: model.metadataScrolls
        }
        // Made only while the album has its column: most lists have none,
        // and a hidden line would still be built and laid out in every row.
        Loader {
            active: model.columnWeights.length > 2
            x: information.x + row.columnWidth(0) + row.columnWidth(1) + 24
            y: (row.firstLineHeight - height) / 2
            width: row.columnWidth(2)
            sourceComponent: MarqueeText {
                objectName: "trackRowAlbum"
                keepVersion: row.keepsTitleVersion
                reduceMotion: row.themeReducesMotion
                text: model.albumText
                font: row.secondaryFont
                color: row.secondaryColor
                scrolling: model.metadataScrolls
            }
        }

        TabularText {
            id: time
            objectName: "trackRowTime"
            visible: model.timeOnFirstLine || model.timeOnSecondLine
            // Right-aligned in the time column.
            x: (model.timeOnFirstLine ? information.x + row.contentWidth + 12 : 0)
               + model.timeColumnWidth - width
            y: model.timeOnFirstLine ? (row.firstLineHeight - height) / 2
                                     : row.firstLineHeight + (row.secondLineHeight - height) / 2
            text: model.timeText
            font: row.secondaryFont
            color: row.secondaryColor
        }

        Item {
            id: trailingBox
            objectName: "trackRowTrailing"
            visible: model.hasTrailingSlot
            implicitHeight: Math.max(model.glyphInTrailing ? 48 : 0, trailingLoader.item ? trailingLoader.item.implicitHeight : 0) // qmllint disable type
            width: row.slotWidth
            height: implicitHeight
            x: row.innerWidth - width
            y: row.slotOnFirstLine ? (row.firstLineHeight - height) / 2
                                   : row.firstLineHeight + (row.secondLineHeight - height) / 2
            Loader {
                objectName: "trackRowStatusGlyph"
                active: model.glyphInTrailing
                width: 48
                height: 48
                sourceComponent: Item {
                    Loader { anchors.centerIn: parent; sourceComponent: row.statusGlyph }
                }
            }
            Loader {
                id: trailingLoader
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                sourceComponent: row.trailing
            }
        }
    }

    // Declared last: a row's objects are completed in the reverse order they
    // are made, so the geometry settles before the texts first lay out their
    // lines, and they lay them out once instead of again as it settles.
    AdaptiveTrackRowModel {
        id: model
        maxWidth: row.width
        textScale: row.textScale
        compactDensity: row.compactDensity
        desktop: row.desktop
        paddingStart: row.paddingStart
        paddingEnd: row.paddingEnd
        paddingTop: row.paddingTop
        paddingBottom: row.paddingBottom
        artist: row.artist
        album: row.album
        durationSeconds: row.durationSeconds
        leadingWidth: row.leadingWidth
        leadingGap: row.leadingGap
        trailingWidth: row.trailingWidth
        minHeight: row.minHeight
        hasTrailing: row.trailing !== null
        hasStatusGlyph: row.statusGlyph !== null
        hasDetail: row.detail !== null
        isRemote: row.isRemote
        isActive: row.isActive
        hovered: titleText.rowHovered
        hasMatchLabel: row.matchStatusLabel !== null
        showAlbum: row.showAlbum
        preferStacked: row.preferStacked
        badge: row.badge
        titleFont: row.titleFont
        secondaryFont: row.secondaryFont
        remoteLabelFont: row.remoteFont
    }
}
