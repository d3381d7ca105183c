import QtQuick
import Tarlo 1.0

// The header logo inside a thin ring that shows the library sync: its
// progress or a spin while it runs, a full ring in the error colour after a
// failed sync, nothing otherwise.
Item {
    id: logo
    property var model: null
    property real size: 48
    readonly property bool shown: model !== null && model.syncLogoVisible
    readonly property bool failed: model !== null && model.syncLogoFailed
    readonly property string ring: model ? model.syncLogoRing : "full"
    readonly property color ringColour: failed ? Theme.colors.error : Theme.colors.readableAccent !== undefined
                                                 ? Theme.colors.readableAccent : Theme.colors.accent
    width: size
    height: size

    Accessible.role: model && model.syncLogoLabel.length > 0 ? Accessible.Indicator : Accessible.NoRole
    Accessible.name: model ? model.syncLogoLabel : ""

    ProgressRing {
        id: ringItem
        objectName: "home-sync-ring"
        readonly property real stroke: logo.model ? logo.model.syncLogoStroke(logo.size) : 2.2
        anchors.fill: parent
        anchors.margins: stroke / 2
        strokeWidth: stroke
        color: Qt.rgba(logo.ringColour.r, logo.ringColour.g, logo.ringColour.b, logo.failed ? 0.65 : 1)
        indeterminate: logo.shown && logo.ring === "indeterminate"
        progress: logo.ring === "determinate" ? logo.model.syncLogoFraction : 1
        Behavior on progress {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: 160; easing.type: Easing.OutCubic }
        }
        opacity: logo.shown ? 1 : 0
        scale: logo.shown ? 1 : 0.94
        // A hidden ring stops spinning.
        visible: opacity > 0
        Behavior on opacity {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: 190; easing.type: Easing.OutCubic }
        }
        Behavior on scale {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: 190; easing.type: Easing.OutCubic }
        }
    }

    TarloIcon {
        objectName: "home-sync-logo"
        anchors.centerIn: parent
        // Inside the ring, which stays visible around it.
        size: logo.size - 2 * (ringItem.stroke + 2)
        accent: true
    }
}
