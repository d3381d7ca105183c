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
                required property int index
                readonly property var slide: pager.items[index] || ({})
                objectName: "home-showcase-page-" + (slide.key || "")
                width: pages.width
                height: pages.height
                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 2
                    anchors.rightMargin: 2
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
                            cursorShape: Qt.PointingHandCursor
                            onClicked: pager.screenModel.showcaseOpen(index)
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
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            font.pixelSize: 28
                            font.weight: Font.Bold
                            color: Theme.colors.onSurface
                            MouseArea {
                                anchors.fill: parent
                                cursorShape: Qt.PointingHandCursor
                                onClicked: pager.screenModel.showcaseOpen(index)
                            }
                        }
                        Label {
                            Layout.fillWidth: true
                            text: slide.subtitle || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            color: Theme.colors.onSurfaceVariant
                        }
                        Label {
                            Layout.fillWidth: true
                            text: slide.reason || ""
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 13
                            color: Theme.colors.onSurfaceVariant
                        }
                        Button {
                            objectName: index === pager.current ? "home-showcase-play" : ""
                            visible: slide.kind === "album" && index === pager.current
                            text: "Play"
                            ToolTip.text: "Play " + (slide.title || "")
                            ToolTip.visible: hovered
                            onClicked: pager.screenModel.showcasePlay(index)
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

    RowLayout {
        id: strip
        objectName: "home-random-desktop-strip"
        Layout.fillWidth: true
        visible: pager.screenModel !== null && pager.screenModel.showcaseStripVisible
        spacing: 8
        ListView {
            id: covers
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            orientation: ListView.Horizontal
            spacing: 8
            clip: true
            model: pager.items.length
            delegate: CoverArtImage {
                required property int index
                readonly property var slide: pager.items[index] || ({})
                objectName: "home-random-strip-" + (slide.key || "")
                width: index === pager.current ? 56 : 44
                height: width
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                coverArtId: slide.coverArt || ""
                revision: slide.coverArtRevision || 0
                size: 96
                MouseArea {
                    anchors.fill: parent
                    onClicked: pager.screenModel.showcaseGo(index)
                }
            }
        }
        Row {
            objectName: "home-random-desktop-strip-controls"
            visible: !pager.narrow
            spacing: 4
            RoundButton {
                objectName: "home-random-desktop-previous"
                width: 36; height: 36
                flat: true
                enabled: pager.current > 0
                visible: pager.current > 0
                text: "\u2039"
                ToolTip.text: "Previous"
                ToolTip.visible: hovered
                onClicked: pager.screenModel.showcaseGo(pager.current - 1)
            }
            RoundButton {
                objectName: "home-random-desktop-next"
                width: 36; height: 36
                flat: true
                visible: pager.current < pager.items.length - 1
                text: "\u203A"
                ToolTip.text: "Next"
                ToolTip.visible: hovered
                onClicked: pager.screenModel.showcaseGo(pager.current + 1)
            }
        }
    }
}
