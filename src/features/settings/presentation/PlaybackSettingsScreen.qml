import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The playback settings page. Every value, text and enabled state comes from
// the view-model's working copy; edits go back through setValue and are
// saved on their own.
Rectangle {
    id: screen
    objectName: "playbackSettingsScreen"
    property PlaybackSettingsViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    property bool reducedMotion: false
    signal back()
    signal openMatchFlows()
    color: Theme.colors.pageBackground

    readonly property playbackSettingsCopy copy: model ? model.copy : noModel
    // What shows before there is a model: nothing chosen.
    property playbackSettingsCopy noModel
    readonly property bool editable: model !== null && model.loaded && !model.resetting
    readonly property real inset: desktop ? 24 : 16

    // field: a PlaybackSettingsFields.PlaybackSettingsField.
    function set(field, value) { if (model) model.setValue(field, value) }

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (screen.AppNoticeScope.controller)
                screen.AppNoticeScope.show(message, level)
        }
        function onPrefetchOffConfirmationRequested(title, message, confirm) {
            const dialog = dialogs.get(prefetchDialog)
            dialog.title = title
            dialog.message = message
            dialog.confirmText = confirm
            dialog.open()
        }
    }

    component SectionHeader: Label {
        property bool first: false
        Layout.fillWidth: true
        Layout.topMargin: first ? 0 : 24
        Layout.bottomMargin: 8
        textFormat: Text.PlainText
        font.pixelSize: 16
        font.weight: Font.DemiBold
        color: Theme.colors.onSurface
        Accessible.role: Accessible.Heading
    }
    component Explanation: Label {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12
        color: Theme.colors.onSurfaceVariant
    }
    component Choice: ColumnLayout {
        id: choice
        property string label: ""
        property var options: []   // [{text, value}]
        property var current
        signal chosen(var value)
        Layout.fillWidth: true
        spacing: 2
        Label { text: choice.label; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
        TarloComboBox {
            id: box
            objectName: choice.objectName.length > 0 ? choice.objectName + "Box" : ""
            Layout.fillWidth: true
            enabled: screen.editable
            model: choice.options.map(o => o.text)
            currentIndex: {
                for (let i = 0; i < choice.options.length; ++i)
                    if (choice.options[i].value === choice.current) return i
                return -1
            }
            onActivated: index => choice.chosen(choice.options[index].value)
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "playbackSettingsBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Playback"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }
        AsyncBody {
            objectName: "playbackSettingsLoad"
            Layout.fillWidth: true
            Layout.fillHeight: true
            status: screen.model !== null && screen.model.loadFailed ? "error"
                  : screen.model !== null && screen.model.loaded ? "data" : "loading"
            loadingView: Component {
                Item { TarloBusyIndicator { anchors.centerIn: parent; running: true } }
            }
            errorTitle: "Could Not Load Playback Settings"
            canRetry: true
            onRetry: screen.model.retryLoad()
            Flickable {
                id: scroller
                objectName: "playbackSettingsList"
                anchors.fill: parent
                clip: true
                contentWidth: width
                contentHeight: form.implicitHeight + screen.inset + 16
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: TarloScrollBar {}

                // The item 0.02 of the way down the visible area, over 260 ms
                // (at once with reduced motion).
                function reveal(item) {
                    const y = item.mapToItem(form, 0, 0).y + screen.inset
                    const target = Math.max(0, Math.min(y - height * 0.02, contentHeight - height))
                    focusScroll.stop()
                    if (screen.reducedMotion) {
                        contentY = target
                        return
                    }
                    focusScroll.from = contentY
                    focusScroll.to = target
                    focusScroll.start()
                }
                NumberAnimation {
                    id: focusScroll
                    objectName: "playbackSettingsFocusScroll"
                    target: scroller
                    property: "contentY"
                    duration: 260
                    easing.type: Easing.OutCubic
                }

                ColumnLayout {
                    id: form
                    y: screen.inset
                    width: Math.min(1040, scroller.width - 2 * screen.inset)
                    x: (scroller.width - width) / 2
                    spacing: 0

                    // 1. Queue
                    SectionHeader { first: true; text: "Queue" }
                    Choice {
                        objectName: "playbackSettingsQueueEnd"
                        label: "When the queue ends"
                        options: [{ text: "Start again from the top", value: true }, { text: "Stop", value: false }]
                        current: screen.copy.queueEndStartAgain
                        onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.queueEndStartAgain, value)
                    }
                    Explanation {
                        text: "Sets the repeat mode a new queue starts with. You can still change repeat for the queue that is playing."
                        maximumLineCount: 6
                    }
                    Item { implicitHeight: 12 }
                    TarloSwitchListTile {
                        objectName: "playbackSettingsAlbumQueue"
                        Layout.fillWidth: true
                        horizontalInset: 0
                        title: "Album Queue"
                        subtitle: "Tapping a track in an album or playlist queues the whole list and starts playback at that track."
                        value: screen.copy.albumQueue === true
                        changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.albumQueue, v)) : null
                    }
                    TarloSwitchListTile {
                        objectName: "playbackSettingsLikedQueue"
                        visible: screen.copy.albumQueue === true
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        horizontalInset: 0
                        title: "Liked Queue"
                        subtitle: "Tapping a track on the Liked page queues all your liked songs and starts at that track."
                        value: screen.copy.likedQueue === true
                        changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.likedQueue, v)) : null
                    }

                    // 2. Transitions
                    SectionHeader { text: "Transitions" }
                    TarloSwitchListTile {
                        objectName: "playbackSettingsGapless"
                        Layout.fillWidth: true
                        horizontalInset: 0
                        title: "Enable Gapless Playback"
                        subtitle: "Preload tracks to reduce gaps between songs."
                        value: screen.copy.gapless === true
                        changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.gapless, v)) : null
                    }
                    ColumnLayout {
                        visible: screen.copy.gapless === true
                        Layout.fillWidth: true
                        Layout.leftMargin: 16
                        spacing: 0
                        TarloSwitchListTile {
                            objectName: "playbackSettingsCrossfade"
                            Layout.fillWidth: true
                            horizontalInset: 0
                            title: "Enable Cross-Fade"
                            subtitle: "Smoothly blend the end of one track into the start of the next."
                            value: screen.copy.crossfade === true
                            changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.crossfade, v)) : null
                        }
                        ColumnLayout {
                            visible: screen.copy.crossfade === true
                            Layout.fillWidth: true
                            spacing: 0
                            Label { text: "Duration: " + screen.copy.crossfadeSeconds + "s"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                            TarloSlider {
                                objectName: "playbackSettingsCrossfadeSlider"
                                Layout.fillWidth: true
                                from: 1; to: 12; stepSize: 1; snapMode: Slider.SnapAlways
                                enabled: screen.editable
                                currentValue: screen.copy.crossfadeSeconds || 5
                                valueLabel: Math.round(value) + "s"
                                onChangeRequested: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.crossfadeSeconds, Math.round(value))
                            }
                            Item { implicitHeight: 8 }
                            Choice {
                                objectName: "playbackSettingsCrossfadeMode"
                                label: "Cross-Fade Mode"
                                options: [{ text: "Normal", value: "normal" }, { text: "Smart", value: "smart" }]
                                current: screen.copy.crossfadeType
                                onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.crossfadeType, value)
                            }
                            Item { implicitHeight: 4 }
                            Explanation {
                                text: screen.copy.crossfadeType === "smart" ? "Only cross-fade between tracks from different albums."
                                                                            : "Cross-fade between every track."
                            }
                        }
                    }

                    // 3. Volume
                    SectionHeader { id: volumeHeader; objectName: "playbackSettingsVolumeHeader"; text: "Volume" }
                    Explanation { objectName: "volumeDescription"; text: screen.model ? screen.model.volumeDescription : "" }
                    Choice {
                        objectName: "playbackSettingsReplayGainMode"
                        label: "ReplayGain Mode"
                        options: [{ text: "Off", value: ReplayGainEnums.ReplayGainMode.off },
                                  { text: "Smart", value: ReplayGainEnums.ReplayGainMode.smart },
                                  { text: "Track", value: ReplayGainEnums.ReplayGainMode.track },
                                  { text: "Album", value: ReplayGainEnums.ReplayGainMode.album }]
                        current: screen.copy.replayGainMode
                        onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.replayGainMode, value)
                    }
                    Item { implicitHeight: 4 }
                    Explanation { objectName: "replayGainModeExplanation"; text: screen.model ? screen.model.modeExplanation : "" }
                    Repeater {
                        model: screen.model ? screen.model.coverageLines : []
                        Explanation {
                            required property string modelData
                            required property int index
                            Layout.topMargin: index === 0 ? 8 : 0
                            text: modelData
                        }
                    }
                    ColumnLayout {
                        visible: screen.model !== null && screen.model.levellingBlocksVisible
                        Layout.fillWidth: true
                        Layout.topMargin: 12
                        spacing: 0
                        RowLayout {
                            id: loudnessTitle
                            objectName: "setupHighlight-loudnessPresets"
                            spacing: 8
                            Label { text: "Loudness"; textFormat: Text.PlainText; wrapMode: Text.Wrap; color: Theme.colors.onSurface; font.weight: Font.DemiBold }
                            NewFeatureTag { visible: screen.model !== null && screen.model.loudnessNew }
                        }
                        Repeater {
                            model: screen.model ? screen.model.loudnessRows : []
                            TarloRadioDelegate {
                                id: loudnessRow
                                required property playbackLoudnessRow modelData
                                objectName: modelData.key
                                Layout.fillWidth: true
                                leftPadding: 0
                                rightPadding: 0
                                text: modelData.title
                                checked: modelData.selected
                                contentItem: ColumnLayout {
                                    spacing: 2
                                    Text {
                                        objectName: loudnessRow.objectName + "-title"
                                        Layout.fillWidth: true
                                        Layout.rightMargin: 32
                                        text: loudnessRow.modelData.title
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 15
                                        color: Theme.colors.onSurface
                                    }
                                    Text {
                                        objectName: loudnessRow.objectName + "-subtitle"
                                        Layout.fillWidth: true
                                        Layout.rightMargin: 32
                                        text: loudnessRow.modelData.subtitle
                                        textFormat: Text.PlainText
                                        wrapMode: Text.Wrap
                                        font.pixelSize: 13
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                }
                                onClicked: { screen.model.chooseLoudness(modelData.preset); checked = Qt.binding(() => modelData.selected) }
                            }
                        }
                        TarloSlider {
                            objectName: "loudness-custom-slider"
                            visible: screen.model !== null && screen.model.customSliderVisible
                            Layout.fillWidth: true
                            from: -6; to: 8; stepSize: 0.5; snapMode: Slider.SnapAlways
                            enabled: screen.editable
                            currentValue: screen.copy.customLoudnessDb || 0
                            valueLabel: screen.model ? screen.model.customSliderText : ""
                            semanticFormatter: v => screen.model ? screen.model.signedDbText(v) : ""
                            onChangeRequested: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.customLoudnessDb, value)
                        }
                        Explanation { visible: text.length > 0; text: screen.model ? screen.model.loudnessNote : "" }
                        Item { implicitHeight: 12 }
                        TarloSwitchListTile {
                            objectName: "replayGainUntagged-automatic"
                            Layout.fillWidth: true
                            horizontalInset: 0
                            title: screen.model ? screen.model.automaticTitle : ""
                            value: screen.model !== null && screen.model.automaticOn
                            changeHandler: screen.model && screen.model.automaticSwitchEnabled
                                           ? (v => screen.model.setAutomaticUntagged(v)) : null
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            Label { Layout.fillWidth: true; text: "Untagged songs"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                            TabularText {
                                objectName: "replayGainUntagged-value"
                                text: screen.model ? screen.model.untaggedShownText : ""
                                color: Theme.colors.onSurface
                            }
                        }
                        RowLayout {
                            Layout.fillWidth: true
                            LayoutMirroring.enabled: false
                            RulerStepToolButton {
                                objectName: "replayGainUntagged-minus"
                                stepper: screen.model ? screen.model.untaggedMinus : null
                            }
                            // The playback adjustment panel's ruler over the level
                            // divided by 10; linked (inactive) while automatic.
                            AdjustmentRuler {
                                objectName: "replayGainUntagged-ruler"
                                Layout.fillWidth: true
                                Layout.preferredHeight: implicitHeight
                                textScale: Theme.textScale
                                value: screen.model ? screen.model.untaggedRulerValue : 0
                                minimum: -1.5
                                maximum: 0
                                neutralValue: 0
                                pixelsPerUnit: 800
                                label: "Untagged songs"
                                valueLabel: screen.model ? screen.model.untaggedShownText : ""
                                labelScale: 10
                                labelUnit: "dB"
                                enabled: screen.model !== null && screen.model.untaggedControlsEnabled
                                linked: screen.model !== null && screen.model.automaticOn
                                outlineColor: Theme.colors.outline
                                outlineVariantColor: Theme.colors.outlineVariant
                                primaryColor: Theme.colors.primary
                                onChanged: value => screen.model.moveUntaggedRuler(value)
                                onChangeEnd: screen.model.commitUntagged()
                                Accessible.role: Accessible.Slider
                                Accessible.name: label
                                Accessible.description: valueLabel
                                Accessible.onIncreaseAction: stepBy(1)
                                Accessible.onDecreaseAction: stepBy(-1)
                            }
                            RulerStepToolButton {
                                objectName: "replayGainUntagged-plus"
                                stepper: screen.model ? screen.model.untaggedPlus : null
                            }
                        }
                        Item { implicitHeight: 4 }
                        Explanation {
                            text: "Level for songs with no ReplayGain data, including songs from online sources, so they don't play louder than tagged ones. Automatic uses your library's typical level."
                        }
                    }

                    // Speed & Pitch and everything after it, below the fold, are
                    // made once the first frame is shown.
                    Loader {
                        id: lowerSections
                        objectName: "playbackSettingsLowerSections"
                        Layout.fillWidth: true
                        active: firstFrame.passed
                        sourceComponent: ColumnLayout {
                            spacing: 0
                            // 4. Speed & Pitch: the panel applies and stores them itself;
                            // they are not part of the working copy.
                            SectionHeader { objectName: "playbackSettingsSpeedPitchHeader"; text: "Speed & Pitch" }
                            PlaybackAdjustmentPanel {
                                id: speedPitch
                                objectName: "playbackSettingsSpeedPitch"
                                Layout.fillWidth: true
                                showReset: true
                                panel: AppState ? PlayerScreens.createPlaybackAdjustmentPanel(speedPitch) : null
                                presetPicker: AppState && speedPitch.panel
                                              ? PlayerScreens.createPlaybackPresetPicker(speedPitch.panel) : null
                                onNoticeRequested: message => {
                                    if (screen.AppNoticeScope.controller)
                                        screen.AppNoticeScope.show(message, "error")
                                }
                            }

                            // 5. Streaming Quality
                            SectionHeader { text: "Streaming Quality" }
                            Label { text: "Wi-Fi Streaming"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                            Choice {
                                objectName: "playbackSettingsWifiBitRate"
                                label: "Max Bitrate"
                                options: [{ text: "Original Quality", value: null }, { text: "320 kbps", value: 320 }, { text: "256 kbps", value: 256 },
                                          { text: "192 kbps", value: 192 }, { text: "128 kbps", value: 128 }, { text: "96 kbps", value: 96 }]
                                current: screen.copy.wifiMaxBitRate > 0 ? screen.copy.wifiMaxBitRate : null
                                onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.wifiMaxBitRate, value)
                            }
                            Choice {
                                objectName: "playbackSettingsWifiFormat"
                                label: "Preferred Format"
                                options: [{ text: "Server Default", value: null }, { text: "MP3", value: "mp3" }, { text: "AAC", value: "aac" },
                                          { text: "OPUS", value: "opus" }, { text: "VORBIS", value: "vorbis" }]
                                current: screen.copy.wifiFormat.length > 0 ? screen.copy.wifiFormat : null
                                onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.wifiFormat, value)
                            }
                            Label { Layout.topMargin: 24; text: "Cellular Streaming"; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                            Choice {
                                objectName: "playbackSettingsCellularBitRate"
                                label: "Max Bitrate"
                                options: [{ text: "Original Quality", value: null }, { text: "320 kbps", value: 320 }, { text: "256 kbps", value: 256 },
                                          { text: "192 kbps", value: 192 }, { text: "128 kbps", value: 128 }, { text: "96 kbps", value: 96 }]
                                current: screen.copy.cellularMaxBitRate > 0 ? screen.copy.cellularMaxBitRate : null
                                onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.cellularMaxBitRate, value)
                            }
                            Choice {
                                objectName: "playbackSettingsCellularFormat"
                                label: "Preferred Format"
                                options: [{ text: "Server Default", value: null }, { text: "MP3", value: "mp3" }, { text: "AAC", value: "aac" },
                                          { text: "OPUS", value: "opus" }, { text: "VORBIS", value: "vorbis" }]
                                current: screen.copy.cellularFormat.length > 0 ? screen.copy.cellularFormat : null
                                onChosen: value => screen.set(PlaybackSettingsFields.PlaybackSettingsField.cellularFormat, value)
                            }
                            Item { implicitHeight: 12 }
                            TarloSwitchListTile {
                                objectName: "playbackSettingsCachedFirst"
                                Layout.fillWidth: true
                                horizontalInset: 0
                                title: "Play Cached Copies at Any Quality"
                                subtitle: "Use a song already cached on this device even if its quality differs from your streaming setting. Downloads always play from your device."
                                value: screen.copy.cachedPlaybackFirst === true
                                changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.cachedPlaybackFirst, v)) : null
                            }
                            TarloSwitchListTile {
                                objectName: "playbackSettingsPrefetch"
                                Layout.fillWidth: true
                                horizontalInset: 0
                                title: "Prefetch the next song on mobile data"
                                subtitle: "Download the next song ahead of time even on mobile data or a metered connection, so the song change is seamless."
                                value: screen.copy.prefetchNextOnMobileData === true
                                changeHandler: screen.editable ? (v => screen.model.requestPrefetch(v)) : null
                            }
                            TarloSwitchListTile {
                                objectName: "playbackSettingsFastSeeking"
                                Layout.fillWidth: true
                                horizontalInset: 0
                                title: "Fast Seeking"
                                subtitle: "Seeking ahead in a lossless song that is still downloading plays a high-quality compressed stream right away. Lossless returns on the next play."
                                value: screen.copy.fastSeeking === true
                                changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.fastSeeking, v)) : null
                            }

                            // 6. Lyrics
                            SectionHeader { text: "Lyrics" }
                            TarloSwitchListTile {
                                objectName: "playbackSettingsFullscreenLyrics"
                                Layout.fillWidth: true
                                horizontalInset: 0
                                title: "Fullscreen Mode Lyrics"
                                subtitle: "Open lyrics in fullscreen directly from Now Playing."
                                value: screen.copy.fullscreenLyrics === true
                                changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.fullscreenLyrics, v)) : null
                            }

                            // 7. Scrobbling
                            SectionHeader { text: "Scrobbling" }
                            TarloSwitchListTile {
                                objectName: "playbackSettingsScrobbleToggle"
                                Layout.fillWidth: true
                                horizontalInset: 0
                                title: "Enable Scrobbling"
                                subtitle: "Report tracks you play to the server (now-playing and play counts). Disable to listen anonymously."
                                value: screen.copy.scrobbleEnabled === true
                                changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.scrobbleEnabled, v)) : null
                            }

                            // 8. Experimental
                            SettingsCollapsibleGroup {
                                objectName: "playbackSettingsExperimental"
                                Layout.fillWidth: true
                                Layout.topMargin: 24
                                icon: "science"
                                title: "Experimental"
                                keepsContent: true
                                scrollsIntoView: false
                                content: Component {
                                    ColumnLayout {
                                        TarloSwitchListTile {
                                            objectName: "playbackSettingsMatchFlow"
                                            Layout.fillWidth: true
                                            Layout.leftMargin: 8
                                            Layout.rightMargin: 8
                                            horizontalInset: 0
                                            title: "Match Flow"
                                            subtitle: "Expand a selected master song into a saved local playback flow."
                                            value: screen.copy.matchFlow === true
                                            changeHandler: screen.editable ? (v => screen.set(PlaybackSettingsFields.PlaybackSettingsField.matchFlow, v)) : null
                                        }
                                        TarloItemDelegate {
                                            objectName: "playbackSettingsManageMatchFlows"
                                            visible: screen.copy.matchFlow === true
                                            Layout.fillWidth: true
                                            Layout.leftMargin: 8
                                            Layout.rightMargin: 8
                                            iconName: "account_tree"
                                            rightPadding: 16 + 20 + 8
                                            text: "Manage Match Flows"
                                            onClicked: screen.openMatchFlows()
                                            ShellIcon {
                                                objectName: "playbackSettingsManageMatchFlowsChevron"
                                                anchors.right: parent.right
                                                anchors.rightMargin: 16
                                                anchors.verticalCenter: parent.verticalCenter
                                                name: "chevron_right"
                                                size: 20
                                                color: Theme.colors.onSurfaceVariant
                                            }
                                        }
                                    }
                                }
                            }

                            // 9. Status and reset
                            RowLayout {
                                Layout.topMargin: 20
                                spacing: 8
                                TarloBusyIndicator {
                                    visible: screen.model !== null && screen.model.saving
                                    running: visible
                                    implicitWidth: 14; implicitHeight: 14
                                }
                                Label {
                                    objectName: "playbackSettingsStatus"
                                    text: screen.model ? screen.model.statusText : ""
                                    textFormat: Text.PlainText
                                    fontSizeMode: Text.HorizontalFit
                                    color: Theme.colors.onSurfaceVariant
                                }
                            }
                            TarloButton {
                                kind: "text"
                                objectName: "playbackSettingsReset"
                                Layout.topMargin: 12
                                flat: true
                                text: "Reset Defaults"
                                enabled: screen.editable
                                onClicked: screen.model.resetDefaults()
                            }
                        }
                    }
                }
            }
        }
    }

    AfterFirstFrame { id: firstFrame; host: screen }

    // The focus on the volume section, once per page, when the whole form is
    // there to scroll.
    property bool focusDone: false
    function focusVolumeOnce() {
        if (focusDone || !model || !model.focusReplayGain || !model.loaded || lowerSections.status !== Loader.Ready) return
        focusDone = true
        // After the frame that shows the form, while page and header are there.
        Qt.callLater(() => { if (screen && volumeHeader) scroller.reveal(volumeHeader) }) // qmllint disable type
    }
    Connections { target: screen.model; function onStateChanged() { screen.focusVolumeOnce() } }
    Connections { target: lowerSections; function onLoaded() { screen.focusVolumeOnce() } }

    // The loudness title reports how much of it is visible.
    function reportLoudness() {
        if (!model || !loudnessTitle.visible) return
        const top = loudnessTitle.mapToItem(scroller, 0, 0).y
        const h = Math.max(1, loudnessTitle.height)
        const visible = Math.max(0, Math.min(top + h, scroller.height) - Math.max(top, 0))
        model.reportLoudnessVisibility(visible / h)
    }
    Connections { target: scroller; function onContentYChanged() { screen.reportLoudness() } function onHeightChanged() { screen.reportLoudness() } }

    // Made on its first opening.
    FirstUseObjects {
        id: dialogs
        host: screen
    }
    Component {
        id: prefetchDialog
        TarloDialog {
            id: prefetchOffDialog
            objectName: "prefetchOffDialog"
            property string message: ""
            property string confirmText: ""
            modal: true
            width: Math.min(420, screen.width - 32)
            x: (screen.width - width) / 2
            y: (screen.height - height) / 2
            Label { text: prefetchOffDialog.message; textFormat: Text.PlainText; wrapMode: Text.Wrap; width: prefetchOffDialog.availableWidth }
            footer: TarloDialogButtonBox {
                TarloButton { kind: "text"; objectName: "prefetchOffCancel"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
                TarloButton { kind: "text"; objectName: "prefetchOffConfirm"; text: prefetchOffDialog.confirmText; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } // qmllint disable type
            }
            onAccepted: screen.model.confirmPrefetchOff()
        }
    }
}
