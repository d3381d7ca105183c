import QtQuick
import Tarlo 1.0

// The speed and pitch quick panel, anchored at the button that opened it:
// the summary under the title, the adjustment panel, and the reset footer.
// `model` is the button's PlaybackSpeedQuickButtonModel.
QuickPanel {
    id: quick
    property var model: null
    panelKey: "playbackAdjustmentQuickPanel"
    title: "Speed & Pitch"
    preferredWidth: 440
    maxHeight: 680
    subtitle: Component {
        Text {
            objectName: "playbackAdjustmentSummary"
            text: quick.model !== null ? quick.model.summary : "\u2026"
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            font: Theme.text.bodySmall
            color: Theme.colors.onSurfaceVariant
        }
    }
    body: Component {
        PlaybackAdjustmentPanel {
            id: adjustments
            width: parent ? parent.width : 440
            showReset: false
            panel: AppState ? PlayerScreens.createPlaybackAdjustmentPanel(this) : null
            presetPicker: AppState && adjustments.panel ? PlayerScreens.createPlaybackPresetPicker(adjustments.panel) : null
            // A failed delete reaches the notices of the screen that opened the panel.
            onNoticeRequested: message => quick.AppNoticeScope.show(message, "error")
        }
    }
    footer: Component {
        Item {
            implicitHeight: reset.implicitHeight
            TarloButton {
                id: reset
                objectName: "playbackAdjustmentQuickReset"
                kind: "text"
                text: "Reset Speed & Pitch"
                iconName: "restart_alt"
                enabled: quick.model !== null && quick.model.resetEnabled
                onClicked: quick.model.reset()
            }
        }
    }
}
