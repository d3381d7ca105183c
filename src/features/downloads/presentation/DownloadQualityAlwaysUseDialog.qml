import QtQuick
import QtQuick.Controls

// "Always download in <quality>?"; answers false when dismissed.
Dialog {
    id: dialog
    objectName: "downloadQualityAlwaysPrompt"
    property string questionTitle
    property string questionText
    signal answered(bool always)

    modal: true
    width: Math.min(400, parent ? parent.width : 400)
    title: questionTitle
    contentItem: Label { text: dialog.questionText; wrapMode: Text.Wrap; textFormat: Text.PlainText }
    footer: DialogButtonBox {
        Button {
            objectName: "downloadQualityAlwaysAsk"
            text: "Ask Every Time"
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
        }
        Button {
            objectName: "downloadQualityAlwaysUse"
            text: "Always Use"
            highlighted: true
            DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
        }
    }
    onAccepted: answered(true)
    onRejected: answered(false)
}
