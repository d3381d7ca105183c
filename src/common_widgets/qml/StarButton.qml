import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The like button: a heart that pops when the like changes. Without an
// action (`actionEnabled` false) it is disabled and plays nothing.
TarloTooltip {
    id: star
    property bool starred: false
    property bool actionEnabled: false
    property string tooltip: ""
    property string label: ""
    property string activeLabel: ""
    property bool iconOnly: true
    // The heart's size and inks; a header over a photo draws it in white.
    property real iconSize: 20
    property color likedColor: Theme.colors.primary
    property color unlikedColor: Theme.colors.onSurfaceVariant
    property real unlikedOpacity: 1
    signal activated()
    readonly property bool animates: !Theme.reduceMotion
    readonly property string icon: starred ? "favorite" : "favorite_border"
    readonly property bool popping: pop.running

    message: iconOnly ? tooltip : ""
    onStarredChanged: if (animates) pop.restart()
    onAnimatesChanged: if (!animates) { pop.stop(); heart.scale = 1 }

    function press() {
        if (!actionEnabled)
            return
        Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, starred ? HapticKinds.Haptic.tick : HapticKinds.Haptic.confirm)
        activated()
    }

    TarloButton {
        id: button
        kind: "tonal"
        objectName: "starButton"
        enabled: star.actionEnabled
        flat: star.iconOnly
        padding: star.iconOnly ? 4 : 0
        leftPadding: star.iconOnly ? 4 : 12
        rightPadding: star.iconOnly ? 4 : 12
        topPadding: star.iconOnly ? 4 : 8
        bottomPadding: star.iconOnly ? 4 : 8
        Accessible.name: star.iconOnly ? star.tooltip : labelText.text
        contentItem: Row {
            spacing: 8
            Item {
                width: star.iconSize + 2; height: star.iconSize + 2
                ShellIcon {
                    id: heart
                    objectName: star.animates ? "starButtonFeedbackScale" : "starButtonIcon"
                    anchors.centerIn: parent
                    name: star.icon
                    size: star.iconSize
                    color: star.starred ? star.likedColor : star.unlikedColor
                    opacity: (button.enabled ? 1 : 0.38) * (star.starred ? 1 : star.unlikedOpacity)
                    scale: 1
                }
            }
            Text {
                id: labelText
                visible: !star.iconOnly
                anchors.verticalCenter: parent.verticalCenter
                text: star.starred && star.activeLabel.length > 0 ? star.activeLabel : star.label
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                opacity: button.enabled ? 1 : 0.38
            }
        }
        background: Rectangle {
            radius: height / 2
            color: "transparent"
            border.width: star.iconOnly ? 0 : 1
            border.color: Theme.colors.outline !== undefined ? Theme.colors.outline : Theme.colors.onSurfaceVariant
        }
        onClicked: star.press()
    }

    // 1.0 -> 1.4 easing out over 40 % of 350 ms, then back elastically.
    SequentialAnimation {
        id: pop
        NumberAnimation { target: heart; property: "scale"; from: 1.0; to: 1.4; duration: 140; easing.type: Easing.OutQuad }
        NumberAnimation { target: heart; property: "scale"; from: 1.4; to: 1.0; duration: 210; easing.type: Easing.OutElastic }
    }
}
