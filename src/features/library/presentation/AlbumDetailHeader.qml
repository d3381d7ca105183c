import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The desktop header band of the album page: artwork, title, artist links,
// facts, genres, the action row and "About This Album".
Column {
    id: header
    property var model: null
    property var genreChips: null
    // The column header stands over listed tracks only.
    property bool hasTracks: true
    signal openArtist(string artistId, string name)
    // A long press (no anchor) or a secondary click (at the pointer's global
    // position) on an artist link.
    signal artistMenuRequested(string artistId, var globalPosition)
    signal openLink(string url)
    signal moreRequested()
    // Sizes for the window and this width: smaller artwork in compact or
    // short windows, the action row beside the titles when wide but not tall.
    // The album is shown once the header has its width. An album already at
    // hand (the one playing) would otherwise be laid out at no width first,
    // and the layouts keep that pass: no title, genres on the title's line,
    // the actions below instead of beside.
    readonly property var shownModel: width > 0 ? model : null
    readonly property albumDesktopHeaderMetrics metrics: shownModel
                                                         ? shownModel.headerMetrics(Window.width, Window.height, width)
                                                         : beforeWidth
    // A regular window's header, before the header has its width.
    property albumDesktopHeaderMetrics beforeWidth
    // Beside each other, the titles keep their one-line width and the
    // actions take the rest of the row, up to their own one-row width. Both
    // come from sizes that do not follow the width the layout hands out (a
    // flow's implicit width is its widest wrapped row), so the header is
    // laid out in one pass.
    readonly property real besideRoom: width - 56 - metrics.artwork - metrics.artworkGap - metrics.actionGap
    // Whole pixels: a text given exactly its fractional implicit width may
    // wrap its last word.
    readonly property real titleNaturalWidth: Math.ceil(Math.max(title.implicitWidth, artists.oneRowWidth,
                                                                 metadata.implicitWidth))
    readonly property real actionsPreferredWidth: Math.max(actions.widestItemWidth,
        Math.min(actions.oneRowWidth, metrics.actionMaxWidth > 0 ? metrics.actionMaxWidth : Infinity,
                 besideRoom - titleNaturalWidth))
    readonly property real titlePreferredWidth: Math.max(0, Math.min(titleNaturalWidth, besideRoom - actionsPreferredWidth))

    Rectangle {
        objectName: "albumHeaderBand"
        width: header.width
        height: band.implicitHeight + 28 + 28
        color: Theme.colors.surfaceContainerHigh

        RowLayout {
            id: band
            x: 28
            y: 28
            width: header.width - 56
            spacing: header.metrics.artworkGap

            HeroCoverArt {
                objectName: "albumHeaderArtwork"
                Layout.preferredWidth: header.metrics.artwork
                Layout.preferredHeight: header.metrics.artwork
                Layout.alignment: Qt.AlignBottom
                width: header.metrics.artwork
                height: header.metrics.artwork
                heroTag: header.shownModel ? header.shownModel.heroTag : ""
                coverArtId: header.shownModel ? header.shownModel.coverArt : ""
                revision: header.shownModel ? header.shownModel.coverArtRevision : 0
                size: 600
                cornerRadius: AlbumCards.coverArtShape === "square" ? 0 : 12
                loadPriority: 2
                isRemoteSource: header.shownModel ? header.shownModel.isRemote : false
                remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                TapHandler {
                    onTapped: if (header.shownModel) header.shownModel.showCoverArt(300)
                }
            }

            GridLayout {
                objectName: "albumHeaderTitleAndActions"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignBottom
                columns: header.metrics.actionsBeside ? 2 : 1
                columnSpacing: header.metrics.actionGap
                rowSpacing: header.metrics.actionGap
                ColumnLayout {
                    objectName: "albumHeaderTitleBlock"
                    Layout.fillWidth: true
                    Layout.preferredWidth: header.titlePreferredWidth
                    Layout.alignment: Qt.AlignBottom
                    spacing: 0
                    Text {
                        id: title
                        objectName: "albumHeaderTitle"
                        Layout.fillWidth: true
                        // The layout may miss a height that follows a width it
                        // set itself (more lines, then fewer): hand it over
                        // again once the layout is done.
                        property real settledHeight: implicitHeight
                        Layout.preferredHeight: settledHeight
                        onImplicitHeightChanged: Qt.callLater(function() { if (title) title.settledHeight = title.implicitHeight }) // qmllint disable type
                        text: header.shownModel ? header.shownModel.albumName : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: header.metrics.titleLines
                        elide: Text.ElideRight
                        font.pixelSize: 40
                        font.weight: Font.Black
                        font.letterSpacing: -0.5
                        color: Theme.colors.onSurface
                    }
                    WrapFlow {
                        id: artists
                        objectName: "albumHeaderArtists"
                        Layout.fillWidth: true
                        Layout.topMargin: header.metrics.titleGap
                        spacing: 0
                        Text {
                            visible: header.shownModel && header.shownModel.artistLinks.length === 0
                            text: "Unknown artist"
                            textFormat: Text.PlainText
                            font.pixelSize: 16
                            color: Theme.colors.onSurface
                        }
                        Repeater {
                            model: header.shownModel ? header.shownModel.artistLinks : []
                            Row {
                                required property albumArtistLink modelData
                                required property int index
                                Text {
                                    visible: index > 0
                                    text: " & "
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16
                                    color: Theme.colors.onSurfaceVariant
                                }
                                Text {
                                    objectName: "albumArtistLink" + index
                                    text: modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 16
                                    font.weight: Font.Medium
                                    color: Theme.colors.onSurface
                                    MouseArea {
                                        anchors.fill: parent
                                        cursorShape: Qt.PointingHandCursor
                                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                                        onPressed: function(mouse) {
                                            if (mouse.button === Qt.RightButton)
                                                header.artistMenuRequested(modelData.id, mapToGlobal(mouse.x, mouse.y))
                                        }
                                        onClicked: function(mouse) {
                                            if (mouse.button === Qt.LeftButton)
                                                header.openArtist(modelData.id, modelData.name)
                                        }
                                        onPressAndHold: function(mouse) {
                                            if (mouse.button !== Qt.LeftButton)
                                                return
                                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                                            header.artistMenuRequested(modelData.id, null)
                                        }
                                    }
                                }
                            }
                        }
                        RemoteSourceIndicator {
                            visible: header.shownModel ? header.shownModel.isRemote : false
                            variant: RemoteSource.RemoteSourceIndicatorVariant.chip
                        }
                    }
                    Text {
                        id: metadata
                        objectName: "albumHeaderMetadata"
                        Layout.fillWidth: true
                        Layout.topMargin: 2
                        text: header.shownModel ? header.shownModel.metadataLine : ""
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.colors.onSurfaceVariant
                    }
                    GenreChips {
                        objectName: "albumHeaderGenres"
                        Layout.fillWidth: true
                        Layout.topMargin: 8
                        model: header.genreChips
                    }
                }
                AlbumActionRow {
                    id: actions
                    objectName: "albumHeaderActionRow"
                    Layout.fillWidth: true
                    Layout.preferredWidth: header.actionsPreferredWidth
                    Layout.minimumWidth: widestItemWidth
                    Layout.maximumWidth: header.metrics.actionMaxWidth > 0 ? header.metrics.actionMaxWidth : -1
                    Layout.alignment: Qt.AlignBottom
                    model: header.shownModel
                    compactLike: header.metrics.compactLike
                    iconOnlyDownload: header.metrics.iconOnlyDownload
                    onMoreRequested: header.moreRequested()
                }
            }
        }
    }

    // The band's colour runs into the page's surface below the row.
    // A flat colour style draws it as one band of the surface.
    Rectangle {
        id: blendTop
        objectName: "albumHeaderBlend"
        readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
        width: header.width
        height: 28
        color: Theme.colors.surface
        gradient: Gradient {
            GradientStop { position: 0; color: blendTop.flat ? Theme.colors.surface : Theme.colors.surfaceContainerHigh }
            GradientStop { position: 1; color: Theme.colors.surface }
        }
    }

    // "About This Album", when there is something to say.
    Column {
        objectName: "albumAbout"
        visible: header.shownModel ? header.shownModel.aboutVisible : false
        x: 16
        width: header.width - 32
        bottomPadding: 12
        Rectangle {
            objectName: "albumAboutDivider"
            width: parent.width
            height: 1
            color: Theme.colors.outlineVariant
        }
        Item { width: 1; height: 14 }
        Text {
            objectName: "albumAboutTitle"
            text: "About This Album"
            textFormat: Text.PlainText
            font.pixelSize: 18
            font.weight: Font.DemiBold
            color: Theme.colors.onSurface
        }
        Text {
            objectName: "albumAboutNotes"
            width: parent.width
            visible: text.length > 0
            topPadding: 8
            text: header.shownModel ? header.shownModel.aboutNotes : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 14
            color: Theme.colors.onSurfaceVariant
        }
        Flow {
            objectName: "albumAboutLinks"
            width: parent.width
            visible: header.shownModel ? header.shownModel.lastFmUrl.length > 0
                                         || header.shownModel.musicBrainzUrl.length > 0 : false
            topPadding: 10
            spacing: 8
            TarloButton {
                objectName: "albumAboutLastFm"
                visible: header.shownModel ? header.shownModel.lastFmUrl.length > 0 : false
                kind: "outlined"
                text: "Last.fm"
                iconName: "open_in_new"
                onClicked: header.openLink(header.shownModel.lastFmUrl)
            }
            TarloButton {
                objectName: "albumAboutMusicBrainz"
                visible: header.shownModel ? header.shownModel.musicBrainzUrl.length > 0 : false
                kind: "outlined"
                text: "MusicBrainz"
                iconName: "album"
                onClicked: header.openLink(header.shownModel.musicBrainzUrl)
            }
        }
    }

    AdaptiveTrackHeader {
        objectName: "albumTrackHeader"
        visible: header.hasTracks
        width: header.width
        leadingWidth: 32
        leadingGap: 6
    }
}
