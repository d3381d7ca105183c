import QtQuick
import Tarlo 1.0

// The header logo inside a thin ring that shows the library sync: its
// progress or a spin while it runs, a full ring in the error colour after a
// failed sync, nothing otherwise. A pull tilts and lowers it. While home is
// not active (hidden, minimised) the ring stops turning.
Item {
    id: logo
    property var model: null
    property real size: 48
    // How far the list is pulled, 0..1 (the desktop passes none).
    property real pullProgress: 0
    property bool active: true
    readonly property bool shown: model !== null && model.syncLogoVisible
    readonly property bool failed: model !== null && model.syncLogoFailed
    readonly property int ring: model ? model.syncLogoRing : SyncLogo.HomeSyncRing.full
    readonly property color accentColour: Theme.colors.readableAccent !== undefined ? Theme.colors.readableAccent
                                                                                    : Theme.colors.accent
    readonly property color ringColour: failed ? Qt.alpha(Theme.colors.error, 0.65) : accentColour
    readonly property color trackColour: failed ? Qt.alpha(Theme.colors.error, 0.18) : Qt.alpha(accentColour, 0.14)
    readonly property homeSyncLogoPull pull: model ? model.syncLogoPull(size, pullProgress) : noPull
    // Without a model: no tilt and no drop.
    property homeSyncLogoPull noPull
    readonly property real stroke: model ? model.syncLogoStroke(size) : 2.2
    readonly property bool spinning: shown && ring === SyncLogo.HomeSyncRing.indeterminate
    // The spin is running now.
    readonly property bool turning: spin.running
    width: size
    height: size

    // While a sync runs the label changes with its progress: as a progress
    // bar each new name is sent to screen readers (Qt 6.4 has no live
    // regions). Without a label the logo carries no semantics.
    Accessible.role: !model || model.syncLogoLabel.length === 0 ? Accessible.NoRole
                   : model.syncLogoLive ? Accessible.ProgressBar : Accessible.Indicator
    Accessible.name: model ? model.syncLogoLabel : ""

    Item {
        id: body
        width: logo.size
        height: logo.size
        y: logo.pull.offsetY
        rotation: logo.pull.rotation

        Item {
            id: ringBox
            anchors.fill: parent
            opacity: logo.shown ? 1 : 0
            scale: logo.shown ? 1 : 0.94
            visible: opacity > 0
            Behavior on opacity {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 190; easing.type: Easing.OutCubic }
            }
            Behavior on scale {
                enabled: !Theme.reduceMotion
                NumberAnimation { duration: 190; easing.type: Easing.OutCubic }
            }

            ProgressRing {
                objectName: "home-sync-track"
                anchors.fill: parent
                anchors.margins: logo.stroke / 2
                strokeWidth: logo.stroke
                color: logo.trackColour
                progress: 1
            }
            ProgressRing {
                id: ringItem
                objectName: "home-sync-ring"
                anchors.fill: parent
                anchors.margins: logo.stroke / 2
                strokeWidth: logo.stroke
                color: logo.ringColour
                indeterminate: logo.spinning
                progress: logo.ring === SyncLogo.HomeSyncRing.determinate ? logo.model.syncLogoFraction : 1
                Behavior on progress {
                    id: progressMotion
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
                }
                // A determinate ring that appears grows from 0, not back from the full ring.
                function growFromZero() {
                    if (logo.ring !== SyncLogo.HomeSyncRing.determinate || !logo.shown)
                        return
                    progressMotion.enabled = false
                    progress = 0
                    progressMotion.enabled = Qt.binding(function() { return !Theme.reduceMotion })
                    progress = Qt.binding(function() {
                        return logo.ring === SyncLogo.HomeSyncRing.determinate ? logo.model.syncLogoFraction : 1
                    })
                }
                Connections {
                    target: logo
                    function onRingChanged() { ringItem.growFromZero() }
                    function onShownChanged() { ringItem.growFromZero() }
                }
                RotationAnimator on rotation {
                    id: spin
                    objectName: "home-sync-spin"
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    // Only while someone can see it.
                    running: logo.spinning && logo.active && ringBox.visible
                }
                onIndeterminateChanged: if (!indeterminate) rotation = 0
            }
        }

        TarloIcon {
            objectName: "home-sync-logo"
            anchors.centerIn: parent
            // Inside the ring, which stays visible around it.
            size: logo.size - 2 * (logo.stroke + 2)
            accent: true
        }
    }
}
