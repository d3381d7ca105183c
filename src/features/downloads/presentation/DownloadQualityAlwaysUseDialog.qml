import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// "Always download in <quality>?"; `answered` tells, once the dialog has
// closed, whether "Always Use" was pressed (a dismissal answers false).
TarloDialog {
    id: dialog
    objectName: "downloadQualityAlwaysPrompt"
    property string questionTitle
    property string questionText
    property bool always: false
    signal answered(bool always)

    modal: true
    width: Math.min(400, parent ? parent.width : 400)
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    title: questionTitle
    header: Label {
        text: dialog.questionTitle
        textFormat: Text.PlainText
        padding: 20
        font.pixelSize: 20
        wrapMode: Text.WordWrap
    }
    contentItem: Label { text: dialog.questionText; wrapMode: Text.Wrap; textFormat: Text.PlainText }
    footer: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        TarloButton {
            kind: "text"
            objectName: "downloadQualityAlwaysAsk"
            text: "Ask Every Time"
            flat: true
            Layout.bottomMargin: 16
            onClicked: dialog.close()
        }
        TarloButton {
            objectName: "downloadQualityAlwaysUse"
            text: "Always Use"
            highlighted: true
            Layout.rightMargin: 16
            Layout.bottomMargin: 16
            onClicked: { dialog.always = true; dialog.close() }
        }
    }
    onClosed: answered(always)
}
