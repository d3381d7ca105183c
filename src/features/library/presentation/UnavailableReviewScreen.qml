import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The review of items the server no longer has: keep them, remove them
// from Liked after a question, or relink them to a library item after a
// preview of what moves.
Item {
    id: screen
    objectName: "unavailableReviewScreen"
    property UnavailableReviewScreenModel model: null
    signal back()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            Layout.leftMargin: 16
            spacing: 8
            TarloIconButton {
                objectName: "unavailableReviewBack"
                flat: true
                text: IconSet.glyph("arrow_back")
                font.family: IconSet.family
                onClicked: screen.back()
            }
            Label {
                text: "Unavailable Items"
                textFormat: Text.PlainText
                font.pixelSize: 22
                font.bold: true
                color: Theme.colors.onSurface
            }
            Item { Layout.fillWidth: true }
        }
        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            TarloBusyIndicator {
                anchors.centerIn: parent
                running: screen.model !== null && screen.model.status === ListBodies.ListBodyState.loading
                visible: running
            }
            Label {
                objectName: "unavailableReviewMessage"
                anchors.centerIn: parent
                visible: screen.model !== null && (screen.model.status === ListBodies.ListBodyState.error || screen.model.status === ListBodies.ListBodyState.empty)
                text: screen.model && screen.model.status === ListBodies.ListBodyState.error ? "Could not load the review list."
                                                                     : "No unavailable items are waiting for review."
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
            }
            ListView {
                id: list
                objectName: "unavailableReviewList"
                anchors.fill: parent
                anchors.margins: 16
                visible: screen.model !== null && screen.model.status === ListBodies.ListBodyState.list
                clip: true
                spacing: 8
                model: screen.model ? screen.model.entries : []
                delegate: Loader {
                    required property reviewEntryView modelData
                    width: list.width
                    sourceComponent: modelData.kind === UnavailableReview.ReviewEntryKind.introduction ? intro
                                   : modelData.kind === UnavailableReview.ReviewEntryKind.heading ? heading : card
                    property reviewEntryView entry: modelData
                }
            }
        }
    }

    Component {
        id: intro
        ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: parent.parent.entry.title // qmllint disable type
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurface
            }
            RowLayout {
                spacing: 8
                TarloButton {
                    objectName: "reviewKeepAll"
                    kind: "outlined"
                    text: "Keep All"
                    onClicked: screen.model.keepAll()
                }
                TarloButton {
                    kind: "text"
                    objectName: "reviewRemoveAll"
                    flat: true
                    visible: parent.parent.parent.entry.offersRemoveAll // qmllint disable type
                    text: "Remove All from Liked"
                    onClicked: screen.model.askRemoveAll()
                }
            }
        }
    }
    Component {
        id: heading
        Column {
            topPadding: 12
            Label {
                text: parent.parent.entry.title // qmllint disable type
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.colors.onSurface
                Accessible.role: Accessible.Heading
            }
            Label {
                visible: text.length > 0
                text: parent.parent.entry.subtitle // qmllint disable type
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
            }
        }
    }
    Component {
        id: card
        Rectangle {
            id: cardItem
            readonly property var entry: parent.entry // qmllint disable type
            objectName: "reviewCard-" + entry.rowId
            radius: 12
            color: Theme.colors.surfaceContainerHigh
            implicitHeight: cardColumn.implicitHeight + 24
            ColumnLayout {
                id: cardColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 4
                Label {
                    objectName: "reviewCardTitle"
                    Layout.fillWidth: true
                    text: cardItem.entry.title
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                    color: Theme.colors.onSurface
                }
                Label {
                    Layout.fillWidth: true
                    visible: text.length > 0
                    text: cardItem.entry.subtitle
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
                Label {
                    Layout.fillWidth: true
                    text: cardItem.entry.reason
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.colors.onSurfaceVariant
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: 8
                    TarloButton {
                        objectName: "reviewFindMatch-" + cardItem.entry.rowId
                        kind: "outlined"
                        text: "Find Match"
                        onClicked: screen.model.findMatch(cardItem.entry.rowId)
                    }
                    TarloButton {
                        objectName: "reviewPossibleReplacements-" + cardItem.entry.rowId
                        kind: "outlined"
                        visible: cardItem.entry.hasCandidates
                        text: "Possible Replacements"
                        onClicked: screen.model.possibleReplacements(cardItem.entry.rowId)
                    }
                    TarloButton {
                        kind: "text"
                        objectName: "reviewKeep-" + cardItem.entry.rowId
                        flat: true
                        text: "Keep for Later"
                        onClicked: screen.model.keep(cardItem.entry.rowId)
                    }
                    TarloButton {
                        kind: "text"
                        objectName: "reviewRemove-" + cardItem.entry.rowId
                        flat: true
                        visible: cardItem.entry.liked
                        text: "Remove from Liked"
                        onClicked: screen.model.askRemove(cardItem.entry.rowId)
                    }
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "reviewRemoveConfirm"
        title: "Remove from Liked?"
        message: screen.model ? screen.model.confirmMessage : ""
        confirmText: "Remove"
        destructive: true
        onAnswered: yes => screen.model.answerRemove(yes)
    }

    Popup {
        id: picker
        objectName: "reviewPicker"
        modal: true
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: 420
        height: Math.min(pickerList.contentHeight + 24, parent.height * 0.7)
        background: Rectangle {
            color: Theme.colors.dialogBackground
            radius: Theme.data ? (Theme.data.roundedCorners ? 28 : Theme.data.xlRadius) : 28
        }
        onClosed: if (screen.model && screen.model.pickerOpen) screen.model.pick("")
        ListView {
            id: pickerList
            anchors.fill: parent
            clip: true
            model: screen.model ? screen.model.pickerEntries : []
            delegate: TarloItemDelegate {
                required property reviewPickerEntry modelData
                objectName: "reviewPick-" + modelData.id
                width: pickerList.width
                contentItem: Column {
                    Label { text: modelData.title; textFormat: Text.PlainText; color: Theme.colors.onSurface }
                    Label {
                        visible: text.length > 0
                        text: modelData.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                onClicked: screen.model.pick(modelData.id)
            }
        }
    }

    TarloDialog {
        id: preview
        objectName: "reviewRelinkPreview"
        modal: true
        title: "Relink Item"
        x: (parent.width - width) / 2
        y: (parent.height - height) / 2
        width: 440
        readonly property relinkPreview p: screen.model ? screen.model.preview : noPreview
        // What shows before there is a model: an empty preview.
        property relinkPreview noPreview
        contentItem: ColumnLayout {
            spacing: 4
            Label { text: "Unavailable Item"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            Label { text: preview.p.oldTitle; textFormat: Text.PlainText; color: Theme.colors.onSurface }
            Label { visible: text.length > 0; text: preview.p.oldSubtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            Item { implicitHeight: 12 }
            Label { text: "Selected Replacement"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            Label { text: preview.p.newTitle; textFormat: Text.PlainText; color: Theme.colors.onSurface }
            Label { visible: text.length > 0; text: preview.p.newSubtitle; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            Item { implicitHeight: 12 }
            Label { text: "References Carried Over"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.colors.onSurfaceVariant }
            Repeater {
                model: preview.p.lines
                Label {
                    required property string modelData
                    objectName: "reviewPreviewLine"
                    text: modelData
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                }
            }
        }
        footer: TarloDialogButtonBox {
            TarloButton { kind: "text"; objectName: "reviewPreviewCancel"; text: "Cancel"; DialogButtonBox.buttonRole: DialogButtonBox.RejectRole } // qmllint disable type
            TarloButton { objectName: "reviewPreviewRelink"; text: "Relink"; DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole } // qmllint disable type
        }
        onAccepted: screen.model.answerPreview(true)
        onRejected: screen.model.answerPreview(false)
    }

    Connections {
        target: screen.model
        function onDialogsChanged() {
            if (screen.model.confirmOpen && !confirm.opened)
                confirm.open()
            if (screen.model.pickerOpen && !picker.opened)
                picker.open()
            if (!screen.model.pickerOpen && picker.opened)
                picker.close()
            if (screen.model.previewOpen && !preview.opened)
                preview.open()
        }
    }
}
