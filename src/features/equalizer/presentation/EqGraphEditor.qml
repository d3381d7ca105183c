import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The editing graph's card: the toolbar (preamp, "Fit Response", "Output
// Response") over the plot, the output readout under it, and one
// accessibility node per band above the plot. The plot decides; this lays out.
Rectangle {
    id: editor
    objectName: "eq-graph-editor"
    property QtObject host: null
    property bool compact: false
    readonly property EqGraphItem plot: plot
    readonly property bool focused: plot.activeFocus
    readonly property bool toolbarShown: !plot.compact && plot.toolbarShown(height)
    readonly property bool toolbarWide: plot.toolbarWide(width, Math.max(1, Theme.textScale))
    readonly property bool readoutShown: plot.outputShown && plot.readoutShown(height)

    color: Theme.colors.surfaceContainerLow
    radius: Theme.data ? Theme.data.lgRadius : 16
    border.width: focused && plot.interactive ? 2 : 1
    readonly property color focusedBorderColor: Theme.colors.primary
    border.color: focused && plot.interactive ? focusedBorderColor : Qt.alpha(Theme.colors.outlineVariant, 0.6)
    // The border and the padding ease over 120 ms as focus, toolbar and readout come and go.
    Behavior on border.width { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
    Behavior on border.color { ColorAnimation { duration: Theme.reduceMotion ? 0 : 120 } }

    ColumnLayout {
        objectName: "eq-graph-editor-content"
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.topMargin: editor.toolbarShown ? 4 : 8
        anchors.bottomMargin: editor.readoutShown ? 4 : 6
        Behavior on anchors.topMargin { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
        Behavior on anchors.bottomMargin { NumberAnimation { duration: Theme.reduceMotion ? 0 : 120 } }
        spacing: 0

        RowLayout {
            objectName: "eq-graph-toolbar"
            visible: editor.toolbarShown
            Layout.fillWidth: true
            spacing: 4

            RowLayout {
                Layout.fillWidth: true
                spacing: 4
                TarloButton {
                    id: preampButton
                    kind: "text"
                    objectName: editor.toolbarShown ? "eq-input-preamp" : ""
                    flat: true
                    enabled: plot.interactive
                    Layout.fillWidth: !editor.toolbarWide
                    // A pencil beside the value in the wide toolbar, up and down
                    // arrows in the narrow one, where a drag moves it.
                    contentItem: Label {
                        leftPadding: 18 + 6
                        text: plot.preampText
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        color: Theme.colors.primary
                        ShellIcon {
                            objectName: "eq-input-preamp-icon"
                            anchors.verticalCenter: parent.verticalCenter
                            name: editor.toolbarWide ? "edit" : "swap_vert"
                            size: 18
                            color: Theme.colors.primary
                        }
                    }
                    text: plot.preampText
                    ToolTip.visible: !editor.toolbarWide && hovered
                    ToolTip.text: "Drag up or down to adjust preamp, or tap to enter a value"
                    // The narrow form's area below takes the taps there.
                    onClicked: if (editor.toolbarWide) plot.preampTap()

                    // The narrow form: a tap enters a value, a vertical drag moves the preamp.
                    Item {
                        objectName: editor.toolbarWide ? "" : "eq-graph-preamp"
                        anchors.fill: parent
                        visible: !editor.toolbarWide
                        Accessible.role: Accessible.Slider
                        Accessible.name: "Preamp"
                        Accessible.description: "Drag up or down to adjust preamp, or tap to enter a value"
                        property string value: { plot.preampDb; return plot.preampNodeValue(0) }
                        property string increasedValue: { plot.preampDb; return plot.preampNodeValue(0.5) }
                        property string decreasedValue: { plot.preampDb; return plot.preampNodeValue(-0.5) }
                        Accessible.onIncreaseAction: plot.nudgePreamp(0.5)
                        Accessible.onDecreaseAction: plot.nudgePreamp(-0.5)
                        Accessible.onPressAction: plot.preampTap()
                        TapHandler {
                            enabled: plot.interactive && !editor.toolbarWide
                            onTapped: plot.preampTap()
                        }
                        DragHandler {
                            id: preampDrag
                            enabled: plot.interactive && !editor.toolbarWide
                            target: null
                            xAxis.enabled: false
                            property real last: 0
                            onActiveChanged: {
                                if (active) {
                                    last = 0
                                    plot.preampDragStart()
                                } else {
                                    plot.preampDragEnd()
                                }
                            }
                            onTranslationChanged: {
                                if (active) {
                                    plot.preampDragUpdate(translation.y - last)
                                    last = translation.y
                                }
                            }
                            onCanceled: plot.preampDragCancel()
                        }
                    }
                }
                TarloSlider {
                    id: preampSlider
                    objectName: editor.toolbarWide ? "eq-graph-preamp" : ""
                    visible: editor.toolbarWide
                    Layout.preferredWidth: 150
                    from: -60
                    to: 24
                    enabled: plot.interactive
                    currentValue: plot.preampDb
                    semanticFormatter: function(v) { return plot.preampSliderValue(v) }
                    onChangeStarted: plot.preampSlideStart()
                    onChangeRequested: function(v) { plot.preampSlideChange(v) }
                    onChangeEnded: plot.preampSlideEnd()
                }
                Item { Layout.fillWidth: true }
            }

            TarloButton {
                kind: "text"
                objectName: "eq-fit-response"
                flat: true
                enabled: plot.fitEnabled
                checkable: false
                highlighted: plot.rangeWidened
                text: "Fit Response"
                iconName: plot.rangeWidened ? "fit_screen" : "crop_free"
                display: editor.toolbarWide ? AbstractButton.TextBesideIcon : AbstractButton.IconOnly
                Accessible.name: "Fit Response"
                ToolTip.visible: !editor.toolbarWide && hovered
                ToolTip.text: "Fit Response"
                onClicked: plot.fit()
            }
            TarloFilterChip {
                objectName: "eq-output-response"
                flat: !editor.toolbarWide
                checkable: true
                checked: plot.outputShown
                text: editor.toolbarWide ? "Output Response" : IconSet.glyph("show_chart")
                font.family: editor.toolbarWide ? (Theme.data ? Theme.data.fontFamily : "Inter") : IconSet.family
                Accessible.name: "Output Response"
                ToolTip.visible: !editor.toolbarWide && hovered
                ToolTip.text: "Output Response"
                onClicked: plot.toggleOutput()
            }
        }

        Item {
            id: graphArea
            Layout.fillWidth: true
            Layout.fillHeight: true
            EqGraphItem {
                id: plot
                objectName: "eq-graph-plot"
                anchors.fill: parent
                host: editor.host
                compact: editor.compact
                textScale: Theme.textScale
                primaryColor: Theme.colors.primary
                onPrimaryColor: Theme.colors.onPrimary
                errorColor: Theme.colors.error
                onSurfaceColor: Theme.colors.onSurface
                onSurfaceVariantColor: Theme.colors.onSurfaceVariant
                outlineColor: Theme.colors.outline
                outlineVariantColor: Theme.colors.outlineVariant
                surfaceColor: Theme.colors.surface
                surfaceContainerHighColor: Theme.colors.surfaceContainerHigh
                surfaceContainerHighestColor: Theme.colors.surfaceContainerHighest
                inverseSurfaceColor: Theme.colors.inverseSurface
                onInverseSurfaceColor: Theme.colors.onInverseSurface
            }
            // One node per band for assistive technology; pointers pass through.
            Repeater {
                model: plot.bandNodes
                Item {
                    required property eqGraphBandNode modelData
                    objectName: "eq-band-node-" + modelData.band
                    x: modelData.x
                    y: modelData.y
                    width: 48
                    height: 48
                    enabled: plot.interactive
                    readonly property string value: modelData.value
                    readonly property string increasedValue: modelData.increasedValue
                    readonly property string decreasedValue: modelData.decreasedValue
                    Accessible.role: Accessible.Slider
                    Accessible.name: modelData.label
                    Accessible.description: modelData.value
                    Accessible.selected: modelData.selected
                    Accessible.onPressAction: plot.selectBandNode(modelData.band)
                    Accessible.onIncreaseAction: if (modelData.hasGain) plot.nudgeBandNode(modelData.band, 0.1)
                    Accessible.onDecreaseAction: if (modelData.hasGain) plot.nudgeBandNode(modelData.band, -0.1)
                }
            }
        }

        Label {
            objectName: "eq-output-readout"
            visible: editor.readoutShown
            Layout.fillWidth: true
            leftPadding: 6
            rightPadding: 6
            topPadding: 2
            text: plot.readoutText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            font.pixelSize: 11 * Theme.textScale
            color: Theme.colors.onSurfaceVariant
        }
    }
}
