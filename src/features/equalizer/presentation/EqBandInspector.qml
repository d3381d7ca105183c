import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The band inspector: the band strip, the selected band's value tiles, its
// type, switch and bandwidth, adding and deleting bands, the preamp tile and
// the way into Advanced. Everything it shows comes from `model.inspector`;
// every change goes back through the page's model.
Flickable {
    id: inspector
    objectName: "eq-band-controls"
    property EqualizerScreenModel model: null
    // The inspector sits in a side column.
    property bool wide: false
    property bool showPreamp: false
    readonly property eqInspectorView state: model ? model.inspector : noModel
    // What shows before there is a model: no band.
    property eqInspectorView noModel
    readonly property real scale: Theme.textScale
    readonly property var typeNames: ["peaking", "lowShelf", "highShelf", "lowPass", "highPass", "notch"]
    clip: true
    contentWidth: width
    contentHeight: content.implicitHeight + 12
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: TarloScrollBar {}

    Column {
        id: content
        width: inspector.width
        spacing: 0

        // The band strip: wrapped in a tall side column, else one scrolling row.
        Flow {
            id: wrapFlow
            objectName: visible ? "eq-band-strip-wrap" : ""
            width: parent.width
            spacing: 6
            visible: stripWraps
            readonly property bool stripWraps: inspector.model !== null && inspector.model.bands.length > 0
                                               && inspector.model.bandStripWraps(inspector.wide, inspector.model.bands.length,
                                                                                 inspector.height)
            Repeater {
                model: wrapFlow.stripWraps ? inspector.model.bands : []
                delegate: bandChip
            }
        }
        Flickable {
            id: strip
            objectName: visible ? "eq-band-strip" : ""
            width: parent.width
            height: visible ? stripRow.height + 6 : 0
            visible: inspector.model !== null && inspector.model.bands.length > 0
                     && !inspector.model.bandStripWraps(inspector.wide, inspector.model.bands.length, inspector.height)
            contentWidth: stripRow.width
            contentHeight: stripRow.height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            Accessible.name: "Bands"
            ScrollBar.horizontal: TarloScrollBar { policy: ScrollBar.AsNeeded }
            Row {
                id: stripRow
                spacing: 6
                Repeater {
                    id: stripChips
                    model: strip.visible ? inspector.model.bands : []
                    delegate: bandChip
                }
            }
            // A wheel over the strip scrolls it sideways.
            WheelHandler {
                acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                onWheel: function(event) {
                    const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                    strip.contentX = Math.max(0, Math.min(strip.contentWidth - strip.width, strip.contentX - delta))
                }
            }
            readonly property int selected: inspector.model ? inspector.model.selectedBand : -1
            NumberAnimation { id: revealAnimation; target: strip; property: "contentX"; duration: Theme.reduceMotion ? 0 : 180 }
            // The selected chip comes into view, centred.
            function reveal() {
                Qt.callLater(function() { // qmllint disable type
                    const chip = stripChips.itemAt(strip.selected)
                    if (!strip.visible || !chip || strip.contentWidth <= strip.width)
                        return
                    revealAnimation.to = Math.max(0, Math.min(strip.contentWidth - strip.width,
                                                              chip.x + chip.width / 2 - strip.width / 2))
                    revealAnimation.restart()
                })
            }
            onSelectedChanged: reveal()
            Connections { target: stripChips; function onCountChanged() { strip.reveal() } }
            Component.onCompleted: reveal()
        }
        // The band switch: the label and the switch as one control.
        Component {
            id: bandSwitch
            Row {
                spacing: 8
                Accessible.role: Accessible.CheckBox
                Accessible.name: "Band Enabled"
                Label {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Band Enabled"
                    textFormat: Text.PlainText
                    maximumLineCount: 2
                    color: Theme.colors.onSurface
                }
                TarloSwitch {
                    objectName: "eq-band-enabled"
                    Accessible.name: "Band Enabled"
                    value: inspector.state.bandEnabled === true
                    changeHandler: function(on) { inspector.model.setBandEnabled(on) }
                }
            }
        }
        Component {
            id: bandChip
            TarloFilterChip {
                id: chip
                required property eqBandChip modelData
                objectName: "eq-band-chip-" + modelData.index
                checkable: true
                checked: inspector.model.selectedBand === modelData.index
                topPadding: 4
                bottomPadding: 4
                leftPadding: 10
                rightPadding: 10
                Accessible.name: modelData.accessibleLabel
                text: modelData.label
                // The band number in bold, then its frequency; the figures in cells.
                contentItem: Row {
                    readonly property color ink: chip.checked ? Theme.colors.onControlFill : Theme.colors.onSurface
                    opacity: chip.modelData.enabled ? 1 : 0.6
                    Accessible.ignored: true
                    TabularText {
                        objectName: "eq-band-chip-number"
                        text: String(chip.modelData.index + 1)
                        font: Qt.font({ family: chip.font.family, pixelSize: chip.font.pixelSize, weight: Font.Bold,
                                        strikeout: !chip.modelData.enabled })
                        color: parent.ink
                        Accessible.ignored: true
                    }
                    TabularText {
                        text: " · " + chip.modelData.frequencyLabel
                        font: Qt.font({ family: chip.font.family, pixelSize: chip.font.pixelSize,
                                        strikeout: !chip.modelData.enabled })
                        color: parent.ink
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: parent.checked ? Theme.colors.controlFill : "transparent" // qmllint disable type
                    border.width: 1
                    border.color: Qt.alpha(Theme.colors.outline, modelData.enabled ? 1 : 0.5)
                }
                onClicked: inspector.model.selectBand(modelData.index)
            }
        }

        Item { width: 1; height: 8 }

        Label {
            objectName: "eq-no-band"
            visible: !inspector.state.hasBand
            width: parent.width
            topPadding: 12
            bottomPadding: 12
            text: inspector.state.noBandText || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.colors.onSurfaceVariant
        }

        // The selected band's frequency, gain and Q.
        Grid {
            id: tiles
            visible: inspector.state.hasBand === true
            width: parent.width
            readonly property bool inRow: inspector.model !== null && inspector.model.tilesInRow(width, inspector.scale)
            columns: inRow ? 3 : 1
            spacing: 8
            Repeater {
                model: inspector.state.hasBand ? inspector.state.tiles : []
                EqParameterTileButton {
                    required property eqParameterTile modelData
                    required property int index
                    tile: modelData
                    screenModel: inspector.model
                    width: tiles.inRow ? (tiles.width - 16) * (index === 0 ? 0.4 : 0.3) : tiles.width
                }
            }
        }

        // The bandwidth, in Advanced.
        RowLayout {
            visible: inspector.state.hasBand === true && inspector.state.advanced === true
            width: parent.width
            spacing: 8
            Item { width: 1; height: 4 }
            Label { text: "Wider"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
            TarloSlider {
                id: qSlider
                objectName: "eq-graph-q"
                Layout.fillWidth: true
                from: 0
                to: 1
                currentValue: inspector.state.qPosition
                valueLabel: inspector.state.qLabel || ""
                semanticFormatter: function(v) { return inspector.state.qAccessibleValue || "" }
                onChangeStarted: inspector.model.qBegin()
                onChangeRequested: function(v) { inspector.model.qChange(v) }
                onChangeEnded: inspector.model.qEnd()
                cancellable: true
                onChangeCancelled: inspector.model.qCancel()
            }
            Label { text: "Narrower"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
        }

        Item { width: 1; height: 4; visible: inspector.state.hasBand === true }

        // Advanced: the filter type and the band switch.
        RowLayout {
            visible: inspector.state.hasBand === true && inspector.state.advanced === true
            width: parent.width
            spacing: 12
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 4
                Label {
                    objectName: "eq-filter-type-label"
                    text: "Filter Type"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: typeMenu.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                }
                TarloComboBox {
                    id: typeMenu
                    objectName: "eq-filter-type"
                    Layout.fillWidth: true
                    Accessible.name: "Filter Type"
                    model: inspector.state.types
                    textRole: "label"
                    valueRole: "type"
                    currentIndex: inspector.state.typeIndex
                    delegate: TarloItemDelegate {
                        required property eqFilterTypeOption modelData
                        required property int index
                        objectName: "eq-type-" + inspector.state.band + "-EqFilterType." + inspector.typeNames[modelData.type]
                        width: typeMenu.width
                        text: modelData.label
                        highlighted: typeMenu.highlightedIndex === index
                    }
                    onActivated: function(index) {
                        if (index >= 0)
                            inspector.model.setBandType(inspector.state.types[index].type)
                    }
                }
            }
            Loader {
                active: inspector.state.advanced === true
                sourceComponent: bandSwitch
            }
        }
        Flow {
            visible: inspector.state.hasBand === true && inspector.state.advanced !== true
            width: parent.width
            spacing: 12
            Loader {
                active: inspector.state.advanced !== true
                sourceComponent: bandSwitch
            }
            TarloButton {
                kind: "text"
                objectName: "eq-edit-advanced"
                visible: inspector.state.advanced !== true
                flat: true
                text: "Edit in Advanced"
                iconName: "tune"
                Accessible.name: "Edit in Advanced"
                onClicked: inspector.model.editInAdvanced()
            }
        }

        // Advanced: add and delete.
        Flow {
            visible: inspector.state.advanced === true
            width: parent.width
            spacing: 8
            topPadding: 8
            TarloButton {
                kind: "outlined"
                objectName: "eq-add-band"
                text: "Add Band"
                iconName: "add"
                Accessible.name: "Add Band"
                enabled: inspector.state.addEnabled === true
                onClicked: inspector.model.addBand()
            }
            TarloButton {
                kind: "text"
                objectName: "eq-delete-band"
                visible: inspector.state.deleteShown === true
                flat: true
                text: "Delete Band"
                iconName: "delete"
                Accessible.name: "Delete Band"
                onClicked: inspector.model.deleteBand()
            }
        }

        Item { width: 1; height: 12; visible: inspector.showPreamp }
        EqParameterTileButton {
            // The toolbar's preamp control carries the key while it is shown.
            objectName: inspector.showPreamp ? "eq-input-preamp" : ""
            visible: inspector.showPreamp
            width: parent.width
            tile: inspector.state.preampTile
            screenModel: inspector.model
        }

        Label {
            width: parent.width
            topPadding: 12
            text: inspector.state.note || ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Theme.textScale
            color: Theme.colors.onSurfaceVariant
        }
    }
}
