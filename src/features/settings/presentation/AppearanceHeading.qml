import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// A heading of the appearance options: "section" (bold medium title, a
// header for accessibility) or "option" (the layout's heading style, else the
// small title in the primary colour), inset by the layout's inset.
Item {
    id: heading
    property string title: ""
    property string level: "option"
    // Shown after the title (the "New" tag).
    property Component adornment: null
    // Space above; negative: the level's own (20 for sections, 8 for options).
    property real spaceAbove: -1
    readonly property bool section: level === "section"
    readonly property real inset: AppearanceLayout.horizontalInset

    Layout.fillWidth: true
    // From the title's natural width, not the row's: the row is laid out in
    // the width this gives, so reading it back would loop.
    implicitWidth: titleText.implicitWidth + (adornmentLoader.active ? row.spacing + adornmentLoader.implicitWidth : 0)
                   + 2 * inset
    implicitHeight: topSpacing + row.implicitHeight + 4
    readonly property real topSpacing: spaceAbove >= 0 ? spaceAbove : (section ? 20 : 8)
    Accessible.role: section ? Accessible.Heading : Accessible.StaticText
    Accessible.name: title

    RowLayout {
        id: row
        x: heading.inset
        y: heading.topSpacing
        width: Math.max(0, heading.width - 2 * heading.inset)
        spacing: 8
        Text {
            id: titleText
            objectName: heading.objectName.length > 0 ? heading.objectName + "Title" : ""
            Layout.fillWidth: heading.adornment === null
            // Before an adornment the title keeps its width but elides
            // rather than push the adornment out.
            Layout.maximumWidth: Math.max(0, heading.width - 2 * heading.inset
                                          - (adornmentLoader.active ? row.spacing + adornmentLoader.implicitWidth : 0))
            text: heading.title
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font: heading.section ? sectionFont.font
                  : (heading.AppearanceLayout.headingStyle ? heading.AppearanceLayout.headingStyle : optionFont.font)
            color: heading.section ? Theme.colors.onSurface : Theme.colors.primary
        }
        Loader {
            id: adornmentLoader
            active: heading.adornment !== null
            sourceComponent: heading.adornment
            Layout.alignment: Qt.AlignVCenter
        }
        Item { Layout.fillWidth: heading.adornment !== null; visible: heading.adornment !== null }
    }
    Text { id: sectionFont; visible: false; font.pixelSize: 16 * Theme.textScale; font.weight: Font.Bold }
    Text { id: optionFont; visible: false; font.pixelSize: 14 * Theme.textScale; font.weight: Font.Medium }
}
