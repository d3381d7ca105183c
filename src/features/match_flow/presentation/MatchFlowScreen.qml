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
    readonly property string view: model ? model.view : "loading"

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
                text: "+  New Flow"
                onClicked: screen.model.newFlow()
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            BusyIndicator {
                anchors.centerIn: parent
                visible: screen.view === "loading"
                running: visible
            }
            ErrorState {
                objectName: "matchFlowError"
                anchors.fill: parent
                visible: screen.view === "error"
                title: "Could Not Load Match Flow"
                canRetry: true
                onRetry: screen.model.retry()
            }
            EmptyState {
                objectName: "matchFlowEmpty"
                anchors.fill: parent
                visible: screen.view === "empty"
                icon: "\u21C9"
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
                visible: screen.view === "list"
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
                    Switch {
                        objectName: "matchFlowSwitch-" + card.flowId
                        checked: card.flowEnabled
                        onToggled: screen.model.setEnabled(card.flowId, checked)
                    }
                    ToolButton {
                        id: menuButton
                        objectName: "matchFlowMenu-" + card.flowId
                        text: "\u22EE"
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
                        ToolButton {
                            objectName: "matchFlowExpand-" + card.flowId
                            text: card.flowExpanded ? "\u25B4" : "\u25BE"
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
                    Repeater {
                        id: songRows
                        model: card.flowEntries
                        delegate: Item {
                            id: songRow
                            required property var modelData
                            required property int index
                            property real dragShift: 0
                            objectName: "matchFlowSong-" + card.flowId + "-" + modelData.songId
                            Layout.fillWidth: true
                            implicitHeight: 56
                            z: dragShift !== 0 ? 2 : 1
                            transform: Translate { y: songRow.dragShift }
                            RowLayout {
                                anchors.fill: parent
                                spacing: 8
                                ColumnLayout {
                                    Layout.fillWidth: true
                                    spacing: 2
                                    RowLayout {
                                        Text {
                                            objectName: "matchFlowSongTitle-" + songRow.modelData.songId
                                            Layout.fillWidth: true
                                            text: songRow.modelData.title
                                            textFormat: Text.PlainText
                                            maximumLineCount: 2
                                            elide: Text.ElideRight
                                            color: Theme.colors.onSurface
                                        }
                                        Label {
                                            objectName: "matchFlowMaster-" + card.flowId
                                            visible: songRow.modelData.master
                                            text: "Master"
                                            textFormat: Text.PlainText
                                            padding: 4
                                            color: Theme.colors.onSecondaryContainer
                                            background: Rectangle { radius: 8; color: Theme.colors.secondaryContainer }
                                        }
                                    }
                                    RemoteSourceMetadataLine {
                                        Layout.fillWidth: true
                                        visible: songRow.modelData.subtitle.length > 0 || songRow.modelData.external
                                        isRemoteSource: songRow.modelData.external
                                        text: Text {
                                            text: songRow.modelData.subtitle
                                            textFormat: Text.PlainText
                                            elide: Text.ElideRight
                                            color: Theme.colors.onSurfaceVariant
                                        }
                                    }
                                }
                                TarloTooltip {
                                    message: "Remove"
                                    ToolButton {
                                        objectName: "matchFlowRemoveSong-" + card.flowId + "-" + songRow.modelData.songId
                                        text: "\u2715"
                                        Accessible.name: "Remove"
                                        onClicked: screen.model.removeSong(card.flowId, songRow.modelData.songId)
                                    }
                                }
                                Text {
                                    objectName: "matchFlowDragHandle-" + card.flowId + "-" + songRow.modelData.songId
                                    Layout.preferredWidth: 48
                                    Layout.preferredHeight: 48
                                    horizontalAlignment: Text.AlignHCenter
                                    verticalAlignment: Text.AlignVCenter
                                    text: "\u2261"
                                    textFormat: Text.PlainText
                                    font.pixelSize: 20
                                    color: Theme.colors.onSurfaceVariant
                                    Accessible.name: "Reorder"
                                    MouseArea {
                                        property real pressY: 0
                                        anchors.fill: parent
                                        preventStealing: true
                                        cursorShape: Qt.ClosedHandCursor
                                        onPressed: mouse => {
                                            pressY = mapToItem(contents, mouse.x, mouse.y).y
                                            Haptics.play("listsAndMenus", "dragStart")
                                        }
                                        onPositionChanged: mouse => {
                                            songRow.dragShift = mapToItem(contents, mouse.x, mouse.y).y - pressY
                                        }
                                        onCanceled: songRow.dragShift = 0
                                        onReleased: {
                                            const centre = songRow.y + songRow.height / 2 + songRow.dragShift
                                            const to = Math.max(0, Math.min(card.flowEntries.length - 1,
                                                                            Math.floor(centre / songRow.height)))
                                            songRow.dragShift = 0
                                            Haptics.play("listsAndMenus", "dragEnd")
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
                        text: "+  Add Song"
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

    Dialog {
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
        contentItem: TextField {
            id: renameField
            objectName: "matchFlowRenameField"
            placeholderText: "Flow Name"
            onAccepted: renameDialog.save()
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                objectName: "matchFlowRenameCancel"
                text: "Cancel"
                flat: true
                onClicked: renameDialog.close()
            }
            Button {
                objectName: "matchFlowRenameSave"
                text: "Save"
                highlighted: true
                onClicked: renameDialog.save()
            }
        }
    }

    Dialog {
        id: deleteDialog
        objectName: "matchFlowDeleteDialog"
        property string flowId: ""
        modal: true
        anchors.centerIn: parent
        width: Math.min(420, screen.width)
        title: "Delete Flow?"
        contentItem: Label {
            objectName: "matchFlowDeleteMessage"
            text: deleteDialog.flowId.length > 0 && screen.model ? screen.model.deleteMessage(deleteDialog.flowId) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
        }
        footer: RowLayout {
            Item { Layout.fillWidth: true }
            Button {
                objectName: "matchFlowDeleteCancel"
                text: "Cancel"
                flat: true
                onClicked: deleteDialog.close()
            }
            Button {
                objectName: "matchFlowDeleteConfirm"
                text: "Delete"
                onClicked: {
                    screen.model.remove(deleteDialog.flowId)
                    deleteDialog.close()
                }
            }
        }
    }
}
