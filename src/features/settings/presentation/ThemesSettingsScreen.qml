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
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    // The section's PresetPickerModel and AppearanceLooksOptionModel.
    property var looksPicker: null
    property var looks: null
    property var makeColorPanel: null
    // The "New" tag of a highlight while it is new on this visit.
    // highlight: a SetupHighlights.SetupHighlight; the list of new options
    // is read so that the tag follows it.
    function newTag(highlight) {
        return settings !== null && settings.newOptions.length > 0 && settings.highlightIsNew(highlight) ? newTagComponent : null
    }
    Component { id: newTagComponent; NewFeatureTag {} }
    property ThemesSettingsViewModel settings: null
    // Each tagged option reports how much of it shows, so its tag is
    // recorded as seen once half of it has been on screen.
    readonly property var upperTagged: [[looksHeading, SetupHighlights.SetupHighlight.appearanceLooks],
                                        [oledReveal, SetupHighlights.SetupHighlight.oledForAuto],
                                        [colorStyleHeading, SetupHighlights.SetupHighlight.colorStyle],
                                        [tuningEntry, SetupHighlights.SetupHighlight.colorTuning],
                                        [nightOption, SetupHighlights.SetupHighlight.nightSchedule]]
    // The tagged options among the sections made after the first frame.
    property var lowerTagged: []
    function reportNewTags() {
        if (settings === null || settings.newOptions.length === 0) return
        const tagged = upperTagged.concat(lowerTagged)
        for (const [item, highlight] of tagged) {
            if (!settings.highlightIsNew(highlight) || !item.visible || item.height <= 0) continue
            // A revealed option counts against its whole height, not the
            // part its opening has shown so far.
            const full = item.fullHeight !== undefined ? Math.max(item.fullHeight, item.height) : item.height
            const top = item.mapToItem(scroller, 0, 0).y
            const shown = Math.max(0, Math.min(top + item.height, scroller.height) - Math.max(top, 0))
            settings.reportOptionVisibility(highlight, shown / full)
        }
    }
    Connections {
        target: scroller
        function onContentYChanged() { screen.reportNewTags() }
        function onHeightChanged() { screen.reportNewTags() }
        function onContentHeightChanged() { screen.reportNewTags() }
    }
    Connections { target: screen.settings; function onChanged() { screen.reportNewTags() } }
    onSettingsChanged: Qt.callLater(screen.reportNewTags) // qmllint disable type
    signal back()
    color: Theme.colors.pageBackground
    // The sections below the fold are made once the first frame is shown.
    AfterFirstFrame { id: firstFrame; host: screen }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "themesSettingsBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Themes"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        Flickable {
            id: scroller
            objectName: "themesSettingsScroller"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            // 24 above and below the list on the desktop, 8 elsewhere.
            readonly property real endSpace: screen.desktop ? 24 : 8
            contentHeight: form.implicitHeight + 2 * endSpace
            boundsBehavior: Flickable.StopAtBounds
            ColumnLayout {
                id: form
                y: scroller.endSpace
                width: Math.min(1040, scroller.width - 48)
                x: (scroller.width - width) / 2
                // Each row brings its own space above and below.
                spacing: 0

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    RowLayout {
                        id: looksHeading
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
                }

                Rectangle { Layout.fillWidth: true; Layout.topMargin: 15.5; Layout.bottomMargin: 15.5; implicitHeight: 1; color: Theme.colors.outlineVariant }
                AppearanceHeading { title: "Mode"; level: "section"; spaceAbove: 8 }
                AppearanceHeading { title: "Theme Mode"; level: "option" }
                ThemeModeSelector {
                    Layout.fillWidth: true
                    mode: screen.settings ? screen.settings.themeMode : SettingsEnums.ThemeMode.dark
                    usesRadioList: screen.settings ? screen.settings.themeModeUsesRadioList : null
                    onChosen: value => screen.settings.setThemeMode(value)
                }
                AppearanceSubOptionReveal {
                    id: oledReveal
                    shown: screen.settings !== null && screen.settings.autoTheme
                    TarloSwitchListTile {
                        objectName: "oledForAutoSwitch"
                        x: 16
                        horizontalInset: AppearanceLayout.horizontalInset
                        title: "Use OLED When Dark"
                        adornment: screen.newTag(SetupHighlights.SetupHighlight.oledForAuto)
                        subtitle: "In Auto, use pure black instead of Dark whenever the dark theme is on."
                        value: screen.settings !== null && screen.settings.oledForAuto
                        changeHandler: on => screen.settings.setOledForAuto(on)
                    }
                }
                AutoThemeSourceOption {
                    shown: screen.settings !== null && screen.settings.autoTheme
                    source: screen.settings ? screen.settings.autoThemeSource : SettingsEnums.AutoThemeSource.device
                    startMinutes: screen.settings ? screen.settings.autoDarkStartMinutes : 0
                    endMinutes: screen.settings ? screen.settings.autoDarkEndMinutes : 0
                    startLabel: screen.settings ? screen.settings.autoDarkStartLabel : ""
                    endLabel: screen.settings ? screen.settings.autoDarkEndLabel : ""
                    note: screen.settings ? screen.settings.autoDarkNote : ""
                    timePicker: timePicker
                    onSourceChosen: value => screen.settings.setAutoThemeSource(value)
                    onWindowChosen: (start, end) => screen.settings.setAutoDarkWindow(start, end)
                }
                AutoLooksOption {
                    shown: screen.settings !== null && screen.settings.autoTheme
                    enabledValue: screen.settings !== null && screen.settings.autoLooksEnabled
                    switchEnabled: screen.settings !== null && screen.settings.autoLooksSwitchEnabled
                    subtitle: screen.settings ? screen.settings.autoLooksSubtitle : ""
                    looks: screen.settings ? screen.settings.looks : []
                    lightLookId: screen.settings ? screen.settings.autoLightLookId : ""
                    darkLookId: screen.settings ? screen.settings.autoDarkLookId : ""
                    onSwitched: on => screen.settings.setAutoLooksEnabled(on)
                    onLightLookChosen: id => screen.settings.setAutoLightLook(id)
                    onDarkLookChosen: id => screen.settings.setAutoDarkLook(id)
                }

                Rectangle { Layout.fillWidth: true; Layout.topMargin: 7.5; Layout.bottomMargin: 7.5; implicitHeight: 1; color: Theme.colors.outlineVariant }
                AppearanceHeading { title: "Color"; level: "section"; spaceAbove: 0 }
                AppearanceHeading { id: colorStyleHeading; title: "Color Style"; level: "option"; adornment: screen.newTag(SetupHighlights.SetupHighlight.colorStyle) }
                ColorStyleSelector {
                    styles: screen.settings ? screen.settings.stylePreviews : []
                    onStyleChosen: style => screen.settings.setColorStyle(style)
                }
                ColorTuningOption {
                    id: tuningEntry
                    summary: screen.settings ? screen.settings.colorTuningSummary : ""
                    adornment: screen.newTag(SetupHighlights.SetupHighlight.colorTuning)
                    onOpenRequested: row => dialogs.get(colorTuningPanel).openAt(row)
                }
                NightScheduleSection {
                    id: nightOption
                    adornment: screen.newTag(SetupHighlights.SetupHighlight.nightSchedule)
                    scheduleEnabled: screen.settings !== null && screen.settings.nightScheduleEnabled
                    startMinutes: screen.settings ? screen.settings.nightStartMinutes : 0
                    endMinutes: screen.settings ? screen.settings.nightEndMinutes : 0
                    startLabel: screen.settings ? screen.settings.nightStartLabel : ""
                    endLabel: screen.settings ? screen.settings.nightEndLabel : ""
                    subtitle: screen.settings ? screen.settings.nightScheduleSubtitle : ""
                    switchEnabled: screen.settings !== null && screen.settings.nightScheduleSwitchEnabled
                    notes: screen.settings ? screen.settings.nightScheduleNotes : []
                    timePicker: timePicker
                    onScheduleChosen: (on, start, end) => screen.settings.setNightSchedule(on, start, end)
                }
                AppearanceHeading { title: "Accent Color"; level: "option"; spaceAbove: 16 }
                Text {
                    Layout.fillWidth: true
                    Layout.leftMargin: AppearanceLayout.horizontalInset
                    Layout.rightMargin: AppearanceLayout.horizontalInset
                    Layout.topMargin: 8
                    Layout.bottomMargin: 8
                    text: "Choose the accent color your color style is built from."
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Theme.textScale
                    color: Theme.colors.onSurfaceVariant
                }
                // Everything from the accent chips down starts below the
                // fold, and made with the rest it more than doubled the
                // page's first frame: it is made once that frame is shown.
                Loader {
                    id: lowerSections
                    objectName: "themesLowerSections"
                    Layout.fillWidth: true
                    active: firstFrame.passed
                    sourceComponent: ColumnLayout {
                        Component.onCompleted: screen.lowerTagged = [
                            [shadeOption, SetupHighlights.SetupHighlight.albumArtShade],
                            [flatOption.switchRow, SetupHighlights.SetupHighlight.flatSurfaces],
                            [flatOption.areasRows, SetupHighlights.SetupHighlight.flatAreas],
                            [cornerOption, SetupHighlights.SetupHighlight.cornerStyle],
                            [backgroundOption, SetupHighlights.SetupHighlight.nowPlayingBackground]]
                        spacing: 0
                        ColorSchemeGrid {
                            model: screen.settings ? screen.settings.accentGrid : null
                            glow: screen.settings === null || screen.settings.chipGlow
                            onChipTapped: value => screen.settings.selectSeed(value)
                            onPresetLongPressed: value => screen.settings.deletePreset(value)
                            onCustomRequested: dialogs.get(customColorPicker).openWith(screen.settings.accentGrid.pickerInitialColor)
                        }
                        TarloSwitchListTile {
                            objectName: "dynamicAlbumColorSwitch"
                            Layout.fillWidth: true
                            horizontalInset: AppearanceLayout.horizontalInset
                            title: "Dynamic Album Color"
                            subtitle: "Album art replaces your accent when a cover has one."
                            value: screen.settings !== null && screen.settings.dynamicAlbumColor
                            changeHandler: on => screen.settings.setDynamicAlbumColor(on)
                        }
                        AlbumArtShadeOption {
                            id: shadeOption
                            adornment: screen.newTag(SetupHighlights.SetupHighlight.albumArtShade)
                            shade: screen.settings !== null && screen.settings.albumArtShade
                            coverColor: screen.settings !== null && screen.settings.albumArtColoredShade
                            available: screen.settings === null || screen.settings.albumArtShadeAvailable
                            onShadeChosen: on => screen.settings.setAlbumArtShade(on)
                            onCoverColorChosen: on => screen.settings.setAlbumArtColoredShade(on)
                        }

                        Rectangle { Layout.fillWidth: true; Layout.topMargin: 7.5; Layout.bottomMargin: 7.5; implicitHeight: 1; color: Theme.colors.outlineVariant }
                        AppearanceHeading { title: "Shape & Layout"; level: "section"; spaceAbove: 0 }
                        FlatSurfacesOption {
                            id: flatOption
                            adornment: screen.newTag(SetupHighlights.SetupHighlight.flatSurfaces)
                            areasAdornment: screen.newTag(SetupHighlights.SetupHighlight.flatAreas)
                            flatSurfaces: screen.settings !== null && screen.settings.flatSurfaces
                            surfaces: screen.settings === null || screen.settings.flatAreaSurfaces
                            nowPlaying: screen.settings === null || screen.settings.flatAreaNowPlaying
                            artworkText: screen.settings === null || screen.settings.flatAreaArtworkText
                            onFlatSurfacesChosen: on => screen.settings.setFlatSurfaces(on)
                            onAreaChosen: (area, on) => screen.settings.setFlatArea(area, on)
                        }
                        CornerStyleOption {
                            id: cornerOption
                            cornerStyle: screen.settings ? screen.settings.cornerStyle : SettingsEnums.TarloCornerStyle.rounded
                            description: screen.settings ? screen.settings.cornerStyleDescription : ""
                            adornment: screen.newTag(SetupHighlights.SetupHighlight.cornerStyle)
                            onCornerStyleChosen: style => screen.settings.setCornerStyle(style)
                        }
                        AppearanceHeading { title: "Artwork Shape"; level: "option"; spaceAbove: 16 }
                        Repeater {
                            model: [{ key: "coverArtShape", title: "Library & Carousel Art", circle: false },
                                    { key: "nowPlayingArtShape", title: "Now Playing Art", circle: true },
                                    { key: "artistCardShape", title: "Artist Card Art", circle: true }]
                            delegate: ColumnLayout {
                                id: shapeRow
                                required property var modelData
                                objectName: modelData.key + "Row"
                                Layout.fillWidth: true
                                Layout.leftMargin: AppearanceLayout.horizontalInset
                                Layout.rightMargin: AppearanceLayout.horizontalInset
                                Layout.topMargin: 8
                                Layout.bottomMargin: 8
                                spacing: 8
                                Text { text: shapeRow.modelData.title; textFormat: Text.PlainText; font.pixelSize: 14 * Theme.textScale; color: Theme.colors.onSurface }
                                AppearanceSegmentedChoice {
                                    objectName: shapeRow.modelData.key
                                    // Up to 120 a segment. A preferred width alone also caps the
                                    // row's layout at it, which then narrowed the row to its title.
                                    Layout.fillWidth: true
                                    Layout.maximumWidth: 120 * choices.length
                                    showCheck: false
                                    choices: [{ value: SettingsEnums.ArtShape.square, name: "square", label: "Square", icon: "crop_square" },
                                              { value: SettingsEnums.ArtShape.rounded, name: "rounded", label: "Rounded", icon: "rounded_corner" }]
                                             .concat(shapeRow.modelData.circle ? [{ value: SettingsEnums.ArtShape.circle, name: "circle", label: "Circle", icon: "circle" }] : [])
                                    current: screen.settings ? screen.settings[shapeRow.modelData.key] : -1
                                    onChosen: value => {
                                        if (shapeRow.modelData.key === "coverArtShape") screen.settings.setCoverArtShape(value)
                                        else if (shapeRow.modelData.key === "nowPlayingArtShape") screen.settings.setNowPlayingArtShape(value)
                                        else screen.settings.setArtistCardShape(value)
                                    }
                                }
                            }
                        }
                        Text {
                            Layout.fillWidth: true
                            Layout.leftMargin: AppearanceLayout.horizontalInset
                            Layout.rightMargin: AppearanceLayout.horizontalInset
                            objectName: "artworkShapeNote"
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            text: "Cards and buttons follow Corner Style."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12 * Theme.textScale
                            color: Theme.colors.onSurfaceVariant
                        }
                        AppearanceHeading { title: "Artwork Size"; level: "option"; spaceAbove: 16 }
                        Label {
                            Layout.fillWidth: true
                            Layout.leftMargin: AppearanceLayout.horizontalInset
                            Layout.rightMargin: AppearanceLayout.horizontalInset
                            objectName: "artworkSizeNote"
                            Layout.topMargin: 4
                            Layout.bottomMargin: 4
                            text: "Controls artwork size in album and artist grids. Columns adjust to the available space."
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.colors.onSurfaceVariant
                        }
                        Flow {
                            Layout.fillWidth: true
                            Layout.leftMargin: AppearanceLayout.horizontalInset
                            Layout.rightMargin: AppearanceLayout.horizontalInset
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            spacing: 8
                            Repeater {
                                model: [{ value: SettingsEnums.GridArtworkSize.auto_, name: "auto", label: "Auto" },
                                        { value: SettingsEnums.GridArtworkSize.small, name: "small", label: "Small" },
                                        { value: SettingsEnums.GridArtworkSize.medium, name: "medium", label: "Medium" },
                                        { value: SettingsEnums.GridArtworkSize.large, name: "large", label: "Large" }]
                                delegate: TarloButton {
                                    kind: "tonal"
                                    required property var modelData
                                    objectName: "artworkSize-" + modelData.name
                                    text: modelData.label
                                    // Shows the stored size; tapping the chosen one rewrites it.
                                    selected: screen.settings !== null && screen.settings.gridArtworkSize === modelData.value
                                    onClicked: screen.settings.setGridArtworkSize(modelData.value)
                                }
                            }
                        }
                        DensityOption {
                            density: screen.settings ? screen.settings.density : SettingsEnums.TarloDensity.comfortable
                            onDensityChosen: value => screen.settings.setDensity(value)
                        }
                        AppearanceHeading { title: "Artist View Mode"; level: "option"; spaceAbove: 16 }
                        AppearanceSegmentedChoice {
                            objectName: "artistViewMode"
                            Layout.fillWidth: true
                            Layout.leftMargin: AppearanceLayout.horizontalInset
                            Layout.rightMargin: AppearanceLayout.horizontalInset
                            Layout.topMargin: 8
                            Layout.bottomMargin: 8
                            showCheck: false
                            choices: [{ value: ArtistViews.ArtistViewMode.list, name: "list", label: "List", icon: "view_list" },
                                      { value: ArtistViews.ArtistViewMode.grid, name: "grid", label: "Grid", icon: "grid_view" }]
                            current: screen.settings ? screen.settings.artistViewMode : ArtistViews.ArtistViewMode.grid
                            onChosen: value => screen.settings.setArtistViewMode(value)
                        }
                        Rectangle { Layout.fillWidth: true; Layout.topMargin: 7.5; Layout.bottomMargin: 7.5; implicitHeight: 1; color: Theme.colors.outlineVariant }
                        AppearanceHeading { title: "Now Playing"; level: "section"; spaceAbove: 0 }
                        NowPlayingBackgroundOption {
                            id: backgroundOption
                            background: screen.settings ? screen.settings.nowPlayingBackground : SettingsEnums.NowPlayingBackground.tinted
                            description: screen.settings ? screen.settings.nowPlayingBackgroundDescription : ""
                            footnote: screen.settings ? screen.settings.nowPlayingBackgroundFootnote : ""
                            adornment: screen.newTag(SetupHighlights.SetupHighlight.nowPlayingBackground)
                            onBackgroundChosen: value => screen.settings.setNowPlayingBackground(value)
                        }
                        Item { implicitHeight: 8 }
                    }
                }
            }
        }
    }

    // The dialogs, made on their first opening: made with the page they took
    // a sixth of its first frame.
    FirstUseObjects {
        id: dialogs
        host: screen
    }
    QtObject {
        id: timePicker
        function openAt(minutes, label, onPicked) { dialogs.get(timeOfDayPicker).openAt(minutes, label, onPicked) }
    }
    Component {
        id: colorTuningPanel
        ColorTuningQuickPanel {
            makeModel: screen.makeColorPanel
            looksHint: true
        }
    }
    Component {
        id: timeOfDayPicker
        TimeOfDayPickerDialog {
            use24Hour: screen.settings === null || screen.settings.use24Hour
        }
    }
    Component {
        id: customColorPicker
        CustomColorPickerDialog {
            makeModel: (dialog, initial) => screen.settings ? screen.settings.createColorPicker(dialog, initial) : null
            onPicked: (value, save) => screen.settings.customColorPicked(value, save)
        }
    }
}
