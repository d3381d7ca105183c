import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The now-playing body: lays out the arrangement its model names for the
// box it is given, the split layout's panes, the single column or the
// compact-wide page, with the panel sheets over them.
Item {
    id: body
    // The control whose action is running, while it runs: a quick panel it
    // opens stands beside it.
    property Item panelSource: null
    objectName: "nowPlayingBody"
    property AppShellState shellState: null
    property NowPlayingBodyModel model: null
    readonly property nowPlayingContent content: model !== null ? model.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    readonly property nowPlayingBoxLayout geometry: model !== null ? model.layout : noLayout
    property nowPlayingBoxLayout noLayout
    readonly property string arrangement: geometry.arrangement || ""
    readonly property bool radio: content.radio === true
    readonly property bool hasItem: content.hasCurrentItem === true
    // The screen's NowPlayingBackdropModel: panels over the artwork take its fill.
    property var backdropModel: null
    readonly property bool artworkShown: backdropModel !== null && backdropModel.artworkShown
    // Readable over the shown artwork; the primary colour otherwise.
    readonly property color artworkAccent: backdropModel !== null && backdropModel.hasAccent
        ? backdropModel.accentFor(Theme.colors.primary, Theme.colors.onSurface, Theme.colors.surface)
        : Theme.colors.primary
    function fillOver(colour) {
        return body.artworkShown ? body.backdropModel.surfaceOver(Theme.colors.surface, colour) : colour
    }

    // The settings list's song actions run over the body, which outlives the sheet.
    property var songStatus: null
    property var songMenu: null
    property string pendingPlaylistSong: ""
    Connections {
        target: body.model
        function onSongActionRequested(action, songId) {
            if (action === NowPlayingSettings.NowPlayingSetting.addToPlaylist) {
                if (body.songMenu === null)
                    body.songMenu = EntityMenuScreens.createEntityMenu(body)
                body.pendingPlaylistSong = songId
                body.songMenu.openSong(songId, true)
                body.addPendingToPlaylist()
                return
            }
            if (body.songStatus === null)
                body.songStatus = EntityMenuScreens.createSongStatusSource(body)
            if (action === NowPlayingSettings.NowPlayingSetting.download)
                body.songStatus.startDownload(body, songId)
            else if (action === NowPlayingSettings.NowPlayingSetting.deleteDownload)
                body.songStatus.confirmRemoveDownload(body, songId)
        }
    }
    // "Add to Playlist" of the song menu, once the menu has the song's row.
    function addPendingToPlaylist() {
        if (pendingPlaylistSong === "" || songMenu === null)
            return
        const entries = songMenu.popupEntries()
        for (let i = 0; i < entries.length; ++i) {
            // 6: SongContextAction.addPlaylist
            if (entries[i].value === 6 && entries[i].enabled !== false) {
                pendingPlaylistSong = ""
                songMenu.choose(body, 6)
                return
            }
        }
    }
    Connections {
        target: body.songMenu
        function onChanged() { body.addPendingToPlaylist() }
    }

    onWidthChanged: if (model !== null) model.setBox(width, height)
    onHeightChanged: if (model !== null) model.setBox(width, height)
    onModelChanged: if (model !== null) model.setBox(width, height)

    // The wide vertical swipe over the whole row or column.
    DragHandler {
        id: wideSwipe
        objectName: "nowPlayingWideSwipe"
        // Not under the modal settings sheet.
        enabled: body.model !== null && body.model.wide && !body.model.compactWide && !body.model.settingsSheetOpen
        target: null
        xAxis.enabled: false
        property real lastY: 0
        onActiveChanged: {
            if (active) {
                lastY = 0
                body.model.wideDragStart()
            } else {
                body.model.wideDragEnd(centroid.velocity.y)
            }
        }
        onTranslationChanged: {
            if (!active) return
            const delta = translation.y - lastY
            lastY = translation.y
            body.model.wideDragUpdate(delta)
        }
    }

    Loader {
        id: arrangementLoader
        objectName: "nowPlayingArrangement-" + body.arrangement
        anchors.fill: parent
        sourceComponent: body.arrangement === "split" ? splitLayout
                       : body.arrangement === "compactWide" ? compactWidePage
                       : body.arrangement === "" ? null : singleColumn
    }

    Component {
        id: splitLayout
        Item {
            objectName: "nowPlayingSplitLayout"
            Item {
                id: row
                anchors.fill: parent
                anchors.leftMargin: body.geometry.margin
                anchors.rightMargin: body.geometry.margin
                anchors.topMargin: body.geometry.topSpace
                anchors.bottomMargin: body.geometry.bottomSpace
                Rectangle {
                    id: leftPane
                    objectName: "nowPlayingLyricsPane"
                    width: body.geometry.leftWidth
                    height: parent.height
                    radius: 28
                    border.width: 1
                    border.color: Qt.alpha(Theme.colors.outlineVariant, 0.5)
                    readonly property bool flat: Theme.data ? Theme.data.flatNowPlaying : false
                    // Over the artwork its fill without a gradient; flat, one tone; else two.
                    color: body.artworkShown ? body.fillOver("transparent") : Theme.colors.surfaceContainerLow
                    gradient: body.artworkShown || flat ? null : paneGradient
                    Gradient {
                        id: paneGradient
                        GradientStop { position: 0.0; color: Theme.colors.surfaceContainerLow }
                        GradientStop { position: 1.0; color: Theme.colors.surfaceContainer }
                    }
                    PlaybackLyricsContent {
                        anchors.fill: parent
                        anchors.margins: 16
                        visible: body.hasItem
                        shellState: body.shellState
                        songId: body.content.currentItemId || ""
                    }
                    Text {
                        anchors.centerIn: parent
                        visible: !body.hasItem
                        text: "No Lyrics Available"
                        textFormat: Text.PlainText
                        color: Qt.alpha(Theme.colors.onSurface, 0.6)
                        font.pixelSize: 16
                    }
                }
                // The card's soft shadow, none where the now-playing area is flat.
                CardShadow {
                    objectName: "nowPlayingPlayerCardShadow"
                    x: card.x - extent
                    y: card.y - extent
                    width: card.width + 2 * extent
                    height: card.height + 2 * extent
                    radius: card.radius
                    blur: 22
                    offsetY: 8
                    color: Qt.rgba(0, 0, 0, 0.18)
                    flat: Theme.data ? Theme.data.flatNowPlaying : false
                }
                Rectangle {
                    id: card
                    objectName: "nowPlayingPlayerCard"
                    x: body.geometry.leftWidth + body.geometry.gap
                    width: body.geometry.rightWidth
                    height: parent.height
                    radius: 28
                    border.width: 1
                    border.color: Qt.alpha(Theme.colors.outlineVariant, 0.5)
                    color: body.fillOver(Theme.colors.surfaceContainer)
                    clip: true
                    readonly property bool gridOnTop: body.geometry.gridOnTop === true
                    readonly property var infoModel: body.shellState !== null
                        ? body.shellState.createNowPlayingInfoForBody(card, body.model, body.model.wide ? AppShellState.QueuePanel.widePanel
                                                                                    : AppShellState.QueuePanel.overNowPlaying)
                        : null
                    Component {
                        id: splitGrid
                        NowPlayingInfoGrid {
                            objectName: "split-top-info-" + (body.content.identityKey || "")
                            model: card.infoModel
                            onCellActivated: cell => body.panelSource = cell
                        }
                    }
                    Loader {
                        id: topGrid
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.leftMargin: 18
                        anchors.rightMargin: 18
                        anchors.topMargin: 18
                        active: card.gridOnTop
                        sourceComponent: splitGrid
                    }
                    Flickable {
                        id: playerScroll
                        objectName: "nowPlayingPlayerScroll"
                        anchors.fill: parent
                        anchors.leftMargin: 18
                        anchors.topMargin: card.gridOnTop ? 18 + topGrid.height + 12 : 18
                        anchors.rightMargin: 18
                        anchors.bottomMargin: 16
                        // Under a fixed grid the player column sits at the bottom of the card.
                        contentHeight: card.gridOnTop ? Math.max(playerColumn.height, height) : playerColumn.height
                        interactive: contentHeight > height
                        clip: true
                        Column {
                            id: playerColumn
                            objectName: "nowPlayingPlayerColumn"
                            width: parent.width
                            y: card.gridOnTop ? Math.max(0, playerScroll.height - height) : 0
                            spacing: 0
                            Loader {
                                width: parent.width
                                active: !card.gridOnTop
                                sourceComponent: splitGrid
                            }
                            Item { width: 1; height: card.gridOnTop ? 0 : 14 }
                            NowPlayingArtwork {
                                anchors.horizontalCenter: parent.horizontalCenter
                                model: body.model
                                size: body.geometry.cardArtSize
                                keyPrefix: body.radio ? "split-radio-art-" : "split-cover-"
                            }
                            Item { width: 1; height: 12 }
                            NowPlayingTrackInfo {
                                width: parent.width
                                model: body.model
                                accent: body.artworkAccent
                                compact: true
                                keyPrefix: "split-track-info-"
                            }
                            Item { width: 1; height: 12; visible: !body.radio }
                            NowPlayingSeekSlot {
                                width: parent.width
                                visible: !body.radio
                                shellState: body.shellState
                            }
                            Item { width: 1; height: 8 }
                            NowPlayingTransport {
                                width: parent.width
                                model: body.model
                                shellState: body.shellState
                                compact: body.geometry.compactTransport === true
                                volumeAllowed: body.geometry.desktopVolume === true
                            }
                            Item { width: 1; height: 8 }
                            NowPlayingActionRow {
                                width: parent.width
                                visible: !body.radio
                                model: body.model
                                lyricsShown: false
                            }
                        }
                    }
                    // The right pane's panels.
                    NowPlayingRightPaneSheet {
                        anchors.fill: parent
                        model: body.model
                        shellState: body.shellState
                        settingsColor: body.fillOver(Theme.colors.surfaceContainerHigh)
                    }
                }
            }
        }
    }

    Component {
        id: singleColumn
        Item {
            objectName: "nowPlayingSingleColumn"
            Column {
                anchors.fill: parent
                anchors.leftMargin: body.geometry.sideMargin
                anchors.rightMargin: body.geometry.sideMargin
                anchors.topMargin: body.geometry.topSpace
                Item {
                    objectName: "nowPlayingArtArea"
                    width: parent.width
                    height: body.geometry.artAreaHeight
                    NowPlayingArtLyricsSwitch {
                        objectName: "nowPlayingArtLyricsSwitcher"
                        anchors.fill: parent
                        lyricsShown: body.model.inlineLyricsVisible && body.hasItem && !body.radio
                        reducedMotion: body.model.reducedMotion
                        motion: body.model.artworkMotion
                        lyricsKey: body.content.identityKey || ""
                        lyricsSongId: body.content.currentItemId || ""
                        lyrics: PlaybackLyricsContent {
                            objectName: "inline-lyrics-" + (parent ? parent.viewKey : "") // qmllint disable
                            width: body.geometry.artSize
                            height: body.geometry.artSize
                            squareSize: body.geometry.artSize
                            shellState: body.shellState
                            songId: parent ? parent.viewSongId : "" // qmllint disable
                        }
                        NowPlayingArtwork {
                            anchors.centerIn: parent
                            model: body.model
                            size: body.geometry.artSize
                            keyPrefix: "cover-"
                        }
                    }
                }
                Item { width: 1; height: body.geometry.artToMetadata }
                Item {
                    id: metaPane
                    objectName: "nowPlayingMetadataPane"
                    width: parent.width
                    height: body.geometry.metadataHeight
                    // Tall bodies keep the controls at the bottom and scroll only the metadata.
                    readonly property bool pinned: body.geometry.controlsPinned === true
                    readonly property real between: body.geometry.dense === true ? 10 : 14
                    Flickable {
                        id: metaScroll
                        objectName: "nowPlayingMetadataScroll"
                        width: parent.width
                        height: metaPane.pinned ? Math.max(0, metaPane.height - metaPane.between - controlsColumn.height)
                                                : metaPane.height
                        contentHeight: metaPane.pinned ? Math.max(metadata.height, height)
                                                       : metadata.height + metaPane.between + controlsColumn.height
                        interactive: contentHeight > height
                        clip: true
                        Column {
                            id: metadata
                            objectName: "nowPlayingMetadataColumn"
                            width: parent.width
                            y: metaPane.pinned ? Math.max(0, (metaScroll.height - height) / 2) : 0
                            Text {
                                visible: body.model.wide
                                text: "Now Playing"
                                textFormat: Text.PlainText
                                font.pixelSize: 14
                                font.letterSpacing: 0.2
                                color: Theme.colors.onSurfaceVariant
                            }
                            Item { width: 1; height: 6; visible: body.model.wide }
                            NowPlayingTrackInfo {
                                width: parent.width
                                model: body.model
                                accent: body.artworkAccent
                                compact: body.geometry.dense === true
                                keyPrefix: "track-info-"
                            }
                            Item { width: 1; height: 12; visible: !body.radio }
                            NowPlayingInfoPanel {
                                id: columnInfo
                                objectName: "info-panel-" + (body.content.identityKey || "")
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: !body.radio
                                reducedMotion: body.model.reducedMotion
                                model: body.shellState !== null ? body.shellState.createNowPlayingInfoForBody(columnInfo, body.model, AppShellState.QueuePanel.overNowPlaying) : null
                            }
                            Item { width: 1; height: 16 }
                            NowPlayingSeekSlot {
                                width: parent.width
                                visible: !body.radio
                                shellState: body.shellState
                            }
                            Item { width: 1; height: body.geometry.dense ? 6 : 8; visible: !body.radio }
                        }
                    }
                    Column {
                        id: controlsColumn
                        objectName: "nowPlayingControlsColumn"
                        parent: metaPane.pinned ? metaPane : metaScroll.contentItem
                        width: metaPane.width
                        y: metaPane.pinned ? metaPane.height - height : metadata.height + metaPane.between
                        NowPlayingTransport {
                            width: parent.width
                            model: body.model
                            shellState: body.shellState
                            compact: body.geometry.compactTransport === true
                            volumeAllowed: body.geometry.desktopVolume === true
                        }
                        Item { width: 1; height: body.geometry.dense ? 4 : 8 }
                        NowPlayingActionRow {
                            width: parent.width
                            visible: !body.radio
                            model: body.model
                            lyricsShown: body.model.inlineLyricsVisible
                        }
                        Item { width: 1; height: body.geometry.dense ? 2 : 6; visible: body.model.embeddedVolume }
                        NowPlayingEmbeddedVolumeControl {
                            width: parent.width
                            visible: body.model.embeddedVolume
                            shellState: body.shellState
                        }
                    }
                }
            }
        }
    }

    Component {
        id: compactWidePage
        Item {
            objectName: "compact-wide-player-page"
            Row {
                anchors.fill: parent
                anchors.leftMargin: body.geometry.padLeft
                anchors.rightMargin: body.geometry.padRight
                anchors.topMargin: body.geometry.padTop
                anchors.bottomMargin: body.geometry.padBottom
                spacing: 10
                Item {
                    width: body.geometry.artColumnWidth
                    height: parent.height
                    NowPlayingArtLyricsSwitch {
                        objectName: "compactWideNowPlayingArtLyricsSwitcher"
                        anchors.fill: parent
                        lyricsShown: body.model.inlineLyricsVisible && body.hasItem && !body.radio
                        reducedMotion: body.model.reducedMotion
                        motion: body.model.artworkMotion
                        lyricsKey: body.content.identityKey || ""
                        lyricsSongId: body.content.currentItemId || ""
                        lyrics: PlaybackLyricsContent {
                            objectName: "compact-wide-inline-lyrics-" + (parent ? parent.viewKey : "") // qmllint disable
                            width: body.geometry.artSize
                            height: body.geometry.artSize
                            squareSize: body.geometry.artSize
                            shellState: body.shellState
                            songId: parent ? parent.viewSongId : "" // qmllint disable
                        }
                        NowPlayingArtwork {
                            anchors.centerIn: parent
                            model: body.model
                            size: body.geometry.artSize
                            keyPrefix: "compact-wide-cover-"
                            // The page's panel lies over the artwork, and Qt still
                            // offers a press the panel has taken to the artwork's
                            // handlers underneath, whose tap would play or pause.
                            covered: body.model.widePanel !== "none"
                        }
                    }
                }
                Item {
                    width: parent.width - body.geometry.artColumnWidth - 10
                    height: parent.height
                    Column {
                        id: controls
                        objectName: "compactWideControlColumn"
                        width: Math.min(parent.width, 680)
                        anchors.centerIn: parent
                        readonly property real unit: body.geometry.unit || 10
                        NowPlayingTrackInfo {
                            width: parent.width
                            model: body.model
                            accent: body.artworkAccent
                            compact: true
                            keyPrefix: "compact-wide-track-"
                        }
                        Item { width: 1; height: body.radio ? controls.unit : controls.unit * 0.4 }
                        NowPlayingInfoPanel {
                            id: compactInfo
                            objectName: "compact-wide-info-" + (body.content.identityKey || "")
                            anchors.horizontalCenter: parent.horizontalCenter
                            visible: !body.radio && body.geometry.showInfoPanel === true
                            reducedMotion: body.model.reducedMotion
                            model: body.shellState !== null ? body.shellState.createNowPlayingInfoForBody(compactInfo, body.model, AppShellState.QueuePanel.sheet) : null
                        }
                        Item { width: 1; height: controls.unit; visible: !body.radio }
                        NowPlayingSeekSlot {
                            width: parent.width
                            visible: !body.radio
                            shellState: body.shellState
                        }
                        Item { width: 1; height: controls.unit * 0.6; visible: !body.radio }
                        NowPlayingTransport {
                            width: parent.width
                            model: body.model
                            shellState: body.shellState
                            compact: true
                            volumeAllowed: false
                        }
                        Item { width: 1; height: controls.unit * 0.6; visible: !body.radio }
                        NowPlayingActionRow {
                            width: parent.width
                            visible: !body.radio
                            model: body.model
                            lyricsShown: body.model.inlineLyricsVisible
                        }
                        Item { width: 1; height: controls.unit * 0.35; visible: body.model.embeddedVolume }
                        NowPlayingEmbeddedVolumeControl {
                            width: parent.width
                            visible: body.model.embeddedVolume
                            shellState: body.shellState
                        }
                    }
                }
            }
            NowPlayingCompactWideOverlay {
                anchors.fill: parent
                model: body.model
                shellState: body.shellState
            }
        }
    }

    // The settings sheet of the arrangements without panels.
    Loader {
        anchors.fill: parent
        active: body.model !== null && body.model.settingsSheetOpen
        z: 20
        sourceComponent: Item {
            objectName: "nowPlayingSettingsSheetHost"
            MouseArea {
                anchors.fill: parent
                onClicked: body.model.closeSettingsSheet()
                Rectangle { anchors.fill: parent; color: Qt.rgba(0, 0, 0, 0.32) }
            }
            Rectangle {
                id: settingsPanel
                objectName: "nowPlayingSettingsSheetPanel"
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 640)
                height: Math.min(parent.height * 0.92, settingsList.contentHeight + volumeRow.height + 40)
                // The application's sheet: its top corners, colour and elevation,
                // square at the window's edge.
                radius: Theme.data ? Theme.data.sheetRadius : 28
                color: Theme.colors.sheetBackground
                ElevationShadow {
                    elevation: 14
                    radius: parent.radius
                }
                Rectangle {
                    objectName: "nowPlayingSettingsSheetSquareEnd"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: parent.radius
                    color: parent.color
                }
                // How far the handle has pulled the sheet down.
                property real dragOffset: 0
                transform: Translate { y: settingsPanel.dragOffset }
                Behavior on dragOffset {
                    enabled: !sheetDrag.active && !Theme.reduceMotion
                    NumberAnimation { duration: 200; easing.type: Easing.OutCubic }
                }
                MouseArea { anchors.fill: parent }
                Item {
                    objectName: "nowPlayingSettingsSheetDragZone"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    height: 24
                    z: 1
                    Rectangle {
                        objectName: "nowPlayingSettingsSheetDragHandle"
                        anchors.centerIn: parent
                        width: 32
                        height: 4
                        radius: 2
                        color: Qt.alpha(Theme.colors.onSurfaceVariant, 0.4)
                    }
                    // Pulled down past half its height, or flung down, the
                    // sheet closes; otherwise it settles back.
                    DragHandler {
                        id: sheetDrag
                        target: null
                        xAxis.enabled: false
                        // The screen's own swipe under the sheet must not take it over.
                        grabPermissions: PointerHandler.TakeOverForbidden
                        property real velocity: 0
                        onCentroidChanged: if (active) velocity = centroid.velocity.y
                        onTranslationChanged: if (active) settingsPanel.dragOffset = Math.max(0, translation.y)
                        onActiveChanged: {
                            if (active) {
                                velocity = 0
                                return
                            }
                            if (settingsPanel.dragOffset > settingsPanel.height / 2 || velocity > 700)
                                body.model.closeSettingsSheet()
                            else
                                settingsPanel.dragOffset = 0
                        }
                    }
                }
                // The desktop's volume row: icon, slider and percent, a divider under it.
                Item {
                    id: volumeRow
                    objectName: "nowPlayingSettingsVolumeRow"
                    readonly property var volumeModel: body.shellState !== null ? body.shellState.createPlaybackVolume(volumeRow) : null
                    readonly property real volume: volumeModel !== null ? volumeModel.volume : 1
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.topMargin: 24
                    height: 45
                    ShellIcon {
                        id: volumeIcon
                        objectName: "nowPlayingSettingsVolumeIcon"
                        readonly property string iconName: volumeRow.volume <= 0.01 ? "volume_off"
                                                         : volumeRow.volume < 0.5 ? "volume_down" : "volume_up"
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        horizontalAlignment: Text.AlignHCenter
                        name: iconName
                        size: 18
                        color: Theme.colors.onSurfaceVariant
                    }
                    TarloSlider {
                        objectName: "nowPlayingSettingsVolumeSlider"
                        anchors.left: volumeIcon.right
                        anchors.leftMargin: 8
                        anchors.right: volumePercent.left
                        anchors.verticalCenter: parent.verticalCenter
                        from: 0
                        to: 1
                        currentValue: volumeRow.volume
                        onMoved: if (volumeRow.volumeModel !== null) volumeRow.volumeModel.setLive(value)
                        onPressedChanged: if (!pressed && volumeRow.volumeModel !== null) volumeRow.volumeModel.setSettled(value)
                    }
                    TextMetrics { id: widest; text: "200%"; font.pixelSize: 12 }
                    Text {
                        id: volumePercent
                        objectName: "nowPlayingSettingsVolumePercent"
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(40, Math.ceil(widest.advanceWidth))
                        horizontalAlignment: Text.AlignRight
                        text: Math.round(volumeRow.volume * 100) + "%"
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                    }
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.colors.outlineVariant
                    }
                }
                NowPlayingSettingsList {
                    id: settingsList
                    objectName: "nowPlayingSettingsSheet"
                    anchors.fill: parent
                    anchors.topMargin: 24 + volumeRow.height
                    anchors.bottomMargin: 12
                    bodyModel: body.model
                    shellState: body.shellState
                }
            }
        }
    }
}
