import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The "Download Quality" dialog; its rows and decisions come from the
// DownloadQualityPickerModel.
Dialog {
    id: dialog
    objectName: "downloadQualityPicker"
    property var pickerModel
    signal picked(int row)

    width: 440
    modal: true
    title: pickerModel ? pickerModel.title : ""
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100; easing.type: Easing.OutCubic } }

    contentItem: ListView {
        implicitHeight: contentHeight
        clip: true
        model: dialog.pickerModel
        delegate: ItemDelegate {
            required property int index
            required property string key
            required property string label
            required property string subtitle
            required property bool checked
            objectName: key
            width: ListView.view.width
            contentItem: RowLayout {
                ColumnLayout {
                    Layout.fillWidth: true
                    Label { text: label; textFormat: Text.PlainText }
                    Label { text: subtitle; visible: subtitle.length > 0; textFormat: Text.PlainText; opacity: 0.7 }
                }
                Label { text: "\u2713"; visible: checked }
            }
            onClicked: { dialog.picked(index); dialog.close() }
        }
    }
}
