import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Match Flow" (desktop form): one card per flow, newest first, with its
// switch, its Rename and Delete menu and, expanded, its songs with the
// master first. The model decides and saves; this lays out.
DesktopFrame {
    id: screen
    objectName: "matchFlowScreen"
    property var model: null
    // The playing marker of the song rows; may be null.
    property var indicators: null
    readonly property int view: model ? model.view : ListBodies.ListBodyState.loading

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: "Match Flow"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.colors.onSurface
            }
            TarloButton {
                objectName: "matchFlowNewFlow"
                text: "New Flow"
                iconName: "add"
                onClicked: screen.model.newFlow()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TarloBusyIndicator {
                anchors.centerIn: parent
                visible: screen.view === ListBodies.ListBodyState.loading
                running: visible
            }
            ErrorState {
                objectName: "matchFlowError"
                anchors.fill: parent
                visible: screen.view === ListBodies.ListBodyState.error
                title: "Could Not Load Match Flow"
                canRetry: true
                onRetry: screen.model.retry()
            }
            EmptyState {
                objectName: "matchFlowEmpty"
                anchors.fill: parent
                visible: screen.view === ListBodies.ListBodyState.empty
                icon: "swap_horiz"
                title: "No Match Flows Yet"
                message: "Create a flow, choose a master song, then add the songs that should follow it."
                action: Component {
                    TarloButton {
                        objectName: "matchFlowEmptyNewFlow"
                        text: "New Flow"
                        onClicked: screen.model.newFlow()
                    }
                }
            }
            ListView {
                id: cards
                objectName: "matchFlowList"
                anchors.fill: parent
                visible: screen.view === ListBodies.ListBodyState.list
                clip: true
                spacing: 12
                model: screen.model
                delegate: flowCard
            }
        }
    }

    Component {
        id: flowCard
        Rectangle {
            id: card
            required property string flowId
            required property string flowName
            required property string songCountText
            required property bool flowEnabled
            required property bool flowExpanded
            required property var flowEntries
            objectName: "matchFlowCard-" + flowId
            width: ListView.view ? ListView.view.width : 0
            height: cardColumn.implicitHeight + 24
            radius: Theme.data ? Theme.data.lgRadius : 16
            color: Theme.colors.surfaceContainerHigh

            ColumnLayout {
                id: cardColumn
                x: 12
                y: 12
                width: card.width - 24
                spacing: 8
                RowLayout {
                    Layout.fillWidth: true
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            objectName: "matchFlowName-" + card.flowId
                            Layout.fillWidth: true
                            text: card.flowName
                            textFormat: Text.PlainText
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            elide: Text.ElideRight
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                            color: Theme.colors.onSurface
                        }
                        Text {
                            objectName: "matchFlowCount-" + card.flowId
                            text: card.songCountText
                            textFormat: Text.PlainText
                            color: Theme.colors.onSurfaceVariant
                        }
                    }
                    TarloSwitch {
                        objectName: "matchFlowSwitch-" + card.flowId
                        value: card.flowEnabled
                        changeHandler: function(on) { screen.model.setEnabled(card.flowId, on) }
                    }
                    TarloIconButton {
                        id: menuButton
                        objectName: "matchFlowMenu-" + card.flowId
                        text: IconSet.glyph("more_vert")
                        font.family: IconSet.family
                        Accessible.name: "More Options"
                        onClicked: {
                            flowMenu.flowId = card.flowId
                            flowMenu.show([{ text: "Rename", value: "rename", objectName: "matchFlowRename" },
                                           { text: "Delete", value: "delete", objectName: "matchFlowDelete",
                                             destructive: true }],
                                          menuButton.mapToGlobal(menuButton.width / 2, menuButton.height / 2))
                        }
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Text {
                        Layout.fillWidth: true
                        text: "Flow Contents"
                        textFormat: Text.PlainText
                        color: Theme.colors.onSurfaceVariant
                        TapHandler { onTapped: screen.model.toggleExpanded(card.flowId) }
                    }
                    TarloTooltip {
                        message: card.flowExpanded ? "Collapse Flow Contents" : "Expand Flow Contents"
                        TarloIconButton {
                            objectName: "matchFlowExpand-" + card.flowId
                            text: IconSet.glyph(card.flowExpanded ? "expand_less" : "expand_more")
                            font.family: IconSet.family
                            Accessible.name: card.flowExpanded ? "Collapse Flow Contents" : "Expand Flow Contents"
                            onClicked: screen.model.toggleExpanded(card.flowId)
                        }
                    }
                }
                // The contents; a disabled flow's are dimmed and inert.
                ColumnLayout {
                    id: contents
                    objectName: "matchFlowContents-" + card.flowId
                    Layout.fillWidth: true
                    visible: card.flowExpanded
                    enabled: card.flowEnabled
                    opacity: card.flowEnabled ? 1 : 0.5
                    spacing: 0
                    Text {
                        visible: card.flowEntries.length === 0
                        text: "Add a song to set the master."
                        textFormat: Text.PlainText
                        color: Theme.colors.onSurfaceVariant
                    }
                    ListView {
                        id: songRows
                        objectName: "matchFlowSongs-" + card.flowId
                        Layout.fillWidth: true
                        Layout.preferredHeight: contentHeight
                        visible: count > 0
                        // Sized to its rows inside the scrolling list of cards.
                        interactive: false
                        reuseItems: true
                        model: card.flowExpanded ? screen.model.songsOf(card.flowId) : null
                        delegate: Item {
                            id: songRow
                            required property string songId
                            required property string songTitle
                            required property string songSubtitle
                            required property bool master
                            required property bool external
                            required property bool resolved
                            required property string coverArt
                            required property int index
                            property real dragShift: 0
                            property bool dragging: false
                            readonly property bool active: songIndicator.active
                            objectName: "matchFlowSong-" + card.flowId + "-" + songId
                            width: ListView.view ? ListView.view.width : 0
                            height: 56
                            // A dragged row is raised over the others, full width.
                            z: dragging ? 2 : 1
                            transform: Translate { y: songRow.dragShift }
                            ListView.onReused: { dragShift = 0; dragging = false }
                            SongPlaybackIndicator {
                                id: songIndicator
                                source: screen.indicators
                                songId: songRow.songId
                            }
                            Rectangle {
                                objectName: "matchFlowSongShadow-" + songRow.songId
                                visible: songRow.dragging
                                x: 0
                                y: 3
                                width: parent.width
                                height: parent.height
                                radius: Theme.data ? Theme.data.mdRadius : 12
                                color: Qt.rgba(0, 0, 0, 0.24)
                            }
                            Rectangle {
                                objectName: "matchFlowSongSurface-" + songRow.songId
                                anchors.fill: parent
                                radius: Theme.data ? Theme.data.mdRadius : 12
                                color: songRow.dragging ? Theme.colors.surfaceContainerHighest
                                     : songRow.active ? Qt.alpha(Theme.colors.primary, 0.08) : "transparent"
                            }
                            RowLayout {
                                anchors.fill: parent
                                spacing: 8
                                ArtworkPlaybackMarker {
                                    Layout.preferredWidth: 44
                                    Layout.preferredHeight: 44
                                    playbackState: songIndicator.state
                                    CoverArtImage {
                                        anchors.fill: parent
                                        visible: songRow.resolved
                                        size: 44
                                        fetchSize: 88
                                        coverArtId: songRow.coverArt
                                        isRemoteSource: songRow.external
                                        remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                                    }
                                    ShellIcon {
                                        anchors.centerIn: parent
                                        visible: !songRow.resolved && !songRow.active
                                        name: "music_note"
                                        size: 20
                                        color: Theme.colors.onSurfaceVariant
                                    }
                                }
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    RowLayout {
                                        Text {
                                            objectName: "matchFlowSongTitle-" + songRow.songId
                                            Layout.fillWidth: true
                                            text: songRow.songTitle
                                            textFormat: Text.PlainText
                                            maximumLineCount: 2
                                            wrapMode: Text.Wrap
                                            elide: Text.ElideRight
                                            color: songRow.active ? Theme.colors.primary : Theme.colors.onSurface
                                        }
                                        Label {
                                            objectName: "matchFlowMaster-" + card.flowId
                                            visible: songRow.master
                                            text: "Master"
                                            textFormat: Text.PlainText
                                            padding: 4
                                            color: Theme.colors.onSecondaryContainer
                                            background: Rectangle { radius: 8; color: Theme.colors.secondaryContainer }
                                        }
                                    }
                                    RemoteSourceMetadataLine {
                                        Layout.fillWidth: true
                                        visible: songRow.songSubtitle.length > 0 || songRow.external
                                        isRemoteSource: songRow.external
                                        text: Text {
                                            text: songRow.songSubtitle
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            color: Theme.colors.onSurfaceVariant
                                        }
                                    }
                                }
                                TarloTooltip {
                                    message: "Remove"
                                    TarloIconButton {
                                        objectName: "matchFlowRemoveSong-" + card.flowId + "-" + songRow.songId
                                        text: IconSet.glyph("close")
                                        font.family: IconSet.family
                                        Accessible.name: "Remove"
                                        onClicked: screen.model.removeSong(card.flowId, songRow.songId)
                                    }
                                }
                                ShellIcon {
                                    objectName: "matchFlowDragHandle-" + card.flowId + "-" + songRow.songId
                                    Layout.preferredWidth: 48
                                    Layout.preferredHeight: 48
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    name: "drag_handle"
                                    size: 20
                                    color: Theme.colors.onSurfaceVariant
                                    Accessible.ignored: false
                                    Accessible.name: "Reorder"
                                    MouseArea {
                                        property real pressY: 0
                                        anchors.fill: parent
                                        preventStealing: true
                                        cursorShape: Qt.ClosedHandCursor
                                        onPressed: mouse => {
                                            pressY = mapToItem(songRows.contentItem, mouse.x, mouse.y).y
                                            songRow.dragShift = 0
                                            songRow.dragging = true
                                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.dragStart)
                                        }
                                        onPositionChanged: mouse => {
                                            songRow.dragShift = mapToItem(songRows.contentItem, mouse.x, mouse.y).y - pressY
                                        }
                                        onCanceled: {
                                            songRow.dragging = false
                                            songRow.dragShift = 0
                                        }
                                        onReleased: {
                                            const centre = songRow.y + songRow.height / 2 + songRow.dragShift
                                            const to = Math.max(0, Math.min(songRows.count - 1,
                                                                            Math.floor(centre / songRow.height)))
                                            songRow.dragging = false
                                            songRow.dragShift = 0
                                            Haptics.play(SettingsEnums.HapticCategory.listsAndMenus, HapticKinds.Haptic.dragEnd)
                                            screen.model.moveSong(card.flowId, songRow.index, to)
                                        }
                                    }
                                }
                            }
                        }
                    }
                    TarloButton {
                        objectName: "matchFlowAddSong-" + card.flowId
                        tonal: true
                        text: "Add Song"
                        iconName: "add"
                        onClicked: screen.model.addSong(card.flowId)
                    }
                }
            }
        }
    }

    DesktopContextMenu {
        id: flowMenu
        objectName: "matchFlowMenu"
        property string flowId: ""
        onFinished: value => {
            if (value === "rename") {
                renameDialog.flowId = flowId
                renameField.text = screen.model.nameOf(flowId)
                renameDialog.open()
            } else if (value === "delete") {
                deleteDialog.flowId = flowId
                deleteDialog.open()
            }
        }
    }

    TarloDialog {
        id: renameDialog
        objectName: "matchFlowRenameDialog"
        property string flowId: ""
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, screen.width)
        title: "Rename Flow"
        onOpened: renameField.forceActiveFocus()
        function save() {
            screen.model.rename(flowId, renameField.text)
            close()
        }
        contentItem: Column {
            spacing: 6
            Text {
                objectName: "matchFlowRenameLabel"
                text: "Flow Name"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: renameField.activeFocus ? Theme.colors.primary : Theme.colors.onSurfaceVariant
            }
            TarloTextField {
                id: renameField
                objectName: "matchFlowRenameField"
                width: parent.width
                Accessible.name: "Flow Name"
                onAccepted: renameDialog.save()
            }
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            TarloButton {
                kind: "text"
                objectName: "matchFlowRenameCancel"
                text: "Cancel"
                flat: true
                onClicked: renameDialog.close()
            }
            TarloButton {
                objectName: "matchFlowRenameSave"
                text: "Save"
                highlighted: true
                onClicked: renameDialog.save()
            }
        }
    }

    // The shared question: "Cancel" and the filled "Delete".
    ConfirmDialog {
        id: deleteDialog
        objectName: "matchFlowDeleteDialog"
        property string flowId: ""
        width: Math.min(420, screen.width)
        title: "Delete Flow?"
        message: deleteDialog.flowId.length > 0 && screen.model ? screen.model.deleteMessage(deleteDialog.flowId) : ""
        confirmText: "Delete"
        confirmKey: "matchFlowDeleteConfirm"
        onConfirmed: screen.model.remove(deleteDialog.flowId)
    }
}
