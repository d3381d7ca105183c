import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The splash over the routed application while playback is being built:
// a ring that fills and fades out once playback is ready, and the recovery
// actions when start-up takes longer than usual.
Item {
    id: overlayView
    objectName: "appBootstrapOverlay"
    property AppBootstrapOverlayState overlay
    visible: overlay && overlay.shown
    property real ringFill: 0
    property real exitProgress: 0

    Connections {
        target: overlayView.overlay
        function onFinishRequested() { finish.start() }
    }

    SequentialAnimation {
        id: finish
        NumberAnimation { target: overlayView; property: "ringFill"; to: 1; duration: 400; easing.type: Easing.OutCubic }
        PauseAnimation { duration: 260 }
        NumberAnimation { target: overlayView; property: "exitProgress"; to: 1; duration: 550; easing.type: Easing.InCubic }
        ScriptAction { script: overlayView.overlay.exitFinished() }
    }

    // Takes the pointer while shown, so nothing below is pressed through it.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons; hoverEnabled: true }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.pageBackground
        opacity: 1 - overlayView.exitProgress
    }

    // The column scrolls when it does not fit; it is inset 32 on either side.
    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, content.height + 48)
        interactive: contentHeight > height
        clip: true

    Column {
        id: content
        objectName: "bootstrapSplash"
        readonly property real logoSize: overlayView.overlay.splashLogoSize(overlayView.width)
        readonly property real ringStroke: overlayView.overlay.splashRingStroke(logoSize)
        width: scroller.width - 64
        anchors.horizontalCenter: parent.horizontalCenter
        y: Math.max(24, (scroller.height - height) / 2) - 0.35 * overlayView.exitProgress * overlayView.height
        scale: 1 - 0.15 * overlayView.exitProgress
        opacity: 1 - overlayView.exitProgress
        spacing: 0

        Item {
            objectName: "bootstrapLogoBox"
            width: content.logoSize; height: content.logoSize
            anchors.horizontalCenter: parent.horizontalCenter
            // The track: the ring's readable accent at 14 %.
            Rectangle {
                objectName: "bootstrapRingTrack"
                anchors.fill: parent
                anchors.margins: content.ringStroke / 2
                radius: width / 2
                color: "transparent"
                border.width: content.ringStroke
                border.color: Qt.rgba(Theme.colors.readableAccent.r, Theme.colors.readableAccent.g,
                                      Theme.colors.readableAccent.b, 0.14)
            }
            // The endless ring until ready, on the track: both draw their
            // stroke from half a stroke to one and a half in from the box.
            TarloBusyIndicator {
                objectName: "bootstrapRingSpinner"
                anchors.fill: parent
                color: Theme.colors.readableAccent
                strokeWidth: content.ringStroke
                running: overlayView.visible && !overlayView.overlay.finishing
                visible: !overlayView.overlay.finishing
            }
            Canvas {
                id: ring
                anchors.fill: parent
                visible: overlayView.overlay.finishing
                property real fill: Math.max(0, Math.min(1, overlayView.ringFill))
                onFillChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    const stroke = content.ringStroke
                    ctx.lineWidth = stroke
                    ctx.strokeStyle = Theme.colors.readableAccent
                    ctx.beginPath()
                    // On the track: the box inset by half a stroke, the arc
                    // half a stroke inside that.
                    ctx.arc(width / 2, height / 2, width / 2 - stroke, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fill)
                    ctx.stroke()
                }
            }
            TarloIcon {
                objectName: "bootstrap-logo"
                anchors.centerIn: parent
                size: content.logoSize
                accent: true
            }
        }
        Item { width: 1; height: 24 }
        Label {
            textFormat: Text.PlainText
            objectName: "bootstrapTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: overlayView.overlay.title
            color: Theme.colors.onSurface
            font: Theme.text.titleLarge
        }
        Item { width: 1; height: 8 }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: overlayView.overlay.subtitle
            color: Theme.colors.onSurfaceVariant
            font: Theme.text.bodyMedium
        }

        // The recovery panel, once start-up is slow; made only then, so that
        // the first frame does not build what it does not show.
        Loader {
            width: parent.width
            active: overlayView.overlay.slowStart
            visible: active
            sourceComponent: Column {
                objectName: "bootstrapRecoveryPanel"
                width: parent.width
                topPadding: 20
                spacing: 8

                TarloButton {
                    objectName: "retryPlaybackButton"
                    width: parent.width
                    visible: overlayView.overlay.showsRetry
                    text: "Retry Playback"
                    onClicked: overlayView.overlay.retry()
                }
                TarloButton {
                    kind: "text"
                    objectName: "copyDetailsButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    visible: overlayView.overlay.showsRetry
                    text: "Copy Details"
                    onClicked: overlayView.overlay.copyDetails()
                }
                Label {
                    textFormat: Text.PlainText
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    visible: overlayView.overlay.showsRetry && overlayView.overlay.detailsCopied
                    text: "Startup details copied"
                    color: Theme.colors.onSurfaceVariant
                }
                TarloBusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: overlayView.overlay.busy
                    running: visible
                }
                TarloButton {
                    objectName: "resetLibraryCacheButton"
                    width: parent.width
                    kind: "outlined"
                    visible: overlayView.overlay.showsServerActions
                    text: "Reset Library Cache and Retry"
                    onClicked: confirmations.item.reset.open()
                }
                TarloButton {
                    kind: "text"
                    objectName: "signOutKeepButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    visible: overlayView.overlay.showsServerActions
                    text: "Sign Out (Keep Local Data)"
                    onClicked: overlayView.overlay.signOut(false)
                }
                TarloButton {
                    kind: "text"
                    objectName: "signOutClearButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    visible: overlayView.overlay.showsServerActions
                    text: "Sign Out and Clear Local Data"
                    onClicked: confirmations.item.clear.open()
                }
                TarloButton {
                    objectName: "continueToSignInButton"
                    width: parent.width
                    visible: overlayView.overlay.showsContinue
                    text: "Continue to Sign In"
                    onClicked: overlayView.overlay.continueToSignIn()
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "bootstrapErrorText"
                    width: parent.width
                    topPadding: 4
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    visible: overlayView.overlay.errorText !== ""
                    text: overlayView.overlay.errorText
                    color: Theme.colors.error
                    font: Theme.text.bodySmall
                }
            }
        }
    }
    }

    // The panel's confirmations, made with the panel: the first frame does
    // not build two dialogs it does not show.
    Loader {
        id: confirmations
        anchors.fill: parent
        active: overlayView.overlay.slowStart
        sourceComponent: Item {
            property alias reset: resetDialog
            property alias clear: clearDialog
            ConfirmDialog {
                id: resetDialog
                objectName: "resetLibraryCacheDialog"
                title: "Reset Library Cache?"
                message: "This permanently deletes your streaming cache, cover art cache, and local library metadata. Downloaded music and your sign-in will be kept."
                confirmText: "Reset Cache"
                destructive: true
                onConfirmed: overlayView.overlay.resetLibraryCache()
            }
            ConfirmDialog {
                id: clearDialog
                objectName: "clearLocalDataDialog"
                title: "Sign Out and Clear Local Data?"
                message: "This permanently deletes your sign-in, downloaded music, caches, library metadata, and history from this device, including playlists and radio stations saved on this device."
                confirmText: "Clear Local Data"
                destructive: true
                onConfirmed: overlayView.overlay.signOut(true)
            }
        }
    }
}
