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
    readonly property int current: screenModel ? screenModel.showcaseIndex : 0
    readonly property bool narrow: width < 640
    spacing: 10
    implicitHeight: pageBox.height + (strip.visible ? 10 + strip.implicitHeight : 0)

    Item {
        id: pageBox
        Layout.fillWidth: true
        Layout.preferredHeight: height
        height: pager.items.length > 0 && pager.screenModel ? pager.screenModel.showcasePageHeight(pager.width) : 0

        ListView {
            id: pages
            objectName: "home-random-desktop-pageview"
            anchors.fill: parent
            orientation: ListView.Horizontal
            interactive: false
            clip: true
            model: pager.items.length
            currentIndex: pager.current
            highlightRangeMode: ListView.StrictlyEnforceRange
            preferredHighlightBegin: 0
            preferredHighlightEnd: width
            highlightMoveDuration: Theme.reduceMotion ? 0 : 260
            snapMode: ListView.SnapOneItem
            delegate: Item {
                id: slot
                required property int index
                readonly property var slide: pager.items[index] || ({})
                // A string: the page's model is made again only for another slide.
                readonly property string slideKey: slide.key || ""
                objectName: "home-showcase-page-" + slideKey
                width: pages.width
                height: pages.height
                // From 640 px a two-column page per slide; below, the hero card.
                HomeShowcasePage {
                    anchors.fill: parent
                    visible: !pager.narrow
                    model: !pager.narrow && pager.screenModel && slot.slideKey.length > 0
                           ? pager.screenModel.createShowcasePage(slot, slot.slideKey) : null
                    indicators: pager.indicators
                    songStatus: pager.songStatus
                    entityMenu: pager.entityMenu
                    menuCaller: pager.menuCaller
                    current: slot.index === pager.current
                }
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 2
                    anchors.rightMargin: 2
                    visible: pager.narrow
                    spacing: 24
                    CoverArtImage {
                        objectName: "home-showcase-cover-" + (slide.key || "")
                        Layout.preferredWidth: parent.height
                        Layout.preferredHeight: parent.height
                        coverArtId: slide.coverArt || ""
                        revision: slide.coverArtRevision || 0
                        size: slide.kind === "album" ? 600 : 420
                        isRemoteSource: !!slide.isExternal
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            cursorShape: Qt.PointingHandCursor
                            onClicked: mouse => {
                                if (mouse.button === Qt.RightButton) {
                                    if (slide.kind === "album" && pager.entityMenu)
                                        pager.entityMenu.openFor("album", slide.id, pager.menuCaller,
                                                                 mapToGlobal(mouse.x, mouse.y))
                                    return
                                }
                                pager.screenModel.showcaseOpen(index)
                            }
                            onPressAndHold: mouse => {
                                if (slide.kind === "album" && pager.entityMenu) {
                                    Haptics.play("listsAndMenus", "longPress")
                                    pager.entityMenu.openFor("album", slide.id, pager.menuCaller, null)
                                }
                            }
                        }
                    }
                    ColumnLayout {
                        objectName: index === pager.current ? "home-showcase-info" : ""
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignVCenter
                        spacing: 6
                        Label {
                            objectName: "home-showcase-info-" + (slide.key || "")
                            Layout.fillWidth: true
                            text: slide.title || ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            maximumLineCount: 4
                            elide: Text.ElideRight
                            font.pixelSize: 22
                            font.weight: Font.Bold
                            color: Theme.colors.onSurface
                        }
                        Label {
                            Layout.fillWidth: true
                            text: slide.subtitle || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            color: Theme.colors.onSurfaceVariant
                        }
                        Label {
                            Layout.fillWidth: true
                            text: slide.reason || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 12
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                }
            }
        }

        RoundButton {
            objectName: "home-random-desktop-left-arrow"
            width: 48; height: 48
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            visible: pager.screenModel !== null && pager.current >= 0
                     && pager.screenModel.showcaseArrowVisible(false, pager.width)
            text: "\u2039"
            onClicked: pager.screenModel.showcaseGo(pager.current - 1)
        }
        RoundButton {
            objectName: "home-random-desktop-right-arrow"
            width: 48; height: 48
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: pager.screenModel !== null && pager.current >= 0
                     && pager.screenModel.showcaseArrowVisible(true, pager.width)
            text: "\u203A"
            onClicked: pager.screenModel.showcaseGo(pager.current + 1)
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
                RoundButton {
                    objectName: "home-random-desktop-previous"
                    anchors.centerIn: parent
                    width: 36; height: 36
                    visible: pager.current >= 1
                    flat: true
                    text: "\u2039"
                    ToolTip.text: "Previous"
                    ToolTip.visible: hovered
                    onClicked: pager.screenModel.showcaseGo(pager.current - 1)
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
                    readonly property var slide: pager.items[index] || ({})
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
                        CoverArtImage {
                            anchors.fill: parent
                            anchors.margins: 1.2
                            coverArtId: slide.coverArt || ""
                            revision: slide.coverArtRevision || 0
                            borderRadius: strip.radius
                            size: 96
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: pager.screenModel.showcaseGo(index)
                        }
                    }
                }
            }
            Item {
                visible: !pager.narrow
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                RoundButton {
                    objectName: "home-random-desktop-next"
                    anchors.centerIn: parent
                    width: 36; height: 36
                    visible: pager.current < pager.items.length - 1
                    flat: true
                    text: "\u203A"
                    ToolTip.text: "Next"
                    ToolTip.visible: hovered
                    onClicked: pager.screenModel.showcaseGo(pager.current + 1)
                }
            }
        }
    }
}
