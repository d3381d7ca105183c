import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The shell around the four branches: a plain destination column (the
// desktop workspace replaces it) and one page stack per branch; only the
// current branch is shown, the others keep their pages. The shell's state
// (its listeners, notices and the playback it shows) is made when the view
// is and goes with it.
Rectangle {
    id: shell
    objectName: "appShell"
    property var router
    property AppShellState shellState: null
    readonly property bool hasMedia: shellState !== null && shellState.playback.hasMedia
    readonly property var nowPlaying: shellState !== null ? shellState.playback.nowPlaying : ({})
    Component.onCompleted: {
        shellState = appState.mountShell(shell)
        reportSize()
    }
    function reportSize() {
        if (shellState !== null)
            shellState.reportViewSize(width, height)
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    color: Theme.colors.pageBackground
    // The shell's root focus node: focus here is no focused control.
    focus: true
    readonly property bool miniMode: shellState !== null && shellState.miniPlayerMode
    ShellScope.adaptiveContext: appState.adaptiveContextFor(width, height)
    ShellScope.inputPolicy: appState.inputPolicyFor(width, height)

    readonly property var destinations: [
        { branch: 0, label: "Home" },
        { branch: 1, label: "Library" },
        { branch: 2, label: "Search" },
        { branch: 3, label: "Settings" }
    ]

    RowLayout {
        id: desktopView
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: playerBar.top
        visible: !shell.miniMode
        spacing: 0

        Rectangle {
            id: destinationColumn
            objectName: "shellDestinations"
            ShellScope.desktopNavigation: true
            Layout.fillHeight: true
            Layout.preferredWidth: shell.shellState !== null ? shell.shellState.sidebarWidth : 260
            color: Theme.colors.surfaceContainerLow

            Column {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 12
                spacing: 4
                HistoryButtons { objectName: "desktopHistoryButtons" }
                Repeater {
                    model: shell.destinations
                    TarloButton {
                        objectName: "shellDestination_" + modelData.label.toLowerCase()
                        width: parent.width
                        // The icon style shows the initial until the destinations have icons.
                        readonly property bool iconOnly: shell.shellState !== null
                                                         && shell.shellState.navbarStyle === "icons"
                        text: iconOnly ? modelData.label.charAt(0) : modelData.label
                        leftPadding: iconOnly ? 0 : 20
                        rightPadding: iconOnly ? 0 : 20
                        tonal: true
                        selected: shell.router.branchIndex === modelData.branch
                        onClicked: shell.router.selectBranch(modelData.branch)
                    }
                }
            }

            // What plays now, as the player surfaces will show it.
            Column {
                objectName: "shellNowPlaying"
                visible: shell.hasMedia
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 12
                spacing: 2
                Text {
                    objectName: "shellNowPlayingTitle"
                    width: parent.width
                    text: shell.nowPlaying.title || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.colors.onSurface
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                    font.weight: Font.Medium
                }
                Text {
                    objectName: "shellNowPlayingArtist"
                    width: parent.width
                    text: shell.nowPlaying.artist || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.colors.onSurfaceVariant
                    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                }
            }
        }

        StackLayout {
            id: branches
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Math.max(0, shell.router.branchIndex)
            Repeater {
                model: 4
                ShellBranch {
                    branch: index
                    router: shell.router
                    clip: true
                }
            }
        }
    }

    DesktopPlayerBar {
        id: playerBar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: shell.miniMode ? 0 : implicitHeight
        visible: !shell.miniMode
        model: shell.shellState !== null ? shell.shellState.playerBar : null
    }

    Loader {
        objectName: "desktopMiniPlayerLoader"
        anchors.fill: parent
        active: shell.miniMode
        sourceComponent: DesktopMiniPlayerSurface {
            model: shell.shellState !== null ? shell.shellState.miniPlayer : null
        }
    }

    // Above the branch content: the offline banner and the notice.
    Item {
        anchors.fill: parent
        anchors.leftMargin: shell.miniMode ? 0 : destinationColumn.width

        // The offline banner above the content.
        ShellOfflineBanner {
            id: offlineBanner
            objectName: "shellOfflineBanner"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            shellState: shell.shellState
        }

        // The shell's notice, 12 pixels below the banner's extent.
        AppNoticeHost {
            objectName: "appNoticeHost"
            anchors.fill: parent
            notices: shell.shellState !== null ? shell.shellState.notices : null
            topOffset: offlineBanner.extent + 12
            // Clear of the player bar in Desktop View; at the top in the Mini Player.
            bottomOffset: shell.miniMode ? -1 : playerBar.height + 12
        }
    }

    Loader {
        objectName: "desktopQuickSearchLoader"
        anchors.fill: parent
        active: shell.shellState !== null && shell.shellState.quickSearch.open
        sourceComponent: DesktopQuickSearchOverlay {
            controller: shell.shellState.quickSearch
            focus: true
        }
        onLoaded: item.forceActiveFocus()
        onActiveChanged: if (!active) shell.forceActiveFocus()
    }
}
