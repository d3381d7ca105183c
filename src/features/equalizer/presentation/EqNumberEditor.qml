import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The exact-number entry shown in the inspector's place: the field with its
// range line and error, decrease and increase, and the live-preview note.
// "Done" and "Cancel" are the action bar's.
ColumnLayout {
    id: numberEditor
    objectName: "eq-number-editor"
    property EqualizerScreenModel model: null
    property bool compact: false
    spacing: 8

    Keys.onEscapePressed: model.cancelNumber()

    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "eq-number-label"
                text: numberEditor.model ? numberEditor.model.numberLabel : ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
            }
            TarloTextField {
                id: field
                Layout.minimumWidth: 60
                objectName: numberEditor.model ? "eq-edit-" + numberEditor.model.numberField : ""
                Layout.fillWidth: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                rightPadding: unitLabel.implicitWidth + 12
                Keys.onEscapePressed: numberEditor.model.cancelNumber()
                onTextEdited: numberEditor.model.typeNumber(text)
                onAccepted: numberEditor.model.commitNumber()
                Label {
                    id: unitLabel
                    anchors.right: parent.right
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: numberEditor.model ? numberEditor.model.numberUnit : ""
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                }
            }
            Label {
                objectName: "eq-number-error"
                Layout.fillWidth: true
                visible: text.length > 0
                text: numberEditor.model ? numberEditor.model.numberError : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 3
                color: Theme.colors.error
            }
            Label {
                objectName: "eq-number-range"
                Layout.fillWidth: true
                text: numberEditor.model ? numberEditor.model.numberRange : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                maximumLineCount: 2
                font.pixelSize: 12 * Theme.textScale
                color: Theme.colors.onSurfaceVariant
            }
        }
        TarloIconButton {
            objectName: "eq-number-decrease"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 4
            Layout.preferredWidth: 40
            text: IconSet.glyph("remove")
            font.family: IconSet.family
            Accessible.name: "Decrease Value"
            onClicked: numberEditor.model.nudgeNumber(-1)
        }
        TarloIconButton {
            objectName: "eq-number-increase"
            Layout.alignment: Qt.AlignTop
            Layout.topMargin: 4
            Layout.preferredWidth: 40
            text: IconSet.glyph("add")
            font.family: IconSet.family
            Accessible.name: "Increase Value"
            onClicked: numberEditor.model.nudgeNumber(1)
        }
    }
    Label {
        visible: !numberEditor.compact
        Layout.fillWidth: true
        text: "Live preview. Choose Done to keep this value or Cancel to restore it."
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }

    // The model's text (a step, the opening value) shows in the field.
    Connections {
        target: numberEditor.model // qmllint disable type
        function onChanged() {
            if (numberEditor.model.numberOpen && field.text !== numberEditor.model.numberText)
                field.text = numberEditor.model.numberText
        }
    }
    // After the next frame the field takes the focus with all its text selected.
    Component.onCompleted: {
        field.text = numberEditor.model ? numberEditor.model.numberText : ""
        Qt.callLater(function() { // qmllint disable type
            if (numberEditor.model && numberEditor.model.numberOpen) {
                field.forceActiveFocus()
                field.selectAll()
            }
        })
    }
}
