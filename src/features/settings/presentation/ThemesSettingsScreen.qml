import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The themes page: the Looks section, the theme mode and Auto rows, colour
// style, fine-tuning, accent chips and the artwork rows. Values and writes
// come from ThemesSettingsViewModel.
Rectangle {
    id: screen
    objectName: "themesSettingsScreen"
    property bool desktop: width >= 1200
    // The section's PresetPickerModel and AppearanceLooksOptionModel.
    property var looksPicker: null
    property var looks: null
    property var makeColorPanel: null
    property string tuningSummary: ""
    property ThemesSettingsViewModel settings: null
    signal back()
    color: Theme.colors.pageBackground

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            ToolButton {
                objectName: "themesSettingsBack"
                visible: screen.desktop
                text: "\u2190"
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Themes"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        Flickable {
            id: scroller
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 48
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: form
                y: 24
                width: Math.min(1040, scroller.width - 48)
                x: (scroller.width - width) / 2
                spacing: 8

                RowLayout {
                    Label { text: "Looks"; textFormat: Text.PlainText; font.pixelSize: 16; font.weight: Font.DemiBold; color: Theme.colors.onSurface }
                    NewFeatureTag { objectName: "appearanceLooksNew"; visible: screen.looks !== null && screen.looks.isNew }
                }
                Label {
                    objectName: "appearanceLooksDescription"
                    text: screen.looks ? screen.looks.description : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                PresetPicker {
                    objectName: "appearanceLooksPicker"
                    Layout.fillWidth: true
                    picker: screen.looksPicker
                }

                Label { text: "Mode"; textFormat: Text.PlainText; font.pixelSize: 18; font.bold: true; color: Theme.colors.onSurface; Layout.topMargin: 8; Accessible.role: Accessible.Heading }
                Label { text: "Theme Mode"; textFormat: Text.PlainText; color: Theme.colors.primary }
                RowLayout {
                    objectName: "themeModeSelector"
                    Layout.fillWidth: true
                    spacing: 4
                    Repeater {
                        model: [{ value: "light", label: "Light" }, { value: "dark", label: "Dark" },
                                { value: "oled", label: "OLED" }, { value: "system", label: "Auto" }]
                        delegate: Button {
                            required property var modelData
                            objectName: "themeMode-" + modelData.value
                            Layout.fillWidth: true
                            text: modelData.label
                            checkable: true
                            checked: screen.settings !== null && screen.settings.themeMode === modelData.value
                            onClicked: screen.settings.setThemeMode(modelData.value)
                        }
                    }
                }
                TarloSwitchListTile {
                    objectName: "oledForAutoSwitch"
                    visible: screen.settings !== null && screen.settings.autoTheme
                    Layout.fillWidth: true
                    horizontalInset: 32
                    title: "Use OLED When Dark"
                    subtitle: "In Auto, use pure black instead of Dark whenever the dark theme is on."
                    value: screen.settings !== null && screen.settings.oledForAuto
                    changeHandler: on => screen.settings.setOledForAuto(on)
                }
                RowLayout {
                    objectName: "autoThemeSourceChoice"
                    visible: screen.settings !== null && screen.settings.autoTheme
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Repeater {
                        model: [{ value: "device", label: "Follow Device" }, { value: "schedule", label: "Scheduled" }]
                        delegate: Button {
                            required property var modelData
                            objectName: "autoThemeSource-" + modelData.value
                            Layout.fillWidth: true
                            text: modelData.label
                            checkable: true
                            checked: screen.settings !== null && screen.settings.autoThemeSource === modelData.value
                            onClicked: screen.settings.setAutoThemeSource(modelData.value)
                        }
                    }
                }

                Label { text: "Color"; textFormat: Text.PlainText; font.pixelSize: 18; font.bold: true; color: Theme.colors.onSurface; Layout.topMargin: 16; Accessible.role: Accessible.Heading }
                Label { text: "Color Style"; textFormat: Text.PlainText; color: Theme.colors.primary }
                Flow {
                    id: styleTiles
                    Layout.fillWidth: true
                    spacing: 12
                    // Four columns when a quarter of the row, less the gaps, holds 72.
                    readonly property int columns: (width - 36) / 4 >= 72 ? 4 : 2
                    readonly property real tileWidth: Math.max(0, Math.min(132, (width - (columns - 1) * 12) / columns))
                    Repeater {
                        model: [{ key: "neutral", title: "Neutral" }, { key: "pastel", title: "Pastel" },
                                { key: "immersive", title: "Immersive" }, { key: "night", title: "Night" }]
                        delegate: ItemDelegate {
                            required property var modelData
                            readonly property bool chosen: screen.settings !== null && screen.settings.colorStyle === modelData.key
                            objectName: "colorStyleTile-" + modelData.key
                            width: styleTiles.tileWidth
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.title
                            Accessible.checked: chosen
                            onClicked: screen.settings.setColorStyle(modelData.key)
                            contentItem: Label {
                                text: modelData.title
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                font.weight: parent.chosen ? Font.DemiBold : Font.Normal
                                color: parent.chosen ? Theme.colors.primary : Theme.colors.onSurfaceVariant
                            }
                            background: Rectangle {
                                radius: 8
                                color: "transparent"
                                border.width: parent.chosen ? 2 : 1
                                border.color: parent.chosen ? Theme.colors.primary : Theme.colors.outlineVariant
                            }
                        }
                    }
                }
                Label {
                    objectName: "colorStyleDescription"
                    Layout.fillWidth: true
                    text: screen.settings ? screen.settings.colorStyleDescription : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }

                ItemDelegate {
                    id: tuningEntry
                    objectName: "colorTuningOption"
                    Layout.fillWidth: true
                    Layout.topMargin: 16
                    onClicked: panel.openAt(tuningEntry)
                    contentItem: ColumnLayout {
                        Label { text: "Fine-Tune Colors"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                        Label { text: screen.tuningSummary; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                    }
                }
                Label { text: "Accent Color"; textFormat: Text.PlainText; color: Theme.colors.primary; Layout.topMargin: 16 }
                Label {
                    Layout.fillWidth: true
                    text: "Choose the accent color your color style is built from."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    objectName: "accentDynamicNote"
                    visible: screen.settings !== null && screen.settings.accentGrid.dynamicNoteVisible
                    Layout.fillWidth: true
                    text: screen.settings ? screen.settings.accentGrid.dynamicNote : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 12
                    Repeater {
                        model: screen.settings ? screen.settings.accentGrid : null
                        delegate: Item {
                            id: chip
                            required property string identifier
                            required property string label
                            required property color displayColor
                            required property color seedColor
                            required property bool selected
                            required property bool custom
                            required property var value
                            required property string tooltip
                            required property string accessibleName
                            width: 52
                            height: 52
                            Accessible.role: Accessible.Button
                            Accessible.name: accessibleName
                            Accessible.checked: selected
                            Rectangle {
                                objectName: "colorChip-" + chip.identifier
                                anchors.fill: parent
                                radius: width / 2
                                color: "transparent"
                                border.width: chip.selected ? 3 : 1
                                border.color: chip.selected ? Theme.colors.primary : Theme.colors.outlineVariant
                                Rectangle {
                                    anchors.fill: parent
                                    anchors.margins: 3
                                    radius: width / 2
                                    color: chip.displayColor
                                }
                            }
                            Rectangle {
                                objectName: "seedDot-" + chip.identifier
                                width: 14; height: 14; radius: 7
                                x: 3; y: parent.height - height - 3
                                color: chip.seedColor
                                border.width: 1.5
                                border.color: Theme.colors.surface
                            }
                            TapHandler {
                                onTapped: screen.settings.selectSeed(chip.value)
                                onLongPressed: if (chip.custom) screen.settings.deletePreset(chip.value)
                            }
                            ToolTip.visible: hover.hovered
                            ToolTip.text: chip.tooltip
                            HoverHandler { id: hover }
                        }
                    }
                    Rectangle {
                        objectName: "colorChip-custom"
                        width: 52; height: 52; radius: 26
                        gradient: Gradient {
                            orientation: Gradient.Horizontal
                            GradientStop { position: 0.0; color: "#F44336" }
                            GradientStop { position: 0.33; color: "#FFEB3B" }
                            GradientStop { position: 0.66; color: "#00BCD4" }
                            GradientStop { position: 1.0; color: "#9C27B0" }
                        }
                        Accessible.role: Accessible.Button
                        Accessible.name: "Custom"
                        Label { anchors.centerIn: parent; text: "+"; textFormat: Text.PlainText; color: "white"; font.pixelSize: 24 }
                        TapHandler { onTapped: picker.openWith(screen.settings.accentGrid.pickerInitialColor) }
                    }
                }
                TarloSwitchListTile {
                    objectName: "dynamicAlbumColorSwitch"
                    Layout.fillWidth: true
                    title: "Dynamic Album Color"
                    subtitle: "Album art replaces your accent when a cover has one."
                    value: screen.settings !== null && screen.settings.dynamicAlbumColor
                    changeHandler: on => screen.settings.setDynamicAlbumColor(on)
                }

                Label { text: "Shape & Layout"; textFormat: Text.PlainText; font.pixelSize: 18; font.bold: true; color: Theme.colors.onSurface; Layout.topMargin: 16; Accessible.role: Accessible.Heading }
                Label { text: "Artwork Shape"; textFormat: Text.PlainText; color: Theme.colors.primary }
                Repeater {
                    model: [{ key: "coverArtShape", title: "Library & Carousel Art", circle: false },
                            { key: "nowPlayingArtShape", title: "Now Playing Art", circle: true },
                            { key: "artistCardShape", title: "Artist Card Art", circle: true }]
                    delegate: RowLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 8
                        Label { text: modelData.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.preferredWidth: 200 }
                        Repeater {
                            model: modelData.circle ? ["square", "rounded", "circle"] : ["square", "rounded"]
                            delegate: Button {
                                required property string modelData
                                readonly property string row: parent.modelData ? parent.modelData.key : ""
                                objectName: row + "-" + modelData
                                text: modelData === "square" ? "Square" : modelData === "rounded" ? "Rounded" : "Circle"
                                checkable: true
                                checked: screen.settings !== null && screen.settings[row] === modelData
                                onClicked: {
                                    if (row === "coverArtShape") screen.settings.setCoverArtShape(modelData)
                                    else if (row === "nowPlayingArtShape") screen.settings.setNowPlayingArtShape(modelData)
                                    else screen.settings.setArtistCardShape(modelData)
                                }
                            }
                        }
                    }
                }
                Label { text: "Cards and buttons follow Corner Style."; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                Label { text: "Artwork Size"; textFormat: Text.PlainText; color: Theme.colors.primary; Layout.topMargin: 16 }
                Label {
                    Layout.fillWidth: true
                    text: "Controls artwork size in album and artist grids. Columns adjust to the available space."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    Repeater {
                        model: [{ value: "auto", label: "Auto" }, { value: "small", label: "Small" },
                                { value: "medium", label: "Medium" }, { value: "large", label: "Large" }]
                        delegate: Button {
                            required property var modelData
                            objectName: "artworkSize-" + modelData.value
                            text: modelData.label
                            checkable: true
                            checked: screen.settings !== null && screen.settings.gridArtworkSize === modelData.value
                            onClicked: screen.settings.setGridArtworkSize(modelData.value)
                        }
                    }
                }
                Label { text: "Artist View Mode"; textFormat: Text.PlainText; color: Theme.colors.primary; Layout.topMargin: 16 }
                RowLayout {
                    Repeater {
                        model: [{ value: "list", label: "List" }, { value: "grid", label: "Grid" }]
                        delegate: Button {
                            required property var modelData
                            objectName: "artistViewMode-" + modelData.value
                            text: modelData.label
                            checkable: true
                            checked: screen.settings !== null && screen.settings.artistViewMode === modelData.value
                            onClicked: screen.settings.setArtistViewMode(modelData.value)
                        }
                    }
                }
                Item { implicitHeight: 8 }
            }
        }
    }

    ColorTuningQuickPanel {
        id: panel
        makeModel: screen.makeColorPanel
        looksHint: true
    }

    CustomColorPickerDialog {
        id: picker
        makeModel: (dialog, initial) => screen.settings ? screen.settings.createColorPicker(dialog, initial) : null
        onPicked: (value, save) => screen.settings.customColorPicked(value, save)
    }
}
