import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The filter field at the top of a library tab. In a short window that is
// not the desktop form it shares one 40-high row with the tab's actions;
// otherwise it stands alone and the tab places its actions. The one field
// moves between the forms, so its text, selection and focus stay.
Item {
    id: root
    property string hint: ""
    property alias text: field.text
    property bool alignWithGrid: true
    property string fieldKey: "libraryFilterField"
    // The tab's action controls; shown here only in the short form.
    default property alias actions: actionRow.data
    readonly property bool shortForm: ShellScope.adaptiveContext.isShortHeight
                                      && !ShellScope.adaptiveContext.isDesktop
    readonly property libraryFilterRow row: LibraryFilterGeometry.row(width, actionRow.children.length > 0)
    readonly property TextField textField: field.textField
    signal edited(string text)
    signal cleared()

    implicitHeight: shortForm ? 6 + 40 + 6 : field.implicitHeight

    ListFilterField {
        id: field
        objectName: "libraryFilterFieldBox"
        fieldKey: root.fieldKey
        hint: root.hint
        dense: root.shortForm
        alignWithGrid: root.shortForm ? false : root.alignWithGrid
        x: root.shortForm ? root.row.sidePadding : 0
        y: root.shortForm ? 6 : 0
        width: root.shortForm ? root.row.fieldWidth : root.width
        height: root.shortForm ? 40 : implicitHeight
        onEdited: text => root.edited(text)
        onCleared: root.cleared()
    }

    Flickable {
        id: actionStrip
        objectName: "libraryFilterActions"
        visible: root.shortForm && actionRow.children.length > 0
        x: field.x + field.width + 12
        y: 6
        width: Math.max(0, root.width - x - root.row.sidePadding)
        height: 40
        contentWidth: actionRow.width
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        Row {
            id: actionRow
            height: 40
            spacing: 8
        }
    }
}
