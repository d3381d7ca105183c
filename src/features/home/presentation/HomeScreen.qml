import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The home branch ("/"): the brand row with the sync logo and the quick
// actions, then the sections in the saved order, in one scrolling list.
// Pulling the list down (or F5) refreshes the home data and syncs.
Item {
    id: screen
    objectName: "homeScreen"
    property var model: null
    property RefreshIndicatorState refreshState: null
    property PlaybackIndicatorSource indicators: null
    property SongStatusSource songStatus: null
    property Item entityMenu: null
    readonly property bool compact: Theme.density === 1
    // Home can be seen: its branch shows, the workspace is not hidden and
    // the window is not minimised (losing focus keeps it active).
    readonly property bool active: ViewScope.homeActive && visible
                                   && Window.visibility !== Window.Minimized && Window.visibility !== Window.Hidden

    Connections {
        target: screen.model
        function onScrollToTopRequested() {
            scrollUp.stop()
            if (Theme.reduceMotion) {
                list.contentY = list.originY
                return
            }
            scrollUp.from = list.contentY
            scrollUp.to = list.originY
            scrollUp.start()
        }
    }
    // F5 is bound nowhere else: the desktop's refresh, one at a time.
    Shortcut {
        sequence: "F5"
        context: Qt.WindowShortcut
        enabled: screen.visible && screen.model !== null
        onActivated: screen.model.refresh()
    }

    NumberAnimation {
        id: scrollUp
        target: list
        property: "contentY"
        duration: 300
        easing.type: Easing.OutQuad
    }

    ListView {
        id: list
        objectName: "homeList"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        bottomMargin: 24
        boundsBehavior: Flickable.DragAndOvershootBounds
        clip: true
        model: screen.model ? screen.model.sections : null
        reuseItems: false
        cacheBuffer: 800
        header: Column {
            width: list.width
            RowLayout {
                objectName: "homeDesktopBrandRow"
                width: parent.width
                height: 72
                spacing: 10
                HomeSyncLogo {
                    Layout.leftMargin: 16
                    model: screen.model
                    size: 48
                    active: screen.active
                }
                Label {
                    Layout.fillWidth: true
                    text: "Tarlo"
                    textFormat: Text.PlainText
                    font.pixelSize: 26
                    font.weight: 700
                    color: Theme.colors.onSurface
                }
                HomeActionRow {
                    id: actions
                    Layout.rightMargin: 16
                    model: HomeScreens.createHomeActionRow(actions)
                }
            }
            // At most one notice above the sections: the integrations notice,
            // else the setup highlights card, else the release notes card.
            // Hidden cards take no room.
            Item {
                id: noticeSlot
                objectName: "homeNoticeSlot"
                readonly property var slotModel: HomeScreens.createHomeNoticeSlot(noticeSlot)
                readonly property string shown: slotModel ? slotModel.slot : ""
                readonly property bool changelog: shown === "changelogDiscovery"
                width: parent.width
                height: shown.length > 0 ? noticeCard.implicitHeight + 8 : 0
                visible: shown.length > 0
                HomeNoticeCard {
                    id: noticeCard
                    readonly property var card: noticeSlot.shown === "integrationsNotice" ? noticeSlot.slotModel.integrationsNotice
                                              : noticeSlot.shown === "setupHighlights" ? noticeSlot.slotModel.setupHighlights
                                              : noticeSlot.changelog ? noticeSlot.slotModel.changelogDiscovery
                                              : null
                    width: parent.width
                    bodyKey: noticeSlot.shown === "integrationsNotice" ? "integrationsNoticeOpen"
                           : noticeSlot.changelog ? "changelogDiscoveryOpen" : "setupHighlightsOpen"
                    dismissKey: noticeSlot.shown === "integrationsNotice" ? "integrationsNoticeDismiss"
                              : noticeSlot.changelog ? "changelogDiscoveryDismiss" : "setupHighlightsDismiss"
                    dismissTooltip: noticeSlot.changelog ? "Dismiss Update Notes" : "Dismiss"
                    tappable: true
                    // Told from the card itself: `card` and `changelog` are
                    // updated one after the other when the slot changes, so
                    // pairing the two could read the last card's fields.
                    title: card ? card.title : ""
                    message: !card ? "" : card === noticeSlot.slotModel.changelogDiscovery ? card.body : card.message
                    semanticLabel: card && card === noticeSlot.slotModel.changelogDiscovery ? card.accessibleLabel : ""
                    leadingInset: noticeSlot.changelog ? 12 : 16
                    leading: noticeSlot.changelog ? changelogLeading : null
                    icon: noticeSlot.shown === "integrationsNotice" ? "hub" : "palette"
                    onTapped: if (card) card.open()
                    onDismissed: {
                        if (!card)
                            return
                        if (noticeSlot.changelog)
                            card.dismiss()
                        else
                            card.close()
                    }
                }
                Component {
                    id: changelogLeading
                    Item {
                        readonly property changelogReleaseCard cover: noticeSlot.slotModel.changelogDiscovery.coverCard
                        implicitWidth: 48
                        implicitHeight: 48
                        ChangelogReleaseCover {
                            objectName: "changelogDiscoveryCover"
                            visible: parent.cover.version.length > 0
                            card: parent.cover
                            size: 48
                        }
                        ShellIcon {
                            objectName: "changelogDiscoveryIcon"
                            anchors.centerIn: parent
                            visible: parent.cover.version.length === 0
                            name: "auto_awesome_outlined"
                            size: 24
                            color: Theme.colors.primary
                        }
                    }
                }
            }
            HomeUpdateTile {
                id: updateTile
                width: parent.width
                model: HomeScreens.createHomeUpdateTile(updateTile)
            }
        }
        delegate: HomeSection {
            width: list.width
            screenModel: screen.model
            indicators: screen.indicators
            songStatus: screen.songStatus
            entityMenu: screen.entityMenu
            menuCaller: screen
            homeActive: screen.active
            compact: screen.compact
            sectionId: model.sectionId
            title: model.title
            subtitle: model.subtitle
            body: model.body
            emptyTitle: model.emptyTitle
            emptyMessage: model.emptyMessage
            layout: model.layout
            content: model.content
            seeAll: model.seeAll
            canRetry: model.canRetry
            onBackdrop: model.onBackdrop
            items: model.items
        }
        ScrollBar.vertical: TarloScrollBar {}
    }

    TarloRefreshIndicator {
        anchors.fill: parent
        flickable: list
        refreshState: screen.refreshState
    }
}
