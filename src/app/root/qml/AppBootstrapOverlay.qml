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

    Column {
        id: content
        objectName: "bootstrapSplash"
        width: Math.min(parent.width - 48, 420)
        anchors.horizontalCenter: parent.horizontalCenter
        y: (parent.height - height) / 2 - 0.35 * overlayView.exitProgress * overlayView.height
        scale: 1 - 0.15 * overlayView.exitProgress
        opacity: 1 - overlayView.exitProgress
        spacing: 12

        Item {
            width: 96; height: 96
            anchors.horizontalCenter: parent.horizontalCenter
            BusyIndicator {
                anchors.fill: parent
                running: overlayView.visible && !overlayView.overlay.finishing
                visible: !overlayView.overlay.finishing
            }
            Canvas {
                id: ring
                anchors.fill: parent
                visible: overlayView.overlay.finishing
                property real fill: overlayView.ringFill
                onFillChanged: requestPaint()
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.lineWidth = 4
                    ctx.strokeStyle = Theme.colors.primary
                    ctx.beginPath()
                    ctx.arc(width / 2, height / 2, width / 2 - 4, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fill)
                    ctx.stroke()
                }
            }
        }
        Label {
            textFormat: Text.PlainText
            objectName: "bootstrapTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: overlayView.overlay.title
            color: Theme.colors.onSurface
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Label {
            textFormat: Text.PlainText
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: overlayView.overlay.subtitle
            color: Theme.colors.onSurfaceVariant
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: overlayView.overlay.slowStart && overlayView.overlay.busy
            running: visible
        }
        TarloButton {
            objectName: "retryPlaybackButton"
            width: parent.width
            visible: overlayView.overlay.showsRetry
            text: "Retry Playback"
            onClicked: overlayView.overlay.retry()
        }
        TarloButton {
            objectName: "continueToSignInButton"
            width: parent.width
            visible: overlayView.overlay.showsContinue
            text: "Continue to Sign In"
            onClicked: overlayView.overlay.continueToSignIn()
        }
        TarloButton {
            objectName: "resetLibraryCacheButton"
            width: parent.width
            tonal: true
            visible: overlayView.overlay.showsServerActions
            text: "Reset Library Cache and Retry"
            onClicked: resetDialog.open()
        }
        TarloButton {
            objectName: "signOutKeepButton"
            width: parent.width
            tonal: true
            visible: overlayView.overlay.showsServerActions
            text: "Sign Out (Keep Local Data)"
            onClicked: overlayView.overlay.signOut(false)
        }
        TarloButton {
            objectName: "signOutClearButton"
            width: parent.width
            tonal: true
            visible: overlayView.overlay.showsServerActions
            text: "Sign Out and Clear Local Data"
            onClicked: clearDialog.open()
        }
        Button {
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
            visible: overlayView.overlay.slowStart && overlayView.overlay.detailsCopied
            text: "Startup details copied"
            color: Theme.colors.onSurfaceVariant
        }
        Label {
            textFormat: Text.PlainText
            objectName: "bootstrapErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            visible: overlayView.overlay.slowStart && overlayView.overlay.errorText !== ""
            text: overlayView.overlay.errorText
            color: Theme.colors.error
        }
    }

    ConfirmDialog {
        id: resetDialog
        title: "Reset Library Cache?"
        message: "This permanently deletes your streaming cache, cover art cache, and local library metadata. Downloaded music and your sign-in will be kept."
        confirmText: "Reset Cache"
        onConfirmed: overlayView.overlay.resetLibraryCache()
    }
    ConfirmDialog {
        id: clearDialog
        title: "Sign Out and Clear Local Data?"
        message: "This permanently deletes your sign-in, downloaded music, caches, library metadata, and history from this device, including playlists and radio stations saved on this device."
        confirmText: "Clear Local Data"
        onConfirmed: overlayView.overlay.signOut(true)
    }
}
