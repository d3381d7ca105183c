import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Track Info of the current song on the desktop: a dialog of two columns,
// what plays and the stored file on the left, the tags and the library's
// data on the right. It follows a track change while open. Every text from
// the server or the library is plain text.
Popup {
    id: dialog
    objectName: "mediaInfoDialog"
    property var shellState: null
    property var model: null
    modal: true
    // Holds the focus, so Escape closes the dialog and not a sheet beneath it.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    width: parent ? Math.min(parent.width - 48, 760) : 760
    height: parent ? Math.min(parent.height - 48, content.implicitHeight + 24) : 600
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    padding: 0
    onAboutToShow: if (model === null && shellState !== null) model = shellState.createMediaInfo(dialog)
    background: Rectangle { color: Theme.colors.dialogBackground; radius: 24 }

    component Rows: Column {
        // A list of mediaInfoRow (a list of a value type has no QML type in Qt 6.4).
        property var rows: []
        spacing: 4
        Repeater {
            model: parent.rows
            delegate: Flow {
                required property mediaInfoRow modelData
                width: parent.width
                spacing: 4
                Accessible.role: Accessible.StaticText
                Accessible.name: modelData.label + ": " + modelData.value
                Text {
                    width: modelData.stacked ? parent.width : 100
                    text: modelData.label
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                TextEdit {
                    width: modelData.stacked ? parent.width : parent.width - 104
                    text: modelData.value
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurface
                }
            }
        }
    }
    component Group: Rectangle {
        property string title: ""
        property string subtitle: ""
        default property alias content: body.data
        width: parent ? parent.width : 0
        height: groupColumn.implicitHeight + 20
        radius: 16
        color: Theme.colors.surfaceContainerHigh
        objectName: "mediaInfoGroup:" + title
        Column {
            id: groupColumn
            x: 14
            y: 10
            width: parent.width - 28
            spacing: 6
            Flow {
                width: parent.width
                spacing: 8
                Text { text: title; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.colors.onSurface; Accessible.role: Accessible.Heading }
                Text { visible: subtitle !== ""; text: subtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            }
            Column { id: body; width: parent.width; spacing: 6 }
        }
    }

    contentItem: Flickable {
        contentHeight: content.implicitHeight
        clip: true
        Accessible.role: Accessible.Dialog
        Accessible.name: "Track Info"
        Column {
            id: content
            width: parent.width
            spacing: 0
            RowLayout {
                width: parent.width
                spacing: 12
                Item { Layout.preferredWidth: 4 }
                // The song's cover, shown as the row sees it (its remote mark left out).
                CoverArtImage {
                    objectName: "mediaInfoCover"
                    visible: dialog.model !== null && dialog.model.hasInfo
                    Layout.preferredWidth: 56
                    Layout.minimumWidth: 56
                    Layout.preferredHeight: 56
                    Layout.alignment: Qt.AlignTop
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    coverArtId: dialog.model !== null ? dialog.model.coverArtId : ""
                    size: 56
                    fit: 0
                    borderRadius: 12
                    placeholderIcon: "album"
                    fadeInDuration: 150
                    loadPriority: 1
                    isRemoteSource: dialog.model !== null && dialog.model.remote
                    remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                }
                Column {
                    Layout.fillWidth: true
                    Layout.topMargin: 12
                    Layout.bottomMargin: 12
                    Text {
                        objectName: "mediaInfoTitle"
                        width: parent.width
                        text: dialog.model !== null ? dialog.model.title : "Track Info"
                        textFormat: Text.PlainText
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        font.pixelSize: 16
                        color: Theme.colors.onSurface
                        Accessible.role: Accessible.Heading
                    }
                    Text {
                        width: parent.width
                        visible: text !== ""
                        text: dialog.model !== null ? dialog.model.subtitle : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                PlayerIconButton {
                    Layout.rightMargin: 8
                    key: "mediaInfoCloseButton"
                    icon: "close"
                    message: "Close"
                    onPressed: dialog.close()
                }
            }
            Text {
                objectName: "mediaInfoEmpty"
                visible: dialog.model !== null && !dialog.model.hasInfo && !dialog.model.songLoading
                x: 16
                bottomPadding: 24
                text: "No track information"
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
            }
            Item {
                visible: dialog.model !== null && dialog.model.hasInfo
                width: parent.width
                height: columns.implicitHeight + (status.visible ? status.implicitHeight : 0) + 16
                readonly property bool rightShown: dialog.model !== null
                    && (dialog.model.trackRows.length > 0 || dialog.model.libraryRows.length > 0)
                Row {
                    id: columns
                    x: 16
                    width: parent.width - 32
                    spacing: 10
                    Column {
                        width: parent.parent.rightShown ? (parent.width - 10) / 2 : parent.width // qmllint disable type
                        spacing: 10
                        Group {
                            title: "Now playing"
                            Flow {
                                width: parent.width
                                spacing: 8
                                Text { text: dialog.model !== null ? dialog.model.sourceTitle : ""; textFormat: Text.PlainText; font.pixelSize: 14; color: Theme.colors.onSurface }
                                Text { text: dialog.model !== null ? dialog.model.sourceSubtitle : ""; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                            }
                            Flow {
                                objectName: "mediaInfoPills"
                                width: parent.width
                                spacing: 6
                                Repeater {
                                    model: dialog.model !== null ? dialog.model.playingQuality : []
                                    delegate: Rectangle {
                                        required property string modelData
                                        required property int index
                                        width: pill.implicitWidth + 20
                                        height: pill.implicitHeight + 6
                                        radius: height / 2
                                        color: index === 0 ? Theme.colors.secondaryContainer : Theme.colors.surfaceContainerHighest
                                        Text { id: pill; anchors.centerIn: parent; text: modelData; textFormat: Text.PlainText; font.pixelSize: 12
                                               color: index === 0 ? Theme.colors.onSecondaryContainer : Theme.colors.onSurface }
                                    }
                                }
                            }
                            Row {
                                visible: dialog.model !== null && dialog.model.storedQuality !== ""
                                spacing: 8
                                Accessible.role: Accessible.StaticText
                                Accessible.name: "Original: " + (dialog.model !== null ? dialog.model.storedQuality : "")
                                Text { text: "Original"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
                                Text { text: dialog.model !== null ? dialog.model.storedQuality : ""; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurface }
                            }
                        }
                        Group {
                            title: dialog.model !== null ? dialog.model.fileTitle : ""
                            subtitle: dialog.model !== null ? dialog.model.fileSubtitle : ""
                            Flow {
                                width: parent.width
                                spacing: 6
                                Repeater {
                                    model: dialog.model !== null ? dialog.model.fileRows : []
                                    delegate: Rectangle {
                                        required property mediaInfoRow modelData
                                        width: (parent.width - 12) / 3
                                        height: tile.implicitHeight + 10
                                        radius: 8
                                        color: Theme.colors.surfaceContainerHighest
                                        Accessible.role: Accessible.StaticText
                                        Accessible.name: modelData.label + ": " + modelData.value
                                        Column {
                                            id: tile
                                            x: 10; y: 5
                                            width: parent.width - 20
                                            Text { width: parent.width; text: modelData.label; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 11; color: Theme.colors.onSurfaceVariant }
                                            Text { width: parent.width; text: modelData.value; textFormat: Text.PlainText; elide: Text.ElideRight; font.pixelSize: 14; color: Theme.colors.onSurface }
                                        }
                                    }
                                }
                            }
                            Rows { width: parent.width; rows: dialog.model !== null ? dialog.model.serverRows : [] }
                        }
                    }
                    Column {
                        visible: parent.parent.rightShown // qmllint disable type
                        width: visible ? (parent.width - 10) / 2 : 0
                        spacing: 10
                        Group {
                            visible: dialog.model !== null && dialog.model.trackRows.length > 0
                            title: "Track"
                            Rows { width: parent.width; rows: dialog.model !== null ? dialog.model.trackRows : [] }
                        }
                        Group {
                            visible: dialog.model !== null && dialog.model.libraryRows.length > 0
                            title: "Library & IDs"
                            Rows { width: parent.width; rows: dialog.model !== null ? dialog.model.libraryRows : [] }
                        }
                    }
                }
                // Under both columns: how the server's details fared.
                Text {
                    id: status
                    objectName: "mediaInfoStatus"
                    x: 16
                    y: columns.implicitHeight
                    width: parent.width - 32
                    visible: text !== ""
                    text: dialog.model !== null ? dialog.model.status : ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
    }
}
