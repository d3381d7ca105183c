import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The desktop "You Might Like" showcase: one large page per slide, moved
// only by the arrows and the strip of small covers below, never by itself.
ColumnLayout {
    id: pager
    objectName: "home-random-desktop-pager"
    property var screenModel: null
    property var items: []
    property PlaybackIndicatorSource indicators: null
    property SongStatusSource songStatus: null
    property Item entityMenu: null
    property Item menuCaller: pager
    property bool compact: false
    readonly property int current: screenModel ? screenModel.showcaseIndex : 0
    readonly property bool narrow: width < 640
    readonly property bool flat: Theme.data ? Theme.data.flatSurfaces : false
    spacing: 10

    // The round previous/next button of the showcase: a filled disc, raised
    // by its elevation (none on the strip), a 20 px glyph below 48 px.
    component EdgeArrow: TarloIconButton {
        id: arrow
        property real diameter: 48
        property real elevation: 0
        property string tooltip: ""
        width: diameter
        height: diameter
        font.pixelSize: diameter < 48 ? 20 : 24
        ToolTip.text: tooltip
        ToolTip.visible: tooltip.length > 0 && hovered
        Accessible.name: tooltip.length > 0 ? tooltip : text
        background: Item {
            CardShadow {
                anchors.fill: disc
                anchors.margins: -extent
                visible: arrow.elevation > 0
                radius: arrow.diameter / 2
                blur: 2 * arrow.elevation
                offsetY: arrow.elevation / 2
                color: Qt.rgba(0, 0, 0, 0.3)
            }
            Rectangle {
                id: disc
                anchors.fill: parent
                radius: width / 2
                color: Qt.alpha(Theme.colors.surfaceContainerHigh, 0.92)
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.colors.onSurface
                    opacity: arrow.pressed ? 0.12 : arrow.hovered ? 0.06 : 0
                }
            }
        }
    }
    implicitHeight: pageBox.height + (strip.visible ? 10 + strip.implicitHeight : 0)

    // _animateToPage: the view moves, and the shown index follows once the
    // page settles. Reduced motion jumps.
    function animateToPage(index) {
        if (!screenModel || pages.count === 0 || pages.width <= 0)
            return
        const target = screenModel.showcaseTarget(index)
        if (target < 0)
            return
        pageMove.stop()
        if (Theme.reduceMotion) {
            place(target)
            screenModel.showcasePageChanged(target)
            return
        }
        const from = pages.contentX
        pages.positionViewAtIndex(target, ListView.Beginning)
        const to = pages.contentX
        pages.contentX = from
        pageMove.page = target
        pageMove.from = from
        pageMove.to = to
        pageMove.start()
    }
    // Puts the shown slide in view at once. A move under way ends on its
    // page after a new width; after a new list its page means another
    // slide, and the move is dropped.
    function jumpToCurrent(finishMove) {
        if (pageMove.running) {
            pageMove.stop()
            if (finishMove === true && screenModel) {
                pages.currentIndex = pageMove.page
                screenModel.showcasePageChanged(pageMove.page)
            }
        }
        if (pages.count > 0 && pages.width > 0)
            place(Math.min(pager.current, pages.count - 1))
    }
    function place(index) {
        pages.currentIndex = index
        // Pages sized for the view's width first.
        pages.forceLayout()
        pages.positionViewAtIndex(index, ListView.Beginning)
    }

    NumberAnimation {
        id: pageMove
        property int page: -1
        target: pages
        property: "contentX"
        duration: 260
        easing.type: Easing.OutCubic
        onFinished: {
            pages.currentIndex = page
            if (pager.screenModel)
                pager.screenModel.showcasePageChanged(page)
        }
    }
    Connections {
        target: pager.screenModel
        function onShowcaseJumpRequested() { Qt.callLater(pager.jumpToCurrent) } // qmllint disable type
    }

    Item {
        id: pageBox
        Layout.fillWidth: true
        Layout.preferredHeight: height
        height: pager.items.length > 0 && pager.screenModel
                ? pager.screenModel.showcasePageHeight(pager.width, pager.compact) : 0

        ListView {
            id: pages
            objectName: "home-random-desktop-pageview"
            anchors.fill: parent
            orientation: ListView.Horizontal
            interactive: false
            clip: true
            model: pager.items.length
            // Placed only by the pager's own moves: a view bound to the
            // index goes back to its first page when the count changes. Its
            // current item (which it keeps made) is set with each placing.
            highlightFollowsCurrentItem: false
            onCountChanged: Qt.callLater(pager.jumpToCurrent) // qmllint disable type
            // After the pages took the new width.
            onWidthChanged: Qt.callLater(pager.jumpToCurrent, true) // qmllint disable type
            delegate: Item {
                id: slot
                required property int index
                readonly property homeShowcaseSlide slide: index < pager.items.length ? pager.items[index] : noSlide
                property homeShowcaseSlide noSlide
                // A string: the page's model is made again only for another slide.
                readonly property string slideKey: slide.key
                objectName: "home-showcase-page-" + slideKey
                width: pages.width
                height: pages.height
                // From 640 px a two-column page per slide; below, the hero card.
                // Only the form in use is made: each holds a slide's worth of items.
                Loader {
                    anchors.fill: parent
                    anchors.leftMargin: pager.flat ? 0 : 2
                    anchors.rightMargin: pager.flat ? 0 : 2
                    sourceComponent: pager.narrow ? heroForm : pageForm
                }
                Component {
                    id: pageForm
                    HomeShowcasePage {
                        model: !pager.narrow && pager.screenModel && slot.slideKey.length > 0
                               ? pager.screenModel.createShowcasePage(slot, slot.slideKey) : null
                        indicators: pager.indicators
                        songStatus: pager.songStatus
                        entityMenu: pager.entityMenu
                        menuCaller: pager.menuCaller
                        current: slot.index === pager.current
                    }
                }
                // Below 640 px: one full-size card, the caption over the artwork.
                Component {
                    id: heroForm
                    Item {
                        id: hero
                        objectName: "home-showcase-hero-" + slot.slideKey
                        readonly property bool album: slot.slide.kind === HomeShowcase.HomeShowcaseKind.album
                        readonly property real radius: AlbumCards.coverArtShape === "square" ? 0 : 12
                        CardShadow {
                            anchors.fill: heroCard
                            anchors.margins: -extent
                            radius: hero.radius
                            blur: 6
                            offsetY: 2
                            color: Qt.rgba(0, 0, 0, 0.3)
                        }
                        Rectangle {
                            id: heroCard
                            anchors.fill: parent
                            radius: hero.radius
                            color: Theme.colors.surfaceContainerHigh
                            clip: true
                            HeroCoverArt {
                                objectName: "home-showcase-cover-" + slot.slideKey
                                anchors.fill: parent
                                visible: hero.album
                                heroTag: slot.slide.heroTag
                                coverArtId: slot.slide.coverArt
                                revision: slot.slide.coverArtRevision
                                size: 600
                                cornerRadius: hero.radius
                                isRemoteSource: slot.slide.isExternal
                            }
                            ShowcasePlaylistArtwork {
                                anchors.fill: parent
                                visible: !hero.album
                                kind: slot.slide.kind
                                hasPlaylist: slot.slide.hasPlaylist
                                loading: slot.slide.loading
                                imageUrl: slot.slide.imageUrl
                                covers: slot.slide.coverArtIds
                                size: 420
                                cornerRadius: hero.radius
                            }
                            HeroRouteChrome {
                                anchors.fill: parent
                                implicitWidth: 0
                                implicitHeight: 0
                                heroTag: hero.album ? slot.slide.heroTag : ""
                                ArtworkScrim {
                                    anchors.fill: parent
                                    alphas: hero.album ? [0, 194] : [0, 199]
                                    radius: hero.radius
                                }
                                ColumnLayout {
                                    anchors.left: parent.left
                                    anchors.right: parent.right
                                    anchors.bottom: parent.bottom
                                    anchors.leftMargin: 14
                                    anchors.rightMargin: 14
                                    anchors.bottomMargin: 14
                                    spacing: 0
                                    Label {
                                        objectName: "home-showcase-info-" + slot.slideKey
                                        Layout.fillWidth: true
                                        text: slot.slide.title
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 4
                                        elide: Text.ElideRight
                                        font.pixelSize: 16
                                        font.weight: 700
                                        color: "white"
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        Layout.topMargin: 4
                                        visible: text.length > 0
                                        text: slot.slide.subtitle.trim()
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.pixelSize: 14
                                        color: Qt.rgba(1, 1, 1, 0.86)
                                    }
                                    Label {
                                        objectName: "home-showcase-hero-line-" + slot.slideKey
                                        Layout.fillWidth: true
                                        Layout.topMargin: 6
                                        visible: text.length > 0
                                        text: hero.album ? slot.slide.details : slot.slide.status
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                        font.pixelSize: 12
                                        color: Qt.rgba(1, 1, 1, 0.72)
                                    }
                                }
                            }
                            TarloBusyIndicator {
                                visible: slot.slide.kind === HomeShowcase.HomeShowcaseKind.listenBrainz && slot.slide.loading
                                running: visible && hero.visible
                                width: 22
                                height: 22
                                anchors.top: parent.top
                                anchors.right: parent.right
                                anchors.margins: 14
                            }
                            MouseArea {
                                objectName: slot.index === pager.current ? "home-showcase-info" : ""
                                anchors.fill: parent
                                acceptedButtons: Qt.LeftButton | Qt.RightButton
                                cursorShape: Qt.PointingHandCursor
                                onClicked: mouse => {
                                    if (mouse.button === Qt.RightButton) {
                                        if (hero.album && pager.entityMenu)
                                            pager.entityMenu.openFor("album", slot.slide.id, pager.menuCaller,
                                                                     mapToGlobal(mouse.x, mouse.y))
                                        return
                                    }
                                    pager.screenModel.showcaseOpen(slot.index)
                                }
                                onPressAndHold: mouse => {
                                    if (hero.album && pager.entityMenu && mouse.button === Qt.LeftButton) {
                                        Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.longPress)
                                        pager.entityMenu.openFor("album", slot.slide.id, pager.menuCaller, null)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        EdgeArrow {
            objectName: "home-random-desktop-left-arrow"
            diameter: 48
            elevation: 3
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: pager.screenModel !== null && pager.current >= 0
                     && pager.screenModel.showcaseArrowVisible(false, pager.width)
            text: IconSet.glyph("chevron_left")
            font.family: IconSet.family
            onClicked: pager.animateToPage(pager.current - 1)
        }
        EdgeArrow {
            objectName: "home-random-desktop-right-arrow"
            diameter: 48
            elevation: 3
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: pager.screenModel !== null && pager.current >= 0
                     && pager.screenModel.showcaseArrowVisible(true, pager.width)
            text: IconSet.glyph("chevron_right")
            font.family: IconSet.family
            onClicked: pager.animateToPage(pager.current + 1)
        }
    }

    // One small cover per slide; the current one larger and outlined.
    // From 640 px Previous and Next sit at both ends (an empty box keeps
    // the covers centred when one is missing).
    Item {
        id: strip
        objectName: "home-random-desktop-strip"
        Layout.fillWidth: true
        Layout.preferredHeight: 42
        implicitHeight: 42
        visible: pager.screenModel !== null && pager.screenModel.showcaseStripVisible
        readonly property real radius: AlbumCards.coverArtShape === "square" ? 0 : 12
        RowLayout {
            objectName: pager.narrow ? "" : "home-random-desktop-strip-controls"
            anchors.horizontalCenter: parent.horizontalCenter
            height: parent.height
            width: Math.min(parent.width, implicitWidth)
            spacing: 8
            Item {
                visible: !pager.narrow
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                EdgeArrow {
                    objectName: "home-random-desktop-previous"
                    anchors.centerIn: parent
                    diameter: 36
                    visible: pager.current >= 1
                    text: IconSet.glyph("chevron_left")
                    font.family: IconSet.family
                    tooltip: "Previous"
                    onClicked: pager.animateToPage(pager.current - 1)
                }
            }
            ListView {
                id: covers
                Layout.fillWidth: true
                Layout.preferredWidth: contentWidth
                Layout.preferredHeight: 42
                orientation: ListView.Horizontal
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                model: pager.items.length
                delegate: Item {
                    required property int index
                    readonly property homeShowcaseSlide slide: index < pager.items.length ? pager.items[index] : noSlide
                    property homeShowcaseSlide noSlide
                    readonly property bool isCurrent: index === pager.current
                    objectName: "home-random-desktop-mini-cover-" + index
                    width: cell.width + (index < pager.items.length - 1 ? 6 : 0)
                    height: 42
                    Rectangle {
                        id: cell
                        anchors.verticalCenter: parent.verticalCenter
                        width: isCurrent ? 34 : 32
                        height: width
                        radius: strip.radius
                        color: "transparent"
                        border.width: isCurrent ? 1.6 : 1
                        border.color: isCurrent ? Theme.colors.primary : Qt.alpha(Theme.colors.outlineVariant, 0.42)
                        Behavior on width {
                            enabled: !Theme.reduceMotion
                            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
                        }
                        // An album's cover; a playlist's artwork.
                        CoverArtImage {
                            anchors.fill: parent
                            anchors.margins: 1.2
                            visible: slide.kind === HomeShowcase.HomeShowcaseKind.album
                            coverArtId: visible ? slide.coverArt : ""
                            revision: slide.coverArtRevision
                            borderRadius: strip.radius
                            size: 192
                            placeholderIcon: "album_outlined"
                            isRemoteSource: slide.isExternal
                        }
                        Item {
                            anchors.fill: parent
                            anchors.margins: 1.2
                            visible: slide.kind === HomeShowcase.HomeShowcaseKind.listenBrainz || slide.kind === HomeShowcase.HomeShowcaseKind.trending
                            clip: true
                            ShowcasePlaylistArtwork {
                                width: 96
                                height: 96
                                scale: parent.width / 96
                                transformOrigin: Item.TopLeft
                                kind: slide.kind
                                hasPlaylist: slide.hasPlaylist
                                loading: slide.loading
                                imageUrl: slide.imageUrl
                                covers: slide.coverArtIds
                                size: 96
                                // Drawn at 96 and scaled down to the cell.
                                cornerRadius: parent.width > 0 ? strip.radius * 96 / parent.width : 0
                            }
                        }
                        // The ink of a press, inside the cell's corners.
                        Rectangle {
                            anchors.fill: parent
                            radius: strip.radius
                            color: Theme.colors.onSurface
                            opacity: cellArea.pressed ? 0.12 : cellArea.containsMouse ? 0.06 : 0
                        }
                        MouseArea {
                            id: cellArea
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: pager.animateToPage(index)
                        }
                    }
                }
            }
            Item {
                visible: !pager.narrow
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                EdgeArrow {
                    objectName: "home-random-desktop-next"
                    anchors.centerIn: parent
                    diameter: 36
                    visible: pager.current < pager.items.length - 1
                    text: IconSet.glyph("chevron_right")
                    font.family: IconSet.family
                    tooltip: "Next"
                    onClicked: pager.animateToPage(pager.current + 1)
                }
            }
        }
    }
}
