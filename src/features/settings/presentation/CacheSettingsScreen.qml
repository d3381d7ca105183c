import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The "Storage & Cache" page over CacheSettingsViewModel: every value, text
// and enabled state comes from the model; sliders store only on release.
Rectangle {
    id: screen
    objectName: "cacheSettingsScreen"
    property CacheSettingsViewModel model: null
    property bool desktop: !ShellScope.adaptiveContext.valid || ShellScope.adaptiveContext.isDesktop
    signal back()
    // After both questions of "Reset Caches & Rebuild Library".
    signal rebuildRequested(bool meteredAllowed)
    // Whether the sync network policy reports a metered connection.
    property var meteredNow: () => false
    color: Theme.colors.pageBackground

    Connections {
        target: screen.model
        function onNoticeRequested(message, level) {
            if (!screen.AppNoticeScope.controller)
                return
            // Each success of this page replaces the notice showing.
            if (level === "success")
                screen.AppNoticeScope.showSuccessReplacing(message)
            else
                screen.AppNoticeScope.show(message, level)
        }
    }

    component SectionTitle: Label {
        Layout.fillWidth: true
        Layout.topMargin: 8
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
    component ActionRow: TarloItemDelegate {
        id: action
        property string iconName: ""
        property string title: ""
        property string subtitle: ""
        Layout.fillWidth: true
        contentItem: RowLayout {
            spacing: 16
            ShellIcon { name: action.iconName; size: 20; color: Theme.colors.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label { text: action.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.fillWidth: true }
                Label {
                    text: action.subtitle
                    visible: text.length > 0
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                    Layout.fillWidth: true
                }
            }
        }
    }
    component ValueRow: RowLayout {
        property string title: ""
        property string value: ""
        Layout.fillWidth: true
        Label { text: parent.title; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.fillWidth: true }
        Label { text: parent.value; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.margins: 12
            TarloIconButton {
                objectName: "cacheSettingsBack"
                visible: screen.desktop
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                ToolTip.visible: hovered
                ToolTip.text: "Back"
                onClicked: screen.back()
            }
            Label { text: "Storage & Cache"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        }

        // While a clear or delete runs: only this.
        ColumnLayout {
            objectName: "cacheSettingsBusy"
            visible: screen.model !== null && screen.model.busy
            Layout.alignment: Qt.AlignCenter
            Layout.fillHeight: true
            TarloBusyIndicator { running: parent.visible; Layout.alignment: Qt.AlignHCenter }
            Label { text: "Clearing cache\u2026"; textFormat: Text.PlainText; color: Theme.colors.onSurface; Layout.alignment: Qt.AlignHCenter }
        }

        Flickable {
            id: scroller
            objectName: "cacheSettingsList"
            visible: screen.model !== null && !screen.model.busy
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: form.implicitHeight + 32
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: TarloScrollBar {}

            ColumnLayout {
                id: form
                y: 16
                width: Math.min(1040, scroller.width - 32)
                x: (scroller.width - width) / 2
                spacing: 4

                SectionTitle { text: "Streaming Cache" }
                Explanation { text: "Recently streamed tracks are cached automatically. Oldest tracks are evicted when the budget is exceeded." }
                TarloBusyIndicator {
                    visible: screen.model !== null && screen.model.statsState === CacheSettings.CacheStatsState.loading
                    running: visible
                }
                ColumnLayout {
                    objectName: "cacheStatsCard"
                    visible: screen.model !== null && screen.model.statsState === CacheSettings.CacheStatsState.value
                    Layout.fillWidth: true
                    Label { objectName: "cacheStatsUsage"; text: screen.model ? screen.model.statsUsageText : ""; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    // 8 high, clipped to the extra-small corner radius.
                    Rectangle {
                        objectName: "cacheStatsBar"
                        Layout.fillWidth: true
                        implicitHeight: 8
                        radius: Theme.data.xsRadius
                        color: Theme.colors.surfaceContainerHighest
                        clip: true
                        Rectangle {
                            objectName: "cacheStatsBarFill"
                            height: parent.height
                            width: parent.width * Math.max(0, Math.min(1, screen.model ? screen.model.statsFraction : 0))
                            radius: parent.radius
                            color: Theme.colors.primary
                        }
                    }
                    Label { objectName: "cacheStatsTracks"; text: screen.model ? screen.model.statsTracksText : ""; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                }
                // Caching the current track: the known share as a ring,
                // else a spinning circle.
                RowLayout {
                    objectName: "cacheActivityRow"
                    visible: screen.model !== null && screen.model.caching
                    spacing: 8
                    readonly property real progress: screen.model ? screen.model.cachingProgress : -1
                    readonly property bool determinate: progress > 0 && progress < 1
                    Item {
                        implicitWidth: 20
                        implicitHeight: 20
                        ProgressRing {
                            objectName: "cacheActivityRing"
                            anchors.fill: parent
                            visible: parent.parent.determinate // qmllint disable type
                            strokeWidth: 2.5
                            progress: Math.max(0, parent.parent.progress) // qmllint disable type
                            color: Theme.colors.primary
                        }
                        TarloBusyIndicator {
                            objectName: "cacheActivitySpinner"
                            anchors.fill: parent
                            visible: !parent.parent.determinate // qmllint disable type
                            running: !parent.parent.determinate && screen.model !== null && screen.model.caching // qmllint disable type
                        }
                    }
                    Label { objectName: "cacheActivity"; text: screen.model ? screen.model.cachingText : ""; textFormat: Text.PlainText; color: Theme.colors.onSurfaceVariant }
                }
                ColumnLayout {
                    visible: screen.model !== null && screen.model.budgetLoaded
                    Layout.fillWidth: true
                    ValueRow { objectName: "cacheBudgetRow"; title: "Cache Budget"; value: screen.model ? screen.model.budgetText : "" }
                    TarloSlider {
                        objectName: "cacheBudgetSlider"
                        Layout.fillWidth: true
                        from: 500
                        to: 10240
                        stepSize: (10240 - 500) / 19
                        snapMode: Slider.SnapAlways
                        currentValue: screen.model ? screen.model.budgetMb : 2048
                        valueLabel: screen.model ? screen.model.budgetText : ""
                        onChangeRequested: value => screen.model.moveBudget(value)
                        onChangeEnded: value => { screen.model.moveBudget(value); screen.model.releaseBudget() }
                    }
                }
                ActionRow {
                    objectName: "clearStreamingCache"
                    iconName: "delete_outline"
                    title: "Clear Streaming Cache"
                    onClicked: clearStreaming.open()
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant; Layout.topMargin: 8 }
                SectionTitle { text: "Cover Art Cache" }
                Explanation { text: "Cached album artwork images. Larger limits reduce network requests but use more storage." }
                Label {
                    objectName: "coverStorageUsed"
                    visible: screen.model !== null && screen.model.storageMeasured
                    text: "Storage used: <b>" + (screen.model ? screen.model.coverStorageText : "") + "</b>"
                    textFormat: Text.StyledText
                    color: Theme.colors.onSurface
                }
                ColumnLayout {
                    visible: screen.model !== null && screen.model.coverLimitLoaded
                    Layout.fillWidth: true
                    TarloSwitchListTile {
                        objectName: "coverArtNoLimit"
                        Layout.fillWidth: true
                        horizontalInset: 0
                        title: "No Limit"
                        subtitle: "Store all cover art on disk without restriction."
                        value: screen.model !== null && screen.model.noCoverLimit
                        changeHandler: v => screen.model.setNoCoverLimit(v)
                    }
                    ValueRow {
                        visible: screen.model !== null && !screen.model.noCoverLimit
                        objectName: "coverLimitRow"
                        title: "Maximum Images"
                        value: screen.model ? screen.model.coverLimitText : ""
                    }
                    TarloSlider {
                        objectName: "coverLimitSlider"
                        visible: screen.model !== null && !screen.model.noCoverLimit
                        Layout.fillWidth: true
                        from: 500
                        to: 20000
                        stepSize: 500
                        snapMode: Slider.SnapAlways
                        currentValue: screen.model ? screen.model.coverLimit : 500
                        valueLabel: screen.model ? screen.model.coverLimitText : ""
                        onChangeRequested: value => screen.model.moveCoverLimit(value)
                        onChangeEnded: value => { screen.model.moveCoverLimit(value); screen.model.releaseCoverLimit() }
                    }
                    Explanation { text: "Changes take effect after restarting the app." }
                }
                ColumnLayout {
                    visible: screen.model !== null && screen.model.preCaching
                    Layout.fillWidth: true
                    Label { objectName: "preCacheProgress"; text: screen.model ? screen.model.preCacheText : ""; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    TarloProgressBar {
                        Layout.fillWidth: true
                        indeterminate: screen.model !== null && screen.model.preCacheFraction < 0
                        value: screen.model ? Math.max(0, screen.model.preCacheFraction) : 0
                    }
                }
                ActionRow {
                    objectName: "preCacheAllCoverArt"
                    visible: screen.model !== null && screen.model.preCacheOffered
                    iconName: "download"
                    title: "Pre-Cache All Album Art"
                    subtitle: "Download artwork for every album to the device now. Only available when cover art cache has no limit."
                    onClicked: screen.model.preCacheAllCoverArt()
                }
                ActionRow {
                    objectName: "clearCoverArtCache"
                    iconName: "image"
                    title: "Clear Cover Art Cache"
                    onClicked: clearCovers.open()
                }

                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.colors.outlineVariant; Layout.topMargin: 8 }
                SectionTitle { text: "Reset" }
                ActionRow {
                    objectName: "deleteAllPresets"
                    enabled: screen.model !== null && !screen.model.busy
                    iconName: "delete_outline"
                    title: "Delete All Presets"
                    subtitle: "Remove all saved Looks and Speed & Pitch presets."
                    onClicked: deletePresets.open()
                }
                ActionRow {
                    objectName: "resetCachesAndRebuild"
                    enabled: screen.model !== null && !screen.model.busy
                    iconName: "build"
                    title: "Reset Caches & Rebuild Library"
                    subtitle: "Clear local streaming and artwork caches plus library metadata, then rebuild from the server. Downloaded music is kept."
                    onClicked: resetFirst.open()
                }
            }
        }
    }

    ConfirmDialog {
        id: clearStreaming
        objectName: "clearStreamingCacheConfirm"
        title: "Clear Streaming Cache"
        message: "Clear all cached streaming audio? This cannot be undone."
        confirmText: "Clear Streaming Cache"
        destructive: true
        onConfirmed: screen.model.clearStreamingCache()
    }
    ConfirmDialog {
        id: clearCovers
        objectName: "clearCoverArtCacheConfirm"
        title: "Clear Cover Art Cache"
        message: "Clear all cached cover art images?"
        confirmText: "Clear Cover Art Cache"
        destructive: true
        onConfirmed: screen.model.clearCoverArtCache()
    }
    ConfirmDialog {
        id: deletePresets
        objectName: "deleteAllPresetsConfirm"
        title: "Delete all presets?"
        message: "This permanently deletes every saved appearance Look and Speed & Pitch preset, their selections, and any older Fine-Tune color presets. Your current speed, pitch and appearance values stay as they are."
        confirmText: "Delete All Presets"
        destructive: true
        onConfirmed: screen.model.deleteAllPresets()
    }
    ConfirmDialog {
        id: resetFirst
        objectName: "resetCachesConfirm"
        title: "Reset Caches & Rebuild Library?"
        message: "This permanently deletes your streaming cache, cover art cache, and local library metadata. Downloaded music will be kept. Tarlo will then rebuild your library from the server."
        confirmText: "Reset Caches & Rebuild"
        destructive: true
        onConfirmed: {
            if (screen.meteredNow()) // qmllint disable type
                resetMetered.open()
            else
                screen.rebuildRequested(false)
        }
    }
    ConfirmDialog {
        id: resetMetered
        objectName: "resetCachesMeteredConfirm"
        title: "Rebuild Library on Mobile Data?"
        message: "Rebuilding your library can download a large amount of metadata over your current connection."
        confirmText: "Rebuild on Mobile Data"
        onConfirmed: screen.rebuildRequested(true)
    }
}
