import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The equalizer quick panel, anchored at its button: the summary under the
// title, the switch at the header's end, the quick controls in their panel
// layout and "Open Equalizer". `model` is an EqQuickControlsModel.
QuickPanel {
    id: quick
    property var model: null
    panelKey: "equalizerQuickPanel"
    title: "Equalizer"
    preferredWidth: 380
    subtitle: Component { EqQuickSummary { model: quick.model; font: Theme.text.bodySmall } }
    headerTrailing: Component { EqEnableSwitch { model: quick.model } }
    body: Component {
        EqQuickControls {
            width: parent ? parent.width : 380
            layout: "panel"
            model: quick.model
        }
    }
    footer: Component {
        Item {
            implicitHeight: open.implicitHeight
            TarloButton {
                id: open
                objectName: "eq-quick-open-page"
                anchors.right: parent.right
                kind: "filled"
                text: "Open Equalizer"
                iconName: "tune"
                onClicked: {
                    quick.close()
                    if (quick.model !== null)
                        quick.model.openEqualizer()
                }
            }
        }
    }
}
