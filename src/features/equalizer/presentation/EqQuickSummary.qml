import QtQuick
import Tarlo 1.0

// The equalizer's one-line summary: "…" while it loads, else the preset
// title and how far it is applied. `model` is an EqQuickControlsModel.
Text {
    property var model: null
    objectName: "eq-quick-summary"
    text: model !== null ? model.summary : "\u2026"
    textFormat: Text.PlainText
    elide: Text.ElideRight
    maximumLineCount: 1
    font.pixelSize: 12
    color: Theme.colors.onSurfaceVariant
}
