import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The search page (desktop form): the field in a header bar, then the
// recent searches while there is no query, else the chips and the result
// sections. Texts, lengths and actions come from the view-model.
DesktopFrame {
    id: screen
    objectName: "searchScreen"
    property SearchScreenViewModel model: null
    // The shared artist, album and song menu, the song actions' state and
    // the playing marker; each may be null.
    property var entityMenu: null
    property var songStatus: null
    property var indicators: null

    // A row's or card's menu: the artist's or album's shared one, else the
    // search song menu; at the pointer or the control, or as a sheet.
    function openMenu(key, globalPoint) {
        const target = screen.model.menuTarget(key)
        const anchored = globalPoint !== undefined && screen.ShellScope.usesPointerMenus
        if (target.kind === EntityMenus.EntityMenuKind.song && !anchored) {
            // No anchor (a long press), or a layout that prefers sheets:
            // the bottom sheet, with the ways to the song's album and artist.
            songSheet.key = key
            songSheet.header = screen.model.songHeader(key)
            songSheet.entries = screen.model.songSheetEntries(key)
            songSheet.open()
        } else if (target.kind === EntityMenus.EntityMenuKind.song) {
            songMenu.key = key
            songMenu.show(screen.model.songMenuEntries(key), globalPoint)
        } else if (target.kind !== EntityMenus.EntityMenuKind.none && screen.entityMenu) {
            screen.entityMenu.openFor(target.kind === EntityMenus.EntityMenuKind.album ? "album" : "artist", target.id, screen, globalPoint)
        }
    }

    // A query written elsewhere shows in the field, cursor at the end; one
    // written before the page was made, as soon as the page has its model.
    function takeQuery() {
        if (screen.model && field.text !== screen.model.query) {
            field.text = screen.model.query
            field.cursorPosition = field.text.length
        }
    }
    onModelChanged: takeQuery()
    Component.onCompleted: takeQuery()

    Connections {
        target: screen.model
        function onChanged() { screen.takeQuery() }
        function onFocusRequested(selectAll) {
            if (selectAll && field.activeFocus) {
                field.selectAll()
                return
            }
            Qt.callLater(function() { // qmllint disable type
                if (screen.model.playerExpanded)
                    return
                field.forceActiveFocus()
                if (selectAll && field.text.length > 0)
                    field.selectAll()
            })
        }
        function onKeyboardDismissed() {
            if (field.activeFocus)
                field.focus = false
        }
        // The list shown glides to its top.
        function onScrollToTopRequested() {
            if (recentList.visible)
                recentToTop.restart()
            if (results.visible)
                resultsToTop.restart()
        }
    }

    ListTopGlide {
        id: recentToTop
        objectName: "searchRecentToTop"
        target: recentList
        duration: 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }
    ListTopGlide {
        id: resultsToTop
        objectName: "searchResultsToTop"
        target: results
        duration: 300
        easing.type: Easing.BezierSpline
        easing.bezierCurve: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 20
            Label {
                objectName: "desktopSearchWorkspaceTitle"
                // The page names itself only when the navigation bar does not.
                visible: ShellScope.desktopNavigation === true
                text: "Search"
                textFormat: Text.PlainText
                font.bold: true
                font.weight: 700
                font.pixelSize: 22
                color: Theme.colors.onSurface
            }
            TarloTextField {
                id: field
                objectName: "searchField"
                Layout.fillWidth: true
                Layout.maximumWidth: 620
                placeholderText: "Search artists, albums, songs..."
                // The roomy field: 12 px at the sides, 14 above and below,
                // room for the leading search icon.
                leftPadding: 12 + searchIcon.width + 8
                rightPadding: clearButton.visible ? clearButton.width + 8 : 12
                topPadding: 14
                bottomPadding: 14
                // Filled, with no border line, in the corner style's radius.
                background: Rectangle {
                    objectName: "searchFieldBackground"
                    implicitWidth: 200
                    radius: Theme.data ? Theme.data.mdRadius : 12
                    color: Theme.colors.surfaceContainerHigh
                    border.width: 0
                }
                ShellIcon {
                    id: searchIcon
                    anchors.left: parent.left
                    anchors.leftMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                }
                onTextEdited: if (screen.model) screen.model.setQuery(text)
                onAccepted: if (screen.model) screen.model.submit(text)
                TarloTooltip {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: screen.model && screen.model.hasQuery
                    message: "Clear Search"
                    TarloIconButton {
                        id: clearButton
                        objectName: "searchClear"
                        text: IconSet.glyph("close")
                        font.family: IconSet.family
                        Accessible.name: "Clear Search"
                        onClicked: {
                            field.text = ""
                            screen.model.clearSearch()
                        }
                    }
                }
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.colors.outlineVariant
        }

        Flow {
            objectName: "searchFilterChips"
            visible: screen.model && screen.model.hasQuery
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 4
            Layout.bottomMargin: 4
            spacing: 8
            Repeater {
                model: screen.model ? screen.model.chips : []
                delegate: TarloFilterChip {
                    required property searchChip modelData
                    objectName: "searchChip-" + modelData.label
                    text: modelData.label
                    checkable: true
                    checked: modelData.selected
                    onClicked: screen.model.chooseFilter(modelData.kind)
                }
            }
        }

        Rectangle {
            objectName: "searchOfflineBanner"
            Layout.fillWidth: true
            visible: screen.model && screen.model.hasQuery && screen.model.offline
            implicitHeight: visible ? bannerText.implicitHeight + 16 : 0
            color: Theme.colors.secondaryContainer
            ShellIcon {
                id: bannerIcon
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.leftMargin: 12
                name: "cloud_off"
                size: 16
                color: Theme.colors.onSecondaryContainer
            }
            Text {
                id: bannerText
                objectName: "searchOfflineBannerText"
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: bannerIcon.right
                anchors.leftMargin: 8
                text: "Searching local library (offline)"
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: Theme.colors.onSecondaryContainer
            }
        }

        // Recent searches.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.model && !screen.model.hasQuery && screen.model.recentLoaded

            EmptyState {
                objectName: "searchRecentEmpty"
                anchors.fill: parent
                visible: screen.model && screen.model.recentSearches.length === 0
                icon: "search"
                title: "Search artists, albums, songs..."
            }
            ListView {
                id: recentList
                objectName: "searchRecentList"
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                visible: screen.model && screen.model.recentSearches.length > 0
                model: screen.model ? screen.model.recentSearches : []
                header: TarloSectionHeader {
                    objectName: "searchRecentHeader"
                    width: ListView.view.width
                    title: "Recent Searches"
                    hasSeeAll: true
                    seeAllLabel: "Clear"
                    onSeeAll: screen.model.clearRecentSearches()
                }
                delegate: AdaptiveListRow {
                    required property string modelData
                    required property int index
                    key: "searchRecent-" + index
                    width: ListView.view.width
                    title: modelData
                    leading: Component {
                        ShellIcon {
                            name: "history"
                            size: 20
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                    onTapped: {
                        field.text = modelData
                        field.cursorPosition = modelData.length
                        screen.model.setQuery(modelData)
                        // The chosen search lets the keyboard go.
                        field.focus = false
                    }
                }
            }
        }

        // Results.
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: screen.model && screen.model.hasQuery

            ShimmerListPage {
                anchors.fill: parent
                visible: screen.model && screen.model.resultsLoading
                rowCount: 8
                leadingSize: 48
            }
            ErrorState {
                objectName: "searchError"
                anchors.fill: parent
                visible: screen.model && screen.model.showsError
                title: "Could Not Load Search Results"
                canRetry: true
                onRetry: screen.model.retry()
            }
            EmptyState {
                objectName: "searchNoResults"
                anchors.fill: parent
                visible: screen.model && screen.model.showsNoResults
                icon: "search_off"
                title: screen.model ? screen.model.noResultsTitle : ""
                message: "Try a different search term."
            }
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                visible: screen.model && screen.model.showsResults
                TarloProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: screen.model && screen.model.remoteLoading
                }
                ListView {
                    id: results
                    objectName: "searchResultList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    leftMargin: 16
                    rightMargin: 16
                    topMargin: 6
                    bottomMargin: 20
                    clip: true
                    model: screen.model ? screen.model.lines : null
                    delegate: Loader {
                        id: line
                        required property string lineKey
                        required property int kind
                        required property string section
                        required property int sectionKind
                        required property string itemId
                        required property string lineTitle
                        required property string lineSubtitle
                        required property string coverArt
                        required property bool external
                        required property bool current
                        required property string action
                        required property var cards
                        required property string album
                        required property int duration
                        required property bool expanded
                        required property string heroTag
                        width: ListView.view.width - 32
                        sourceComponent: kind === SearchLines.SearchLineKind.header ? headerLine : kind === SearchLines.SearchLineKind.top ? topLine
                                       : kind === SearchLines.SearchLineKind.song ? songLine : rowLine
                    }
                }
                TarloProgressBar {
                    Layout.fillWidth: true
                    indeterminate: true
                    visible: screen.model && screen.model.remoteLoading
                }
            }
        }
    }

    Component {
        id: headerLine
        Column {
            id: headerColumn
            readonly property var line: parent
            // Padded 16 at the start and top, 8 at the end, 4 at the bottom.
            Item {
                width: parent.width
                implicitHeight: sectionHeader.implicitHeight + 16 + 4
                TarloSectionHeader {
                    id: sectionHeader
                    objectName: "searchSection-" + headerColumn.line.section + "Header"
                    x: 16
                    y: 16
                    width: parent.width - 16 - 8
                    title: headerColumn.line.lineTitle
                    hasSeeAll: headerColumn.line.action.length > 0
                    seeAllLabel: headerColumn.line.action
                    onSeeAll: screen.model.chooseFilter(headerColumn.line.sectionKind)
                }
            }
            // The songs' column header, only while the songs filter is on.
            Loader {
                width: parent.width
                active: parent.line.section === "songs" && parent.line.expanded
                visible: active
                sourceComponent: Item {
                    implicitHeight: trackHeader.implicitHeight + 16
                    // As wide as the rows, whose insets it shares.
                    AdaptiveTrackHeader {
                        id: trackHeader
                        objectName: "searchSongsTrackHeader"
                        y: 8
                        width: parent.width
                        leadingWidth: 48
                        showAlbum: true
                        trailingWidth: songActionsShape.width
                    }
                    // The width of the rows' song actions, in the rows' mode, for the columns.
                    DesktopSongActionsModel {
                        id: songActionsShape
                        inRow: true
                        rowMode: rowModeProbe.mode
                    }
                    // The rows' mode at this width (the header's own follows its trailing width).
                    AdaptiveTrackHeaderModel {
                        id: rowModeProbe
                        maxWidth: trackHeader.width
                        textScale: trackHeader.textScale
                    }
                }
            }
        }
    }
    // A song: the shared track row with its playing marker over the cover,
    // highlighted while it plays or loads.
    Component {
        id: songLine
        AdaptiveTrackRow {
            id: songRow
            readonly property var line: parent
            objectName: "search-" + line.section + "-" + line.itemId
            title: line.lineTitle
            artist: line.lineSubtitle
            album: line.album
            showAlbum: true
            durationSeconds: line.duration
            isRemote: line.external
            isActive: songIndicator.active
            leadingWidth: 48
            SongPlaybackIndicator {
                id: songIndicator
                source: screen.indicators
                songId: songRow.line.itemId
            }
            leading: Component {
                ArtworkPlaybackMarker {
                    objectName: "search-song-marker-" + songRow.line.itemId
                    width: 48
                    height: 48
                    markerSize: 16
                    playbackState: songIndicator.state
                    CoverArtImage {
                        objectName: "search-song-cover-" + songRow.line.itemId
                        anchors.fill: parent
                        size: 48
                        fetchSize: 80
                        loadPriority: 1
                        coverArtId: songRow.line.coverArt
                        placeholderIcon: "album_outlined"
                        shapeRole: CoverArtImageController.ShapeRole.cover
                        isRemoteSource: songRow.line.external
                        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                    }
                }
            }
            trailing: Component {
                DesktopSongActions {
                    source: screen.songStatus
                    songId: songRow.line.itemId
                    song: ({ id: songRow.line.itemId })
                    isRemote: songRow.line.external
                    keyPrefix: "search-song"
                    moreHandler: function(anchor) { screen.openMenu(songRow.line.lineKey, anchor) }
                }
            }
            onTapped: screen.model.activate(line.lineKey)
            onLongPressed: screen.openMenu(line.lineKey, undefined)
            onSecondaryTapDown: function(globalPosition) { screen.openMenu(line.lineKey, globalPosition) }
        }
    }
    Component {
        id: rowLine
        DesktopListRow {
            id: row
            readonly property var line: parent
            objectName: line.kind === SearchLines.SearchLineKind.genre ? "searchGenre-" + line.itemId
                      : line.kind === SearchLines.SearchLineKind.playlist ? "searchPlaylist-" + line.itemId
                      : line.kind === SearchLines.SearchLineKind.radio ? "searchRadioStation-" + line.itemId
                      : "search-" + line.section + "-" + line.itemId
            title: line.lineTitle
            subtitle: line.lineSubtitle
            // Artists and albums carry the outside-source mark after their text.
            metadata: line.kind === SearchLines.SearchLineKind.artist || line.kind === SearchLines.SearchLineKind.album ? searchMetadata : null
            tappable: true
            Component {
                id: searchMetadata
                RemoteSourceMetadataLine {
                    objectName: "searchResultMetadata-" + row.line.itemId
                    Layout.fillWidth: true
                    visible: row.line.lineSubtitle.length > 0 || row.line.external
                    isRemoteSource: row.line.external
                    gap: row.line.lineSubtitle.length > 0 ? 8 : 0
                    text: Text {
                        text: row.line.lineSubtitle
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.onSurfaceVariant
                    }
                }
            }
            leading: Component {
                Item {
                    readonly property bool iconOnly: row.line.kind === SearchLines.SearchLineKind.genre || row.line.kind === SearchLines.SearchLineKind.radio
                    width: row.line.kind === SearchLines.SearchLineKind.album ? 48 : 40
                    height: width
                    CoverArtImage {
                        objectName: "search-row-cover-" + row.line.itemId
                        anchors.fill: parent
                        visible: !parent.iconOnly && row.line.kind !== SearchLines.SearchLineKind.album
                        size: parent.width
                        fetchSize: 80
                        coverArtId: row.line.kind !== SearchLines.SearchLineKind.album ? row.line.coverArt : ""
                        placeholderIcon: row.line.kind === SearchLines.SearchLineKind.artist ? "person_outline" : "album_outlined"
                        isRemoteSource: row.line.external
                        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                        shapeRole: row.line.kind === SearchLines.SearchLineKind.artist ? CoverArtImageController.ShapeRole.artist
                                 : row.line.kind === SearchLines.SearchLineKind.playlist ? CoverArtImageController.ShapeRole.cover
                                 : CoverArtImageController.ShapeRole.none
                    }
                    // An album's cover flies into its page under the row's tag.
                    Loader {
                        anchors.fill: parent
                        active: row.line.kind === SearchLines.SearchLineKind.album
                        sourceComponent: HeroCoverArt {
                            objectName: "search-album-cover-" + row.line.itemId
                            heroTag: row.line.heroTag
                            coverArtId: row.line.coverArt
                            size: 80
                            placeholderIcon: "album_outlined"
                            cornerRadius: AlbumCards.coverArtShape === "square" ? 0 : 8
                            isRemoteSource: row.line.external
                            remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                        }
                    }
                    // A station's radio is filled while it plays, outlined otherwise.
                    ShellIcon {
                        objectName: "search-row-icon-" + row.line.itemId
                        anchors.centerIn: parent
                        visible: parent.iconOnly
                        name: row.line.kind === SearchLines.SearchLineKind.genre ? "sell_outlined"
                            : row.line.current ? "radio" : "radio_outlined"
                        size: 20
                        color: row.line.current ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                    }
                }
            }
            trailing: line.kind === SearchLines.SearchLineKind.artist ? artistMore : line.kind === SearchLines.SearchLineKind.album ? albumChevron
                    : line.kind === SearchLines.SearchLineKind.radio ? radioToggle : null
            Component {
                id: radioToggle
                TarloTooltip {
                    message: row.line.current ? "Stop Radio" : "Play"
                    TarloIconButton {
                        objectName: "searchRadioStationToggle-" + row.line.itemId
                        iconName: row.line.current ? "stop_circle" : "play_arrow"
                        Accessible.name: row.line.current ? "Stop Radio" : "Play"
                        onClicked: screen.model.activate(row.line.lineKey)
                    }
                }
            }
            Component {
                id: artistMore
                TarloTooltip {
                    message: "Show menu"
                    TarloIconButton {
                        id: artistMoreButton
                        objectName: "search-artist-menu-" + row.line.itemId
                        iconName: "more_horiz"
                        iconSize: 24
                        Accessible.name: "Show menu"
                        onClicked: screen.openMenu(row.line.lineKey, artistMoreButton.mapToGlobal(
                                                       artistMoreButton.width / 2, artistMoreButton.height / 2))
                    }
                }
            }
            Component {
                id: albumChevron
                ShellIcon {
                    name: "chevron_right"
                    size: 20
                    color: Theme.colors.onSurfaceVariant
                }
            }
            onTapped: screen.model.activate(line.lineKey)
            // Album rows have no menu; their cards in the top results do.
            onSecondaryTapped: function(position) {
                if (line.kind === SearchLines.SearchLineKind.artist)
                    screen.openMenu(line.lineKey, mapToGlobal(position.x, position.y))
            }
        }
    }
    Component {
        id: topLine
        Column {
            id: topSection
            readonly property var line: parent
            readonly property bool oneRow: width >= 560
            objectName: "searchTopResults"
            spacing: 8
            TarloSectionHeader {
                width: parent.width
                title: "Top Results"
            }
            Row {
                spacing: 12
                readonly property real share: topSection.oneRow ? (topSection.width - 24) / 4 : (topSection.width - 12) / 2
                TopCard {
                    hero: true
                    card: topSection.line.cards.length > 0 ? topSection.line.cards[0] : null
                    cardIndex: 0
                    width: topSection.oneRow ? parent.share * 2 : 0
                    visible: topSection.oneRow
                }
                Repeater {
                    model: topSection.oneRow ? 2 : 0
                    TopCard {
                        required property int index
                        card: index + 1 < topSection.line.cards.length ? topSection.line.cards[index + 1] : null
                        cardIndex: index + 1
                        width: parent.share // qmllint disable type
                    }
                }
            }
            // Narrow: the hero alone, then the two tiles in a row.
            TopCard {
                hero: true
                visible: !topSection.oneRow
                card: !topSection.oneRow && topSection.line.cards.length > 0 ? topSection.line.cards[0] : null
                cardIndex: 0
                width: topSection.width
            }
            Row {
                spacing: 12
                visible: !topSection.oneRow && topSection.line.cards.length > 1
                Repeater {
                    model: !topSection.oneRow ? 2 : 0
                    TopCard {
                        required property int index
                        card: index + 1 < topSection.line.cards.length ? topSection.line.cards[index + 1] : null
                        cardIndex: index + 1
                        width: (topSection.width - 12) / 2
                    }
                }
            }
        }
    }

    // One top result: the hero with its artwork beside the texts and its
    // actions below, or a tile with the artwork above. A slot without a
    // result keeps its room.
    component TopCard: Item {
        id: slot
        property var card: null
        property bool hero: false
        property int cardIndex: 0
        readonly property real artSize: hero ? 104 : 72
        height: hero ? 176 : 176
        Rectangle {
            id: surface
            objectName: slot.card ? "search-top-result-" + slot.cardIndex : ""
            anchors.fill: parent
            visible: slot.card !== null
            radius: Theme.data ? Theme.data.lgRadius : 16
            // The hero takes its artwork's colour at 28 % over the raised
            // surface, once that colour is known.
            readonly property string tint: slot.hero && slot.card && slot.card.tint ? slot.card.tint : ""
            color: tint.length > 0 ? Qt.tint(Theme.colors.surfaceContainerHighest, Qt.alpha(tint, 0.28))
                 : slot.hero ? Theme.colors.surfaceContainerHighest : Theme.colors.surfaceContainerHigh
            Behavior on color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 200 } }
            Accessible.name: slot.card ? slot.card.accessibilityLabel : ""
            Accessible.role: Accessible.Button
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: mouse => {
                    if (!slot.card)
                        return
                    if (mouse.button === Qt.RightButton)
                        screen.openMenu(slot.card.key, mapToGlobal(mouse.x, mouse.y))
                    else
                        screen.model.activate(slot.card.key)
                }
                onPressAndHold: mouse => {
                    if (slot.card && mouse.button === Qt.LeftButton) {
                        Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                        screen.openMenu(slot.card.key, undefined)
                    }
                }
            }
            Item {
                id: art
                x: 12
                y: 12
                width: slot.artSize
                height: slot.artSize
                // An album's cover flies into its page; its corners follow
                // the cover shape by size.
                Loader {
                    anchors.fill: parent
                    active: slot.card !== null && slot.card.kind === SearchLines.SearchLineKind.album
                    sourceComponent: HeroCoverArt {
                        objectName: "search-top-result-" + slot.cardIndex + "-hero"
                        heroTag: slot.card ? slot.card.heroTag : ""
                        coverArtId: slot.card ? slot.card.artworkId : ""
                        size: slot.artSize * 2
                        cornerRadius: AlbumCards.coverArtShape === "square" ? 0
                                    : slot.artSize < 40 ? 4 : slot.artSize < 96 ? 8 : 12
                        isRemoteSource: slot.card ? slot.card.external : false
                        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                        fadeInDuration: 150
                    }
                }
                CoverArtImage {
                    objectName: "search-top-result-" + slot.cardIndex + "-artwork"
                    visible: !(slot.card !== null && slot.card.kind === SearchLines.SearchLineKind.album)
                    anchors.fill: parent
                    size: slot.artSize
                    fetchSize: slot.artSize * 2
                    fadeInDuration: 150
                    loadPriority: 1
                    coverArtId: slot.card ? slot.card.artworkId : ""
                    isRemoteSource: slot.card ? slot.card.external : false
                    remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                    // An artist in the artist shape with a person; a song in
                    // the cover shape with an album.
                    readonly property bool artist: slot.card !== null && slot.card.kind === SearchLines.SearchLineKind.artist
                    placeholderIcon: artist ? "person" : "album"
                    shapeRole: artist ? CoverArtImageController.ShapeRole.artist : CoverArtImageController.ShapeRole.cover
                }
            }
            Column {
                x: slot.hero ? art.x + art.width + 12 : 12
                y: slot.hero ? 12 : art.y + art.height + 8
                width: slot.hero ? surface.width - x - 12 : surface.width - 24
                spacing: 4
                Text {
                    objectName: "search-top-result-" + slot.cardIndex + "-title"
                    width: parent.width
                    text: slot.card ? slot.card.title : ""
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    wrapMode: Text.Wrap
                    font.pixelSize: slot.hero ? 18 : 14
                    font.weight: Font.DemiBold
                    color: Theme.colors.onSurface
                }
                RemoteSourceMetadataLine {
                    width: parent.width
                    isRemoteSource: slot.card ? slot.card.external : false
                    text: Text {
                        objectName: "search-top-result-" + slot.cardIndex + "-subtitle"
                        text: slot.card ? slot.card.subtitle : ""
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Theme.colors.onSurfaceVariant
                    }
                }
            }
            // The hero's actions; their own long presses and secondary
            // clicks never reach the card.
            MouseArea {
                objectName: "search-top-actions-own-gestures"
                visible: slot.hero && slot.card !== null
                x: heroActions.x
                y: heroActions.y
                width: heroActions.width
                height: heroActions.height
                acceptedButtons: Qt.RightButton
            }
            Row {
                id: heroActions
                visible: slot.hero && slot.card !== null
                x: 12
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 12
                spacing: 8
                TarloButton {
                    objectName: "search-top-play"
                    text: "Play"
                    iconName: "play_arrow"
                    onClicked: screen.model.playTop(slot.card.key, false)
                }
                Loader {
                    active: slot.hero && slot.card !== null
                    sourceComponent: slot.card && slot.card.kind === SearchLines.SearchLineKind.song ? topHeart : topShuffle
                }
                TarloTooltip {
                    message: "More"
                    TarloIconButton {
                        id: topMore
                        objectName: slot.card && slot.card.kind === SearchLines.SearchLineKind.song ? "search-top-song-menu-" + slot.card.itemId
                                                                           : "search-top-menu"
                        text: IconSet.glyph("more_horiz")
                        font.family: IconSet.family
                        Accessible.name: "More"
                        onClicked: screen.openMenu(slot.card.key, topMore.mapToGlobal(topMore.width / 2, topMore.height / 2))
                    }
                }
                Component {
                    id: topHeart
                    SongHeartButton {
                        source: screen.songStatus
                        songId: slot.card ? slot.card.itemId : ""
                        keyPrefix: "search-top-song"
                        outlined: true
                        forceRemote: slot.card ? slot.card.external : false
                    }
                }
                Component {
                    id: topShuffle
                    TarloTooltip {
                        message: "Shuffle"
                        TarloButton {
                            objectName: "search-top-shuffle"
                            kind: "outlined"
                            width: 40
                            text: "Shuffle"
                            iconName: "shuffle"
                            iconSize: 20
                            display: AbstractButton.IconOnly
                            Accessible.name: "Shuffle"
                            onClicked: screen.model.playTop(slot.card.key, true)
                        }
                    }
                }
            }
        }
    }

    AppModalSheet {
        id: songSheet
        objectName: "searchSongSheet"
        property string key: ""
        property searchSongHeader header
        property var entries: []
        isScrollControlled: true
        maximumHeight: screen.height * 0.85
        onFinished: value => { if (value !== undefined && screen.model) screen.model.chooseSongMenuEntry(key, value) }
        contentItem: Flickable {
            implicitHeight: songSheetHeader.implicitHeight + songSheet.entries.length * 52
            contentHeight: implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            SongSheetHeader {
                id: songSheetHeader
                width: parent.width
                title: songSheet.header.title
                artist: songSheet.header.artist
                album: songSheet.header.album
                coverArtId: songSheet.header.coverArt
                isRemote: songSheet.header.external
            }
            Column {
                y: songSheetHeader.implicitHeight
                width: parent.width
                Repeater {
                    model: songSheet.entries
                    DesktopListRow {
                        required property searchSongMenuItem modelData
                        objectName: modelData.objectName
                        width: parent ? parent.width : 0
                        height: 52
                        title: modelData.text
                        tappable: true
                        leading: Component {
                            ShellIcon {
                                name: modelData.icon
                                size: 22
                                color: Theme.colors.onSurfaceVariant
                            }
                        }
                        // The sheet closes first, then the entry runs.
                        onTapped: songSheet.closeWith(modelData.value)
                    }
                }
            }
        }
    }

    DesktopContextMenu {
        id: songMenu
        objectName: "searchSongMenu"
        property string key: ""
        onFinished: value => { if (value !== undefined) screen.model.chooseSongMenuEntry(key, value) }
    }
}
