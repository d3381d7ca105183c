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
    ShellScope.adaptiveContext: appState.adaptiveContextFor(width, height)
    ShellScope.inputPolicy: appState.inputPolicyFor(width, height)

    readonly property var destinations: [
        { branch: 0, label: "Home" },
        { branch: 1, label: "Library" },
        { branch: 2, label: "Search" },
        { branch: 3, label: "Settings" }
    ]

    RowLayout {
        anchors.fill: parent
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

    // Above the branch content: the offline banner and the notice.
    Item {
        anchors.fill: parent
        anchors.leftMargin: destinationColumn.width

        // The offline banner above the content.
        Rectangle {
            id: offlineBanner
            objectName: "shellOfflineBanner"
            visible: shell.shellState !== null && shell.shellState.offline
            anchors.top: parent.top
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.topMargin: 8
            width: offlineText.implicitWidth + 32
            height: shell.shellState !== null && shell.shellState.offlineCompact ? 24 : 36
            radius: height / 2
            color: Theme.colors.surfaceContainerLow
            border.color: Theme.colors.outlineVariant
            Text {
                id: offlineText
                anchors.centerIn: parent
                text: shell.shellState !== null ? shell.shellState.offlineMessage : ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            }
        }

        // The shell's notice, 12 pixels below the banner's extent.
        AppNoticeHost {
            objectName: "appNoticeHost"
            anchors.fill: parent
            notices: shell.shellState !== null ? shell.shellState.notices : null
            topOffset: (offlineBanner.visible ? offlineBanner.height + 8 : 0) + 12
        }
    }
}
