import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Download Quality" dialog; its rows and decisions come from the
// DownloadQualityPickerModel. `finished` tells the picked row, or -1 when
// the dialog was dismissed, once it has closed.
TarloDialog {
    id: dialog
    objectName: "downloadQualityPicker"
    property var pickerModel
    property int pickedRow: -1
    signal finished(int row)

    width: 440
    height: parent ? Math.min(implicitHeight, parent.height - 32) : implicitHeight
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    modal: true
    title: pickerModel ? pickerModel.title : ""
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.OutCubic } }
    header: Label {
        text: dialog.title
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
        wrapMode: Text.WordWrap
    }

    contentItem: ListView {
        implicitHeight: contentHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: TarloScrollBar {}
        model: dialog.pickerModel
        delegate: TarloItemDelegate {
            required property int index
            required property string key
            required property string label
            required property string subtitle
            required property bool checkMark
            required property string iconName
            objectName: key
            width: ListView.view.width
            contentItem: RowLayout {
                spacing: 12
                ShellIcon {
                    size: 18
                    name: iconName
                    Layout.preferredWidth: 28
                    horizontalAlignment: Text.AlignHCenter
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    // Filling, so a label without a subtitle starts where the others do.
                    Label { text: label; textFormat: Text.PlainText; Layout.fillWidth: true }
                    Label { text: subtitle; visible: subtitle.length > 0; textFormat: Text.PlainText; opacity: 0.7; Layout.fillWidth: true }
                }
                ShellIcon { size: 18; name: "check"; visible: checkMark }
            }
            onClicked: { dialog.pickedRow = index; dialog.close() }
        }
    }
    onClosed: finished(pickedRow)
}
