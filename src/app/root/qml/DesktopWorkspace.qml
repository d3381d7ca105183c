import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The desktop workspace: the navbar on the left (or its 64 wide strip when
// it hides itself), the current destination's pages beside it with the
// lyrics and queue overlays above them, and the player bar along the
// bottom. Tab visits the queue overlay, the navbar, the content and the
// player bar in that order. The player bar, the offline banner and the quick search are
// placed in their slots by their own pieces.
Item {
    id: workspace
    objectName: "desktopWorkspace"
    property AppShellState shellState: null
    property var router
    // The window's page stack, for what the player bar pushes.
    required property ShellPageStack navigator
    readonly property int navbarStyle: shellState !== null ? shellState.navbarStyle : AdaptiveLayout.NavbarStyle.compact
    readonly property real navbarWidth: shellState !== null ? shellState.sidebarWidth : 220
    readonly property bool autohide: shellState !== null && shellState.sidebarAutohide
    readonly property bool hasMedia: shellState !== null && shellState.playback.hasMedia
    readonly property real contentLeft: (autohide ? 64 : navbarWidth) + 1
    readonly property real bannerExtent: bannerSlot.extent
    readonly property real playerBarExtent: playerBarSlot.height
    readonly property Item queueToggle: playerBar.queueButton

    SidebarAutoHide {
        id: autoHide
        objectName: "desktopSidebarAutoHide"
    }
    // Read from the shell itself: a handler of a new shell may run before
    // `autohide` has followed it.
    function configureAutoHide() {
        if (shellState !== null) {
            autoHide.configure(shellState.sidebarAutohide, shellState.navigationRequests)
            railAnimates = true
        }
    }
    // The rail takes its first width at once; later changes slide.
    property bool railAnimates: false
    onAutohideChanged: configureAutoHide()
    onShellStateChanged: configureAutoHide()
    Component.onCompleted: configureAutoHide()
    Connections {
        target: workspace.shellState
        function onNavigationRequested() { autoHide.onExpandRequest(workspace.shellState.navigationRequests) }
    }

    function pickDestination(index) {
        shellState.onDestinationSelected(index)
        autoHide.destinationChosen()
    }
    function pickSection(name) {
        shellState.onLibrarySectionSelected(name)
        autoHide.destinationChosen()
    }

    Component {
        id: sidebarComponent
        RailSidebar {
            shellState: workspace.shellState
            style: workspace.navbarStyle
            sectionsAllowed: workspace.shellState !== null && workspace.shellState.showLibrarySections
                             && !workspace.autohide
            autohide: workspace.autohide
            collapsible: workspace.autohide && workspace.navbarStyle !== AdaptiveLayout.NavbarStyle.icons
            collapsed: workspace.autohide && !autoHide.revealed
            onDestinationPicked: function(index) { workspace.pickDestination(index) }
            onSectionPicked: function(name) { workspace.pickSection(name) }
        }
    }

    Item {
        id: mainArea
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: playerBarSlot.top

        // Tab walks the workspace in the order its areas are declared here:
        // the queue overlay when shown, the navbar, the content, then the
        // player bar below. Stacking is set by z, not by this order.

        // The queue overlay, above the pages (first in the focus order).
        Loader {
            id: queueOverlay
            objectName: "queueOverlaySlot"
            // Over the pages, below the offline banner, clipped to them like
            // the rest of the content.
            x: content.x
            y: content.y + bannerSlot.height
            width: content.width
            height: content.height - bannerSlot.height
            clip: true
            z: 3
            active: workspace.hasMedia && workspace.shellState.queueOverlayVisible
            sourceComponent: QueueOverlay {
                shellState: workspace.shellState
                floating: true
                windowHeight: workspace.Window.height
            }
        }

        // The navbar in place, or the strip that keeps the collapsed one's room.
        Rectangle {
            id: sidebarRegion
            objectName: workspace.autohide ? "desktopAutohideStrip" : "desktopSidebarRegion"
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: workspace.autohide ? 64 : workspace.navbarWidth
            color: Theme.colors.surfaceContainerLow
            Behavior on width {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 280; easing.type: Easing.OutCubic }
            }
            Loader {
                anchors.fill: parent
                active: !workspace.autohide
                sourceComponent: sidebarComponent
            }
        }

        // The open auto-hidden navbar floats over the content: it casts a
        // shadow to the right (none while collapsed, none on flat surfaces).
        // Outside the rail's clipped window, which would cut it off.
        CardShadow {
            objectName: "desktopAutohideRailShadow"
            visible: workspace.autohide && autoHide.revealed
            anchors.fill: autohideRail
            anchors.margins: -extent
            z: 3.5
            radius: 0
            blur: 24
            offsetX: 6
            offsetY: 0
            color: Qt.alpha(Theme.colors.shadow, Theme.colors.shadow.a * 0.32)
        }

        // The auto-hidden navbar: laid out at its full width, shown through a
        // window that is 64 wide while collapsed.
        Item {
            id: autohideRail
            objectName: "desktopAutohideRail"
            visible: workspace.autohide
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: autoHide.revealed ? workspace.navbarWidth : 64
            clip: true
            z: 4
            Behavior on width {
                enabled: !Theme.reduceMotion && workspace.railAnimates
                NumberAnimation { duration: autoHide.revealed ? 220 : 180; easing.type: Easing.OutCubic }
            }
            Rectangle {
                width: workspace.navbarWidth
                height: parent.height
                color: Theme.colors.surfaceContainerLow
                Loader {
                    anchors.fill: parent
                    active: workspace.autohide
                    sourceComponent: sidebarComponent
                }
            }
            HoverHandler {
                onHoveredChanged: hovered ? autoHide.pointerEntered() : autoHide.pointerLeft()
            }
        }

        Rectangle {
            id: divider
            objectName: "desktopSidebarDivider"
            anchors.left: sidebarRegion.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: 1
            color: Theme.colors.outlineVariant
        }

        Item {
            id: content
            objectName: "desktopWorkspaceContent"
            anchors.left: divider.right
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            clip: true
            ShellScope.desktopNavigation: workspace.navbarStyle === AdaptiveLayout.NavbarStyle.icons || workspace.autohide
            ViewScope.librarySectionNavigationEnabled: workspace.shellState !== null
                                                       && workspace.shellState.showLibrarySections
            ViewScope.librarySectionsFit: workspace.shellState !== null && workspace.shellState.sectionsFit

            // The offline banner's frame around the pages (placed with its own piece).
            Item {
                id: bannerSlot
                objectName: "shellOfflineBannerSlot"
                readonly property real extent: offlineBanner.extent
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: extent
                z: 1
                ShellOfflineBanner {
                    id: offlineBanner
                    objectName: "shellOfflineBanner"
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    shellState: workspace.shellState
                }
            }

            Item {
                id: pages
                objectName: "desktopWorkspacePages"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: bannerSlot.bottom
                anchors.bottom: parent.bottom
                Repeater {
                    model: 4
                    ShellBranch {
                        anchors.fill: parent
                        branch: index
                        router: workspace.router
                        visible: Math.max(0, workspace.router.branchIndex) === index
                        clip: true
                        // Home is active only while its branch shows.
                        ViewScope.homeActive: index !== 0 || workspace.router.branchIndex === 0
                    }
                }
            }

            // The desktop now-playing view (the lyrics page) over the pages
            // while the overlay stack holds it, below the queue overlay; the
            // offline banner stays in sight above both.
            Loader {
                id: nowPlayingOverlay
                objectName: "desktopNowPlayingOverlaySlot"
                anchors.fill: pages
                z: 2
                active: workspace.shellState !== null && workspace.shellState.desktopNowPlayingOpen
                sourceComponent: DesktopLyricsOverlay {
                    shellState: workspace.shellState
                    onCloseRequested: workspace.shellState.toggleDesktopLyricsOverlay()
                }
            }
        }
    }

    // The player bar, at the height of the bar rule.
    Rectangle {
        id: playerBarSlot
        objectName: "desktopPlayerBarSlot"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: workspace.shellState !== null
                ? workspace.shellState.playerBarHeight(timeLabel.implicitWidth, timeLabel.implicitHeight,
                                                        workspace.height, workspace.Theme.textScale) : 100
        color: Theme.colors.surfaceContainer

        // The widest time in the time style, figures in cells.
        TabularText {
            id: timeLabel
            visible: false
            text: "00:00:00"
            font: Theme.text.labelSmall
        }
        readonly property real timeWidth: timeLabel.implicitWidth

        DesktopPlayerBar {
            id: playerBar
            anchors.fill: parent
            model: workspace.shellState !== null ? workspace.shellState.playerBar : null
            shellState: workspace.shellState
            navigator: workspace.navigator
            onMediaInfoPressed: if (workspace.shellState !== null) workspace.shellState.showMediaInfo()
            // The equalizer button closes an open equalizer page, else opens its panel.
            onEqualizerPressed: function(anchor) {
                if (workspace.shellState === null)
                    return
                barEqualizerHolder.active = true
                const barEqualizer = barEqualizerHolder.item.panel
                if (barEqualizer.button === null)
                    barEqualizer.button = workspace.shellState.createEqualizerQuickButton(barEqualizer)
                if (barEqualizer.button.press())
                    return
                if (barEqualizer.model === null)
                    barEqualizer.model = workspace.shellState.createEqQuickControls(barEqualizer)
                barEqualizer.openAt(anchor)
            }
            onSpeedPressed: function(anchor) {
                if (workspace.shellState === null)
                    return
                barSpeedHolder.active = true
                const barSpeed = barSpeedHolder.item.panel
                if (barSpeed.model === null)
                    barSpeed.model = workspace.shellState.createPlaybackSpeedQuickButton(barSpeed)
                barSpeed.openAt(anchor)
            }
        }
        // The panels are made the first time they open, and kept: most
        // sessions never open them.
        Loader {
            id: barEqualizerHolder
            active: false
            sourceComponent: Item {
                readonly property alias panel: equalizerPanel
                EqualizerQuickPanel {
                    id: equalizerPanel
                    property var button: null
                }
            }
        }
        Loader {
            id: barSpeedHolder
            active: false
            sourceComponent: Item {
                readonly property alias panel: speedPanel
                PlaybackSpeedPitchQuickPanel { id: speedPanel }
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: Theme.colors.outlineVariant
        }
    }
}
