import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The four-step setup flow. Every choice edits the model's pending copy of
// the settings; the page is themed from that copy, so a change is seen at
// once. The model decides; this page lays out and forwards.
Rectangle {
    id: screen
    objectName: "onboardingScreen"
    property string location: ""
    property OnboardingScreenModel model: null
    // The on-screen keyboard's height over the page; 0 on a desktop.
    property real keyboardInset: Qt.inputMethod.visible ? Qt.inputMethod.keyboardRectangle.height : 0 // qmllint disable type
    // The frame for this window and keyboard, as the model computes it.
    readonly property onboardingLayout frameLayout: model !== null ? model.layoutFor(width, height, keyboardInset)
                                                                   : noModel
    // The frame before there is a model.
    property onboardingLayout noModel
    readonly property bool compact: frameLayout.compact
    readonly property bool narrow: frameLayout.narrow
    readonly property bool keyboardCompact: frameLayout.keyboardCompact

    Theme.data: model !== null && model.previewTheme !== null ? model.previewTheme : null // qmllint disable type
    color: Theme.colors.pageBackground
    focus: true

    Component.onCompleted: if (model === null) model = OnboardingScreens.createOnboardingScreen(screen, location)

    // The system back: one step back, or the skip question.
    Keys.onPressed: (event) => {
        if (model === null || !model.initialised)
            return
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape
                || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            event.accepted = true
            if (!model.saving && model.handleBack())
                skipDialog.open()
        }
    }

    // Loading, or the settings could not be read.
    Item {
        anchors.fill: parent
        visible: screen.model === null || !screen.model.initialised
        TarloBusyIndicator {
            objectName: "onboardingLoading"
            anchors.centerIn: parent
            running: parent.visible && (screen.model === null || !screen.model.loadFailed)
            visible: running
        }
        ColumnLayout {
            objectName: "onboardingLoadFailed"
            anchors.centerIn: parent
            visible: screen.model !== null && screen.model.loadFailed
            spacing: 12
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: screen.model ? screen.model.loadErrorText : ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                visible: text.length > 0
                text: screen.model ? screen.model.saveError : ""
                textFormat: Text.PlainText
                color: Theme.colors.error
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                TarloButton {
                    kind: "tonal"
                    objectName: "onboardingRetry"
                    text: "Retry"
                    enabled: screen.model !== null && !screen.model.saving
                    onClicked: screen.model.retryLoad()
                }
                TarloButton {
                    kind: "tonal"
                    objectName: "onboardingSkipUnloaded"
                    text: "Skip Setup"
                    enabled: screen.model !== null && !screen.model.saving
                    onClicked: screen.model.skipUnloaded()
                }
            }
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.model !== null && screen.model.initialised
        sourceComponent: flow
    }

    ConfirmDialog {
        id: skipDialog
        objectName: "onboardingSkipDialog"
        parent: screen
        confirmKey: "onboardingSkipConfirm"
        title: "Skip Customization?"
        message: screen.model ? screen.model.skipMessage : ""
        confirmText: "Skip Setup"
        cancelLabel: "Keep Customizing"
        onConfirmed: if (screen.model) screen.model.confirmSkip()
    }

    Component {
        id: flow
        Item {
            id: frame
            readonly property OnboardingScreenModel m: screen.model

            ColumnLayout {
                id: content
                objectName: "onboardingContent"
                width: Math.min(screen.frameLayout.maxContentWidth, parent.width)
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.top: parent.top
                anchors.bottom: parent.bottom
                anchors.topMargin: screen.frameLayout.topPadding
                anchors.bottomMargin: screen.frameLayout.bottomPadding
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 0

                // Header.
                GridLayout {
                    objectName: "onboarding-header"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    visible: !screen.keyboardCompact
                    columns: screen.narrow ? 1 : 2
                    columnSpacing: 16
                    rowSpacing: 12
                    TarloIcon {
                        Layout.alignment: screen.narrow ? Qt.AlignHCenter : Qt.AlignVCenter
                        size: screen.narrow ? 74 : 56
                    }
                    ColumnLayout {
                        spacing: screen.narrow ? 6 : 4
                        Layout.fillWidth: true
                        Label {
                            objectName: "onboardingTitle"
                            Layout.fillWidth: true
                            horizontalAlignment: screen.narrow ? Text.AlignHCenter : Text.AlignLeft
                            text: frame.m.title
                            textFormat: Text.PlainText
                            font.pixelSize: 28
                            font.weight: Font.DemiBold
                            color: Theme.colors.onSurface
                        }
                        Label {
                            objectName: "onboardingProgressText"
                            Layout.fillWidth: true
                            horizontalAlignment: screen.narrow ? Text.AlignHCenter : Text.AlignLeft
                            text: frame.m.progressText
                            textFormat: Text.PlainText
                            Accessible.name: frame.m.progressAccessibleText
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                }
                Item { implicitHeight: 12; visible: !screen.keyboardCompact }
                TarloProgressBar {
                    objectName: "onboardingProgress"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    visible: !screen.keyboardCompact
                    value: (frame.m.step + 1) / 4
                }
                Item { implicitHeight: 28; visible: !screen.keyboardCompact }

                // The step area.
                Item {
                    id: stepArea
                    objectName: "onboarding-step"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.topMargin: screen.keyboardCompact ? 0 : 18
                    Layout.bottomMargin: screen.keyboardCompact ? 0 : 8

                    Loader {
                        id: stepLoader
                        anchors.fill: parent
                        sourceComponent: [lookStep, listeningStep, queueStep, integrationsStep][frame.m.step]
                        onLoaded: {
                            item.opacity = Theme.reduceMotion ? 1 : 0
                            fadeIn.target = item
                            if (!Theme.reduceMotion)
                                fadeIn.restart()
                        }
                        NumberAnimation { id: fadeIn; property: "opacity"; from: 0; to: 1; duration: 180 }
                    }
                }

                // Save error and navigation.
                Label {
                    objectName: "onboardingSaveError"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    Layout.bottomMargin: 8
                    visible: !screen.keyboardCompact && text.length > 0
                    text: frame.m.saveError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.colors.error
                }
                Item { implicitHeight: 24; visible: !screen.keyboardCompact }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    implicitHeight: 1
                    visible: !screen.keyboardCompact
                    color: Theme.colors.outlineVariant
                }
                Item { implicitHeight: 16; visible: !screen.keyboardCompact }
                Flow {
                    id: navigation
                    objectName: "onboardingNavigation"
                    Layout.fillWidth: true
                    Layout.leftMargin: 24
                    Layout.rightMargin: 24
                    visible: !screen.keyboardCompact
                    spacing: 8
                    // Wrapped in compact windows, one row otherwise.
                    readonly property bool wraps: screen.compact
                    // Wrapped, Skip Setup keeps 12 to the next button (4 of
                    // its own and the flow's 8); in one row a flexible gap
                    // pushes the others to the end.
                    Item {
                        id: skipSlot
                        implicitWidth: skipButton.implicitWidth + (navigation.wraps ? 4 : 0)
                        implicitHeight: skipButton.implicitHeight
                        TarloButton {
                            id: skipButton
                            kind: "text"
                            objectName: "onboardingSkip"
                            flat: true
                            text: "Skip Setup"
                            enabled: !frame.m.saving
                            onClicked: skipDialog.open()
                        }
                    }
                    Item {
                        objectName: "onboardingNavigationGap"
                        visible: !navigation.wraps
                        implicitHeight: 1
                        implicitWidth: Math.max(0, navigation.width - skipSlot.width - (backButton.visible ? backButton.width + navigation.spacing : 0)
                                                   - primaryButton.width - 2 * navigation.spacing - 1)
                    }
                    TarloButton {
                        id: backButton
                        kind: "text"
                        objectName: "onboardingBack"
                        flat: true
                        text: "Back"
                        visible: frame.m.backVisible
                        enabled: !frame.m.saving
                        onClicked: frame.m.goBack()
                    }
                    TarloButton {
                        id: primaryButton
                        objectName: "onboardingPrimary"
                        highlighted: true
                        text: frame.m.saving ? "" : frame.m.primaryLabel
                        enabled: !frame.m.saving
                        onClicked: frame.m.primary()
                        TarloBusyIndicator {
                            anchors.centerIn: parent
                            width: 18
                            height: 18
                            visible: frame.m.saving
                            running: visible
                        }
                    }
                }
            }
        }
    }

    // The common frame of a step: the hint above a scrolling list whose
    // remaining distance decides the hint.
    component StepFrame: Item {
        id: stepFrame
        default property alias rows: column.data
        property int stepIndex: 0
        property bool moreBelow: false
        readonly property Item viewport: list
        // After every scroll or size change, once per frame.
        signal scrolled()
        readonly property bool hintVisible: screen.model !== null
            && screen.model.scrollHintVisible(stepIndex, moreBelow, screen.keyboardInset, height)

        // Scheduled once per frame however many scrolls and resizes ask.
        function check() { Qt.callLater(measure) } // qmllint disable type
        function measure() {
            if (screen.model === null)
                return
            stepFrame.moreBelow = screen.model.stepHasMoreBelow(list.contentHeight - list.height, list.contentY)
            stepFrame.scrolled()
        }

        RowLayout {
            id: hint
            objectName: "onboarding-scroll-hint"
            visible: stepFrame.hintVisible
            anchors.top: parent.top
            spacing: 6
            ShellIcon { objectName: "onboarding-scroll-hint-icon"; name: "swipe_up"; size: 18; color: Theme.colors.onSurfaceVariant }
            Label { text: "Scroll for more options"; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
        }
        Flickable {
            id: list
            objectName: "onboarding-step-list"
            anchors.top: hint.visible ? hint.bottom : parent.top
            anchors.topMargin: hint.visible ? 12 : 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            clip: true
            contentWidth: width
            contentHeight: column.implicitHeight + 16
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TarloScrollBar { policy: ScrollBar.AlwaysOn }
            onContentYChanged: stepFrame.check()
            onContentHeightChanged: stepFrame.check()
            onHeightChanged: stepFrame.check()
            ColumnLayout {
                id: column
                width: list.width - 12
                spacing: 0
            }
        }
        Component.onCompleted: check()
    }

    // Reports how much of a highlighted option the step's list shows: at
    // least half records its highlight as seen.
    component HighlightWatch: Item {
        property Item option: null
        // A SetupHighlights.SetupHighlight.
        property int highlight: -1
        property Item frame: null
        function report() {
            if (!option || !frame || highlight < 0 || option.height <= 0 || !screen.model)
                return
            const list = frame.viewport
            const top = option.mapToItem(list, 0, 0).y
            const shown = Math.max(0, Math.min(top + option.height, list.height) - Math.max(top, 0))
            screen.model.highlightVisibility(highlight, shown / option.height)
        }
        Connections { target: frame; function onScrolled() { report() } }
        Component.onCompleted: Qt.callLater(report) // qmllint disable type
    }

    component Headline: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: Theme.colors.onSurface
    }
    component Body: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.colors.onSurfaceVariant
    }
    component Gap: Item { property real size: 8; implicitHeight: size; Layout.fillWidth: true }

    // A drop-down of entries; a null value is "Server Default".
    component ChoiceField: ColumnLayout {
        id: field
        property string label: ""
        property list<onboardingChoice> options
        property int current: -1
        signal chosen(int index)
        Layout.fillWidth: true
        Layout.bottomMargin: 12
        spacing: 4
        Label { text: field.label; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant; font.pixelSize: 12 }
        TarloComboBox {
            objectName: field.objectName + "Box"
            Layout.fillWidth: true
            Layout.maximumWidth: 420
            model: field.options
            textRole: "text"
            currentIndex: field.current
            onActivated: index => field.chosen(index)
        }
    }

    Component {
        id: lookStep
        StepFrame {
            id: look
            stepIndex: 0
            readonly property OnboardingScreenModel m: screen.model
            readonly property onboardingLook v: m.look
            // A "New" tag for a highlight while this visit holds it.
            function newTag(highlight) {
                return look.m.visitRevision >= 0 && look.m.highlightIsNew(highlight) ? newTags[highlight] : null
            }
            readonly property var newTags: ({
                [SetupHighlights.SetupHighlight.oledForAuto]: oledNew, [SetupHighlights.SetupHighlight.colorTuning]: tuningNew,
                [SetupHighlights.SetupHighlight.nightSchedule]: nightNew, [SetupHighlights.SetupHighlight.flatSurfaces]: flatNew,
                [SetupHighlights.SetupHighlight.flatAreas]: areasNew, [SetupHighlights.SetupHighlight.cornerStyle]: cornerNew,
                [SetupHighlights.SetupHighlight.nowPlayingBackground]: backgroundNew, [SetupHighlights.SetupHighlight.albumArtShade]: shadeNew })
            Component { id: oledNew; NewFeatureTag { objectName: "onboardingOledForAutoNew" } }
            Component { id: tuningNew; NewFeatureTag { objectName: "onboardingColorTuningNew" } }
            Component { id: nightNew; NewFeatureTag { objectName: "onboardingNightScheduleNew" } }
            Component { id: flatNew; NewFeatureTag { objectName: "onboardingFlatSurfacesNew" } }
            Component { id: areasNew; NewFeatureTag { objectName: "onboardingFlatAreasNew" } }
            Component { id: cornerNew; NewFeatureTag { objectName: "onboardingCornerStyleNew" } }
            Component { id: backgroundNew; NewFeatureTag { objectName: "onboardingNowPlayingBackgroundNew" } }
            Component { id: shadeNew; NewFeatureTag { objectName: "onboardingAlbumArtShadeNew" } }

            // The step's own rows carry no inset: the frame has its margins.
            AppearanceLayout.horizontalInset: 0

            Headline { text: "Choose Your Look" }
            Gap { size: 8 }
            Body { text: "Choose your theme, style, accent and layout. You can change them later in Settings \u203A Themes." }
            Gap { size: 16 }
            ThemeModeSelector {
                objectName: "onboardingThemeMode"
                Layout.fillWidth: true
                mode: look.v.themeMode
                usesRadioList: (width, inset, widths) => look.m.themeModeUsesRadioList(width, inset, widths)
                onChosen: value => look.m.setLookValue(OnboardingScreenModel.LookValue.themeMode, value)
            }
            Gap { size: 8 }
            AppearanceHeading { title: "Color Style"; level: "option" }
            ColorStyleSelector {
                objectName: "onboardingColorStyle"
                styles: look.m.stylePreviews
                onStyleChosen: style => look.m.setLookValue(OnboardingScreenModel.LookValue.colorStyle, style)
            }
            NightScheduleSection {
                id: night
                objectName: "onboardingNightSchedule"
                Layout.fillWidth: true
                adornment: look.newTag(SetupHighlights.SetupHighlight.nightSchedule)
                scheduleEnabled: look.v.nightScheduleEnabled === true
                startMinutes: look.v.nightScheduleStartMinutes
                endMinutes: look.v.nightScheduleEndMinutes
                startLabel: look.v.nightStartLabel
                endLabel: look.v.nightEndLabel
                subtitle: look.v.nightScheduleSubtitle
                switchEnabled: look.v.nightScheduleSwitchEnabled !== false
                notes: look.v.nightScheduleNotes
                timePicker: lookTimePicker
                onScheduleChosen: (on, start, end) => look.m.setNightSchedule(on, start, end)
                HighlightWatch { option: night; highlight: SetupHighlights.SetupHighlight.nightSchedule; frame: look }
            }
            AppearanceHeading { objectName: "onboardingAccentHeading"; title: "Accent Color"; level: "option"; spaceAbove: 20 }
            // Values are taken as given: nothing is asked before a deletion
            // and no notice is shown; only the pending copy changes.
            ColorSchemeGrid {
                objectName: "onboardingAccentGrid"
                Layout.fillWidth: true
                model: look.m.accentGrid
                glow: look.v.chipGlow !== false
                onChipTapped: value => look.m.selectAccent(value)
                onPresetLongPressed: value => look.m.deleteCustomPreset(value)
                onCustomRequested: lookColorPicker.openWith(look.m.accentGrid.pickerInitialColor)
            }
            Gap { size: 12 }
            Label {
                objectName: "onboardingAccentNote"
                Layout.fillWidth: true
                text: "This is the full color picker from Themes settings. You can revisit it there at any time."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
            AlbumArtShadeOption {
                id: shade
                objectName: "onboardingAlbumArtShade"
                Layout.fillWidth: true
                adornment: look.newTag(SetupHighlights.SetupHighlight.albumArtShade)
                shade: look.v.albumArtShade === true
                coverColor: look.v.albumArtColoredShade === true
                available: look.v.albumArtShadeAvailable !== false
                onShadeChosen: on => look.m.setLookValue(OnboardingScreenModel.LookValue.albumArtShade, on)
                onCoverColorChosen: on => look.m.setLookValue(OnboardingScreenModel.LookValue.albumArtColoredShade, on)
                HighlightWatch { option: shade; highlight: SetupHighlights.SetupHighlight.albumArtShade; frame: look }
            }
            Gap { size: 16 }
            // "More Appearance Options": open at first when something in it
            // is new, and when a change makes something in it new, until the
            // user opens or closes it.
            SettingsCollapsibleGroup {
                id: more
                objectName: "onboarding-more-appearance-options"
                headerName: "onboardingMoreAppearanceHeader"
                Layout.fillWidth: true
                icon: "tune"
                title: "More Appearance Options"
                initiallyExpanded: { look.v; return look.m.moreAppearanceInitiallyOpen() }
                content: Component {
                    ColumnLayout {
                        objectName: "onboardingMoreAppearanceContent"
                        spacing: 0
                        AppearanceLayout.horizontalInset: 14
                        TarloSwitchListTile {
                            id: oled
                            objectName: "onboardingOledForAuto"
                            Layout.fillWidth: true
                            horizontalInset: AppearanceLayout.horizontalInset
                            title: "Use OLED When Dark"
                            subtitle: "In Auto, use pure black instead of Dark whenever the dark theme is on."
                            adornment: look.newTag(SetupHighlights.SetupHighlight.oledForAuto)
                            value: look.v.oledForAuto === true
                            changeHandler: on => look.m.setLookValue(OnboardingScreenModel.LookValue.oledForAuto, on)
                            HighlightWatch { option: oled; highlight: SetupHighlights.SetupHighlight.oledForAuto; frame: look }
                        }
                        ColorTuningOption {
                            id: tuning
                            objectName: "onboardingColorTuning"
                            Layout.fillWidth: true
                            summary: look.v.colorTuningSummary
                            adornment: look.newTag(SetupHighlights.SetupHighlight.colorTuning)
                            onOpenRequested: row => lookTuningPanel.openAt(row)
                            HighlightWatch { option: tuning; highlight: SetupHighlights.SetupHighlight.colorTuning; frame: look }
                        }
                        FlatSurfacesOption {
                            id: flat
                            objectName: "onboardingFlatSurfaces"
                            Layout.fillWidth: true
                            adornment: look.newTag(SetupHighlights.SetupHighlight.flatSurfaces)
                            areasAdornment: look.newTag(SetupHighlights.SetupHighlight.flatAreas)
                            flatSurfaces: look.v.flatSurfaces === true
                            surfaces: look.v.flatAreaSurfaces !== false
                            nowPlaying: look.v.flatAreaNowPlaying !== false
                            artworkText: look.v.flatAreaArtworkText !== false
                            onFlatSurfacesChosen: on => look.m.setLookValue(OnboardingScreenModel.LookValue.flatSurfaces, on)
                            onAreaChosen: (area, on) => look.m.setFlatArea(area, on)
                            HighlightWatch { option: flat; highlight: SetupHighlights.SetupHighlight.flatSurfaces; frame: look }
                        }
                        CornerStyleOption {
                            id: corners
                            objectName: "onboardingCornerStyle"
                            Layout.fillWidth: true
                            cornerStyle: look.v.cornerStyle
                            description: look.v.cornerStyleDescription
                            adornment: look.newTag(SetupHighlights.SetupHighlight.cornerStyle)
                            onCornerStyleChosen: style => look.m.setLookValue(OnboardingScreenModel.LookValue.cornerStyle, style)
                            HighlightWatch { option: corners; highlight: SetupHighlights.SetupHighlight.cornerStyle; frame: look }
                        }
                        DensityOption {
                            objectName: "onboardingDensity"
                            Layout.fillWidth: true
                            density: look.v.density
                            onDensityChosen: value => look.m.setLookValue(OnboardingScreenModel.LookValue.density, value)
                        }
                        NowPlayingBackgroundOption {
                            id: background
                            objectName: "onboardingNowPlayingBackground"
                            Layout.fillWidth: true
                            background: look.v.nowPlayingBackground
                            description: look.v.nowPlayingBackgroundDescription
                            footnote: look.v.nowPlayingBackgroundFootnote
                            adornment: look.newTag(SetupHighlights.SetupHighlight.nowPlayingBackground)
                            onBackgroundChosen: value => look.m.setLookValue(OnboardingScreenModel.LookValue.nowPlayingBackground, value)
                            HighlightWatch { option: background; highlight: SetupHighlights.SetupHighlight.nowPlayingBackground; frame: look }
                        }
                    }
                }
            }

            ColorTuningQuickPanel {
                id: lookTuningPanel
                objectName: "onboardingColorTuningPanel"
                makeModel: hint => look.m.createColorTuningPanel(null)
                looksHint: false
            }
            TimeOfDayPickerDialog {
                id: lookTimePicker
                use24Hour: look.v.use24Hour !== false
            }
            CustomColorPickerDialog {
                id: lookColorPicker
                objectName: "onboardingColorPicker"
                makeModel: (dialog, initial) => look.m.createColorPicker(dialog, initial)
                onPicked: (value, save) => look.m.customColorPicked(value, save)
            }
        }
    }

    Component {
        id: listeningStep
        StepFrame {
            id: listening
            stepIndex: 1
            readonly property OnboardingScreenModel m: screen.model
            readonly property onboardingListening v: m.listening
            Headline { text: "Tune Your Listening" }
            Gap { size: 8 }
            Body { text: "Choose stream quality, formats, local playback priority, and track transitions." }
            Gap { size: 16 }
            ChoiceField {
                objectName: "onboardingWifiQuality"
                label: "Wi-Fi Quality"
                options: listening.v.wifiQualityOptions
                current: listening.v.wifiQualityIndex
                onChosen: index => listening.m.chooseQualityEntry(OnboardingScreenModel.Network.wifi, index)
            }
            ChoiceField {
                objectName: "onboardingWifiFormat"
                label: "Wi-Fi Format"
                options: listening.v.wifiFormatOptions
                current: listening.v.wifiFormatIndex
                onChosen: index => listening.m.chooseFormatEntry(OnboardingScreenModel.Network.wifi, index)
            }
            ChoiceField {
                objectName: "onboardingCellularQuality"
                label: "Mobile Quality"
                options: listening.v.cellularQualityOptions
                current: listening.v.cellularQualityIndex
                onChosen: index => listening.m.chooseQualityEntry(OnboardingScreenModel.Network.cellular, index)
            }
            ChoiceField {
                objectName: "onboardingCellularFormat"
                label: "Mobile Format"
                options: listening.v.cellularFormatOptions
                current: listening.v.cellularFormatIndex
                onChosen: index => listening.m.chooseFormatEntry(OnboardingScreenModel.Network.cellular, index)
            }
            TarloSwitchListTile {
                objectName: "onboardingCachedPlaybackFirst"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Play Cached Copies at Any Quality"
                subtitle: "Use a song already cached on this device even if its quality differs from your streaming setting. Downloads always play from your device."
                value: listening.v.cachedPlaybackFirst
                changeHandler: function(on) { listening.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.cachedPlaybackFirst, on) }
            }
            TarloSwitchListTile {
                objectName: "onboardingScrobble"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Scrobble to Your Music Server"
                subtitle: "Report now-playing and completed plays to your Subsonic server."
                value: listening.v.scrobbleEnabled
                changeHandler: function(on) { listening.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.scrobbleEnabled, on) }
            }
            TarloSwitchListTile {
                objectName: "onboardingGapless"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Gapless Playback"
                subtitle: "Move between tracks without an added pause."
                value: listening.v.gaplessEnabled
                changeHandler: function(on) { listening.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.gaplessEnabled, on) }
            }
            TarloSwitchListTile {
                objectName: "onboardingCrossfade"
                Layout.fillWidth: true
                horizontalInset: 0
                visible: listening.v.crossfadeVisible
                title: "Crossfade"
                subtitle: "Blend the end of a track into the next one."
                value: listening.v.crossfadeEnabled
                changeHandler: function(on) { listening.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.crossfadeEnabled, on) }
            }
            ColumnLayout {
                objectName: "onboardingCrossfadeDetails"
                Layout.fillWidth: true
                visible: listening.v.crossfadeDetailsVisible
                Gap { size: 8 }
                Label {
                    objectName: "onboardingCrossfadeDuration"
                    text: listening.v.crossfadeDurationLabel
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                }
                TarloSlider {
                    objectName: "onboardingCrossfadeSlider"
                    Layout.fillWidth: true
                    from: 1; to: 12; stepSize: 1; snapMode: Slider.SnapAlways
                    currentValue: listening.v.crossfadeDurationSeconds
                    valueLabel: Math.round(value) + "s"
                    onChangeRequested: value => listening.m.setCrossfadeDuration(value)
                }
                ChoiceField {
                    objectName: "onboardingCrossfadeType"
                    label: "Crossfade Type"
                    options: listening.v.crossfadeTypeOptions
                    current: listening.v.crossfadeTypeIndex
                    onChosen: index => listening.m.chooseCrossfadeTypeEntry(index)
                }
                Gap { size: 8 }
                Body { objectName: "onboardingCrossfadeNote"; text: listening.v.crossfadeNote }
            }
        }
    }

    Component {
        id: queueStep
        StepFrame {
            id: queue
            stepIndex: 2
            readonly property OnboardingScreenModel m: screen.model
            readonly property onboardingListening v: m.listening
            Headline { text: "Queue and Downloads" }
            Gap { size: 8 }
            Body { text: "Control what happens when you play a track and when downloads can run." }
            TarloSwitchListTile {
                objectName: "onboardingAlbumQueue"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Queue Whole Albums"
                subtitle: "Playing a track from an album queues the album from that track."
                value: queue.v.albumQueueEnabled
                changeHandler: function(on) { queue.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.albumQueueEnabled, on) }
            }
            TarloSwitchListTile {
                objectName: "onboardingLikedQueue"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Queue All Liked Songs"
                subtitle: queue.v.likedQueueSubtitle
                value: queue.v.likedQueueEnabled
                changeHandler: queue.v.likedQueueChangeable ? function(on) { queue.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.likedQueueEnabled, on) } : null
            }
            TarloSwitchListTile {
                objectName: "onboardingWifiOnlyDownloads"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Download Only on Wi-Fi"
                subtitle: "Avoid downloading music over a metered connection."
                value: queue.v.wifiOnlyDownloads
                changeHandler: function(on) { queue.m.setListeningSwitch(OnboardingScreenModel.ListeningSwitch.wifiOnlyDownloads, on) }
            }
        }
    }

    // A secret entry with its show/hide button and the check's button.
    component SecretPanel: ColumnLayout {
        id: panel
        property string fieldName: ""
        property string label: ""
        property string leadingIcon: ""
        property string hint: ""
        property string text: ""
        property bool obscured: true
        property bool validating: false
        property string error: ""
        property string validateLabel: ""
        property bool showValidate: true
        // Shown between the field and the buttons (the connection status);
        // 12 of space while it shows nothing.
        property Component status: null
        property bool statusShown: false
        property string linkLabel: ""
        signal edited(string text)
        signal obscureToggled()
        signal validate()
        signal openLink()
        Layout.fillWidth: true
        Layout.maximumWidth: 560
        Layout.topMargin: 4
        Layout.bottomMargin: 16
        spacing: 4
        Label {
            text: panel.label
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
            Accessible.ignored: true
        }
        // The field with its icon at the start and the show/hide button
        // at the end.
        TarloTextField {
            id: entry
            objectName: panel.fieldName
            Layout.fillWidth: true
            leadingIcon: panel.leadingIcon
            rightPadding: 48
            placeholderText: panel.hint.length > 0 ? panel.hint : panel.label
            text: panel.text
            echoMode: panel.obscured ? TextInput.Password : TextInput.Normal
            passwordCharacter: "\u2022"
            inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhSensitiveData
            enabled: !panel.validating
            onTextEdited: panel.edited(text)
            onAccepted: if (!screen.model.onlineServicesOff) panel.validate()
            Accessible.name: panel.label
            TarloIconButton {
                objectName: panel.fieldName + "-visibility"
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                iconName: panel.obscured ? "visibility" : "visibility_off"
                readonly property string tip: panel.obscured ? "Show" : "Hide"
                ToolTip.visible: hovered
                ToolTip.text: tip
                Accessible.name: tip
                onClicked: panel.obscureToggled()
            }
        }
        Label {
            Layout.fillWidth: true
            visible: screen.model.onlineServicesOff
            maximumLineCount: 3
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: "Online services are off on this device. Finish setup with them on, then connect in Settings \u203A Integrations."
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
        Label {
            objectName: panel.fieldName + "-error"
            Layout.fillWidth: true
            visible: panel.error.length > 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: panel.error
            font.pixelSize: 12
            color: Theme.colors.error
        }
        Loader {
            id: statusSlot
            Layout.fillWidth: true
            active: panel.status !== null
            visible: active && panel.statusShown
            sourceComponent: panel.status
        }
        Gap { objectName: panel.fieldName + "-buttonsGap"; size: 12; visible: !statusSlot.visible }
        Flow {
            objectName: panel.fieldName + "-buttons"
            Layout.fillWidth: true
            spacing: 8
            TarloButton {
                kind: "tonal"
                objectName: panel.fieldName + "-validate"
                visible: panel.showValidate
                text: panel.validating ? "Validating\u2026" : panel.validateLabel
                enabled: !panel.validating && !screen.model.onlineServicesOff
                onClicked: panel.validate()
            }
            TarloButton {
                kind: "text"
                objectName: panel.fieldName + "-link"
                flat: true
                text: panel.linkLabel
                iconName: "open_in_new"
                onClicked: panel.openLink()
            }
        }
    }

    Component {
        id: integrationsStep
        StepFrame {
            id: integrations
            stepIndex: 3
            readonly property OnboardingScreenModel m: screen.model
            Headline { text: "Integrations" }
            Gap { size: 8 }
            Body { text: "Tarlo can use these online services as well as your server. Turn off any you don't want." }
            Gap { size: 8 }
            TarloSwitchListTile {
                objectName: "onboarding-integrations-master"
                Layout.fillWidth: true
                horizontalInset: 0
                title: "Online Services"
                subtitle: "Off: Tarlo only talks to your server."
                value: integrations.m.master
                changeHandler: function(on) { integrations.m.setMaster(on) }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; Layout.topMargin: 10; Layout.bottomMargin: 9; color: Theme.colors.outlineVariant }
            Repeater {
                model: integrations.m.integrationRows
                delegate: ColumnLayout {
                    required property onboardingIntegrationRow modelData
                    objectName: modelData.blockName
                    Layout.fillWidth: true
                    spacing: 0
                    TarloSwitchListTile {
                        objectName: modelData.objectName
                        Layout.fillWidth: true
                        horizontalInset: 0
                        title: modelData.title
                        subtitle: modelData.subtitle
                        value: modelData.value
                        changeHandler: modelData.enabled ? function(on) { integrations.m.setServiceEnabled(modelData.key, on) } : null
                    }
                    // Only the row that has a panel makes one: the fields are found by name.
                    Loader {
                        Layout.fillWidth: true
                        active: modelData.panel === "lastfm"
                        visible: active
                        sourceComponent: Component {
                            SecretPanel {
                                fieldName: "onboarding-lastfm-key"
                                label: "API Key"
                                leadingIcon: "key"
                                hint: "Paste your Last.fm API key here"
                                text: integrations.m.lastFmKey
                                obscured: integrations.m.obscureLastFmKey
                                validating: integrations.m.lastFmValidating
                                error: integrations.m.lastFmError
                                validateLabel: "Validate Key"
                                linkLabel: "Get API Key"
                                onEdited: text => integrations.m.lastFmKey = text
                                onObscureToggled: integrations.m.obscureLastFmKey = !integrations.m.obscureLastFmKey
                                onValidate: integrations.m.validateLastFmKey()
                                onOpenLink: integrations.m.openLastFmKeyPage()
                            }
                        }
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: modelData.panel === "listenbrainz"
                        visible: active
                        sourceComponent: Component {
                            SecretPanel {
                                fieldName: "onboarding-listenbrainz-token"
                                label: "User Token"
                                leadingIcon: "token"
                                text: integrations.m.listenBrainzToken
                                obscured: integrations.m.obscureListenBrainzToken
                                validating: integrations.m.listenBrainzValidating
                                error: integrations.m.listenBrainzError
                                validateLabel: "Validate and Connect"
                                showValidate: !integrations.m.listenBrainzTokenValid
                                statusShown: integrations.m.listenBrainzTokenValid
                                status: Component {
                                    ListenBrainzConnectionStatus {
                                        objectName: "onboardingListenBrainzConnected"
                                        connected: integrations.m.listenBrainzTokenValid
                                        subtitle: integrations.m.listenBrainzConnectedText
                                        updateAllowed: !integrations.m.listenBrainzValidating && !integrations.m.onlineServicesOff
                                        onUpdateRequested: integrations.m.validateListenBrainz()
                                    }
                                }
                                linkLabel: "Get Token"
                                onEdited: text => integrations.m.listenBrainzToken = text
                                onObscureToggled: integrations.m.obscureListenBrainzToken = !integrations.m.obscureListenBrainzToken
                                onValidate: integrations.m.validateListenBrainz()
                                onOpenLink: integrations.m.openListenBrainzTokenPage()
                            }
                        }
                    }
                }
            }
            Gap { size: 12 }
            Label {
                Layout.fillWidth: true
                text: "Fine-tune per feature in Settings \u203A Integrations."
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
}
