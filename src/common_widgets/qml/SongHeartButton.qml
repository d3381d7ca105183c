import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// Likes or unlikes one song. The heart shows the stored like, never the
// press: it changes once the like cell reports the change. A remote song's
// heart stays in place, outlined and muted, and explains itself when pressed.
// The button is keyPrefix + "-heart-" + songId.
TarloTooltip {
    id: heart
    property SongStatusSource source: null
    property string songId: ""
    property string keyPrefix: ""
    property bool outlined: false
    property bool forceRemote: false
    readonly property alias heartState: likeState
    readonly property bool liked: likeState.liked
    readonly property bool remote: likeState.remote
    readonly property color iconColour: likeState.remote ? Qt.alpha(Theme.colors.onSurface, 0.38)
                                        : likeState.filled ? Theme.colors.primary : Theme.colors.onSurfaceVariant

    // Keyboard focus on the button, as a Tab would give it.
    function takeFocus() { button.forceActiveFocus(Qt.TabFocusReason) }

    SongHeartState {
        id: likeState
        source: heart.source
        songId: heart.songId
        keyPrefix: heart.keyPrefix
        forceRemote: heart.forceRemote
    }

    message: likeState.tooltip
    implicitWidth: 48
    implicitHeight: 48

    RemoteLikeSemantics {
        objectName: likeState.key + "Semantics"
        active: likeState.remote
        width: 48
        height: 48
        TarloButton {
            id: button
            kind: "tonal"
            objectName: likeState.key
            width: 48
            height: 48
            padding: 0
            flat: !heart.outlined
            // Still pressed by the pointer when remote, so that it can say why;
            // the wrapper speaks for it to assistive tools then.
            Accessible.name: likeState.tooltip
            Accessible.role: Accessible.Button
            Accessible.focusable: !likeState.remote
            contentItem: ShellIcon {
                objectName: button.objectName + "Icon"
                name: likeState.filled ? "favorite" : "favorite_border"
                size: 22
                color: heart.iconColour
            }
            background: Rectangle {
                radius: width / 2
                color: "transparent"
                border.width: heart.outlined ? 1 : 0
                border.color: likeState.remote ? heart.iconColour : Theme.colors.outline
                Rectangle {
                    anchors.fill: parent
                    radius: parent.radius
                    color: Theme.colors.onSurface
                    opacity: button.down ? 0.12 : button.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
                }
            }
            onClicked: {
                if (!likeState.remote)
                    Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, likeState.liked ? HapticKinds.Haptic.tick : HapticKinds.Haptic.confirm)
                likeState.press(button)
            }
        }
    }
}
