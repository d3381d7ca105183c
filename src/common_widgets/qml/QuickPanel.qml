import QtQuick
import Tarlo 1.0

// A quick panel opened from a button: on the desktop form a popover anchored
// at the button (showQuickPanel is openAt(button)). The bottom-sheet form of
// phone layouts is not built; every form opens the popover.
AnchoredPopover {
    id: quick
    property string panelKey: "quickPanel"
    property string title: ""
    property Component subtitle: null
    property Component headerTrailing: null
    property Component body: null
    property Component footer: null

    maxHeight: 640

    QuickPanelScaffold {
        objectName: quick.panelKey
        width: parent.width
        height: parent.height
        title: quick.title
        subtitle: quick.subtitle
        headerTrailing: quick.headerTrailing
        body: quick.body
        footer: quick.footer
        sheet: false
        onCloseRequested: quick.close()
    }
}
