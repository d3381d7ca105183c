import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// A heading, an optional description (its height change animates), the
// choice control at full width and an optional footnote, all inset by the
// layout's inset.
ColumnLayout {
    id: choice
    property string title: ""
    property string description: ""
    property string footnote: ""
    property Component adornment: null
    property real spaceAbove: 8
    default property alias control: controlHolder.data
    readonly property real inset: AppearanceLayout.horizontalInset

    Layout.fillWidth: true
    spacing: 0

    AppearanceHeading {
        Layout.fillWidth: true
        title: choice.title
        level: "option"
        adornment: choice.adornment
        spaceAbove: choice.spaceAbove
    }
    Item {
        objectName: choice.objectName.length > 0 ? choice.objectName + "-descriptionBox" : ""
        Layout.fillWidth: true
        visible: choice.description.length > 0
        clip: true
        implicitHeight: choice.description.length > 0 ? descriptionText.implicitHeight + 8 : 0
        Behavior on implicitHeight {
            enabled: !Theme.reduceMotion
            NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
        }
        Text {
            id: descriptionText
            objectName: choice.objectName.length > 0 ? choice.objectName + "-description" : ""
            x: choice.inset
            y: 4
            width: Math.max(0, parent.width - 2 * choice.inset)
            text: choice.description
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12 * Theme.textScale
            color: Theme.colors.onSurfaceVariant
        }
    }
    Item {
        id: controlBox
        Layout.fillWidth: true
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        implicitHeight: controlHolder.childrenRect.height
        Item {
            id: controlHolder
            x: choice.inset
            width: Math.max(0, controlBox.width - 2 * choice.inset)
            height: childrenRect.height
            onChildrenChanged: { for (let i = 0; i < children.length; ++i) children[i].width = Qt.binding(() => controlHolder.width) }
        }
    }
    Text {
        objectName: choice.objectName.length > 0 ? choice.objectName + "-footnote" : ""
        visible: choice.footnote.length > 0
        Layout.fillWidth: true
        Layout.leftMargin: choice.inset
        Layout.rightMargin: choice.inset
        Layout.bottomMargin: 8
        text: choice.footnote
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 12 * Theme.textScale
        color: Theme.colors.onSurfaceVariant
    }
}
