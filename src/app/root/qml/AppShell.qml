import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The shell around the four branches. In the desktop presentation it is
// one workspace (navbar, pages, now-playing and queue overlays, player bar),
// kept mounted but hidden while the window shows the Mini Player, with the
// window prompt above it when the window's size disagrees with its mode.
// The shell's state (its listeners, notices and the playback it shows) is
// made when the view is and goes with it.
Rectangle {
    id: shell
    objectName: "appShell"
    property var router: AppState.router
    property AppShellState shellState: null
    readonly property bool hasMedia: shellState !== null && shellState.playback.hasMedia
    readonly property shellNowPlaying nowPlaying: shellState !== null ? shellState.playback.nowPlaying : noShell
    // What plays before there is a shell: nothing.
    property shellNowPlaying noShell
    // The last size seen in Desktop View: the hidden workspace keeps it.
    property size desktopSize: Qt.size(width, height)

    Component.onCompleted: {
        shellState = ShellScreens.mountShell(shell)
        if (shellState !== null) {
            shellState.setFocusTargets(shellRoot, workspace.queueToggle)
            shellState.setPageStack(pages)
            shellState.attachKeys(shell)
        }
        // The root focus node takes the focus, so keys reach the shell first.
        shellRoot.forceActiveFocus()
        reportSize()
    }
    function reportSize() {
        if (shellState === null)
            return
        shellState.reportViewSize(width, height)
        if (!shellState.miniPlayerMode)
            desktopSize = Qt.size(width, height)
    }
    onWidthChanged: reportSize()
    onHeightChanged: reportSize()
    color: Theme.colors.pageBackground
    // The shell's root focus node: focus here is no focused control.
    focus: true
    readonly property bool miniMode: shellState !== null && shellState.miniPlayerMode
    ShellScope.adaptiveContext: ShellScreens.adaptiveContextFor(width, height)
    ShellScope.inputPolicy: ShellScreens.inputPolicyFor(width, height)
    AppNoticeScope.controller: shell.shellState !== null ? shell.shellState.notices : null

    Connections {
        target: shell.shellState
        // Navigation takes the focus from the focused control.
        function onDismissPopupsRequested() { shellRoot.forceActiveFocus() }
    }

    // The focus target of the whole shell ("appShellRoot").
    FocusScope {
        id: shellRoot
        objectName: "appShellRoot"
        anchors.fill: parent
        focus: true

        // The workspace, hidden (not destroyed) while the Mini Player shows.
        Item {
            id: hiddenWorkspaceLayer
            objectName: "hiddenWorkspaceLayer"
            readonly property bool hidden: shell.shellState !== null && shell.shellState.miniPlayerMode
            x: 0
            y: 0
            width: hidden ? shell.desktopSize.width : shell.width
            height: hidden ? shell.desktopSize.height : shell.height
            visible: !hidden
            enabled: !hidden
            // Home is active only while nothing covers it: not hidden behind
            // the Mini Player, and no page pushed over the shell.
            ViewScope.homeActive: !hidden && pages.depth === 0

            DesktopWorkspace {
                id: workspace
                anchors.fill: parent
                shellState: shell.shellState
                router: shell.router
                navigator: pages
            }
        }

        // The Mini Player's surface (placed with its own piece).
        Loader {
            id: miniPlayerSlot
            objectName: "desktopMiniPlayerSlot"
            anchors.fill: parent
            active: hiddenWorkspaceLayer.hidden
            sourceComponent: DesktopMiniPlayerSurface {
                model: shell.shellState !== null ? shell.shellState.miniPlayer : null
                shellState: shell.shellState
                navigator: pages
            }
        }

        // The pages pushed over the shell, under the quick search, the
        // window-size gate and the notices.
        ShellPageStack {
            id: pages
            anchors.fill: parent
            router: shell.router
            fallbackFocus: shellRoot
        }

        // The desktop quick search, while it is open (placed with its own piece).
        Loader {
            id: quickSearchSlot
            objectName: "quickSearchOverlaySlot"
            anchors.fill: parent
            active: shell.shellState !== null && shell.shellState.quickSearchOpen
            sourceComponent: DesktopQuickSearchOverlay {
                controller: shell.shellState.quickSearch
                focus: true
            }
            onLoaded: item.forceActiveFocus() // qmllint disable type
        }

        // The window-size gate, over the pages; the notices stay above it.
        Loader {
            objectName: "desktopWindowTransitionGateSlot"
            anchors.fill: parent
            active: shell.shellState !== null && shell.shellState.showTransitionGate
            sourceComponent: DesktopWindowTransitionGate { shellState: shell.shellState }
        }

        // The shell's notices, the top layer.
        Item {
            id: noticeSlot
            objectName: "shellNoticeSlot"
            anchors.fill: parent
            anchors.leftMargin: shell.miniMode ? 0 : workspace.contentLeft
            AppNoticeHost {
                objectName: "appNoticeHost"
                anchors.fill: parent
                notices: shell.shellState !== null ? shell.shellState.notices : null
                topOffset: workspace.bannerExtent + 12
                // Clear of the player bar in Desktop View; at the top in the Mini Player.
                bottomOffset: shell.miniMode ? -1 : workspace.playerBarExtent + 12
            }
        }

        // The shell's destructive confirmations (the library repair).
        ConfirmDialog {
            id: shellConfirm
            objectName: "shellConfirmDialog"
            property int requestId: 0
            // Once per opening, after the dialog has closed however it closed.
            onAnswered: function(confirmed) {
                if (shell.shellState !== null)
                    shell.shellState.answerConfirmation(requestId, confirmed)
            }
        }
        Connections {
            target: shell.shellState
            function onConfirmationRequested(id, title, message, confirmLabel, cancelLabel, confirmKey, destructive) {
                if (shellConfirm.visible)
                    shell.shellState.answerConfirmation(shellConfirm.requestId, false)
                shellConfirm.requestId = id
                shellConfirm.title = title
                shellConfirm.message = message
                shellConfirm.confirmText = confirmLabel
                shellConfirm.cancelLabel = cancelLabel
                shellConfirm.confirmKey = confirmKey.length > 0 ? confirmKey : "confirmButton"
                shellConfirm.destructive = destructive
                shellConfirm.open()
            }
        }

        // An update a refresh found, opened from its notice.
        Component {
            id: shellUpdateDialog
            UpdateDownloadDialog {}
        }
        Connections {
            target: SettingsScreens
            function onUpdateDialogRequested(dialog) {
                shellUpdateDialog.createObject(shell, { model: dialog }).open() // qmllint disable type
            }
        }

        // Playback that cannot start: the recovery sheet, one at a time.
        PlaybackRecoverySheet {
            id: recoverySheet
            shellState: shell.shellState
        }
        MediaInfoDialog {
            id: mediaInfo
            shellState: shell.shellState
        }
        // The background-sync tip, when the platform restricts background work.
        BatteryOptimizationSheet {
            id: batteryTip
            onFinished: function(value) {
                if (shell.shellState !== null)
                    shell.shellState.closeBatteryTip(value === true)
            }
        }
        Connections {
            target: shell.shellState
            function onRecoverySheetRequested() { recoverySheet.open() }
            function onMediaInfoRequested() { mediaInfo.open() }
            function onBatteryTipRequested() { batteryTip.open() }
        }
    }
}
