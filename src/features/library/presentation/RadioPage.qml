import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The Radio page: the stations on this device, then the server's, as cards
// that play or stop; a station's menu edits or deletes it; the add button
// opens the editor.
Item {
    id: page
    objectName: "libraryRadioPage"
    property var screenModel: null
    readonly property var radio: screenModel ? screenModel.radio : null
    readonly property real margin: width >= 600 ? 24 : 12
    readonly property int columns: screenModel ? screenModel.radioColumns(width - 2 * margin) : 1
    Component.onCompleted: if (radio) radio.pageShown()

    Connections {
        target: page.screenModel ? page.screenModel.frame : null
        function onScrollPageToTop(name) { if (name === "radio") toTop.start() }
    }
    NumberAnimation {
        id: toTop
        target: scroller
        property: "contentY"
        to: 0
        duration: 450
        easing.type: Easing.OutCubic
    }

    ShimmerListPage {
        objectName: "libraryRadioLoading"
        anchors.left: parent.left
        anchors.right: parent.right
        visible: page.radio !== null && page.radio.emptyKind === RadioStations.RadioEmptyKind.loading
        rowCount: 8
        leadingSize: 48
    }
    ErrorState {
        objectName: "radioFullPageError"
        anchors.fill: parent
        visible: page.radio !== null && page.radio.fullPageError
        title: "Could Not Load Radio Stations"
        message: page.radio ? page.radio.errorText : ""
        canRetry: true
        retryLabel: "Retry"
        onRetry: page.radio.retry()
    }
    EmptyState {
        objectName: "radioEmpty"
        anchors.fill: parent
        visible: page.radio !== null && (page.radio.emptyKind === RadioStations.RadioEmptyKind.noMatches || page.radio.emptyKind === RadioStations.RadioEmptyKind.noStations)
        title: page.radio ? page.radio.emptyTitle : ""
        message: page.radio ? page.radio.emptyMessage : ""
        icon: page.radio ? page.radio.emptyIcon : ""
        action: page.radio && page.radio.emptyKind === RadioStations.RadioEmptyKind.noMatches ? showAllStations : addStation
    }
    Component {
        id: showAllStations
        TarloButton {
            objectName: "radioClearTypeFilterAction"
            text: "Show All Stations"
            iconName: "filter_alt_off"
            onClicked: page.screenModel.clearTypedFilter()
        }
    }
    Component {
        id: addStation
        TarloButton {
            objectName: "radioEmptyAddAction"
            text: "Add Station"
            iconName: "add"
            onClicked: page.radio.openEditor("", true)
        }
    }

    Flickable {
        id: scroller
        objectName: "libraryRadioList"
        anchors.fill: parent
        visible: page.radio !== null && page.radio.emptyKind === RadioStations.RadioEmptyKind.none && !page.radio.fullPageError
        contentWidth: width
        contentHeight: content.implicitHeight + 72
        boundsBehavior: Flickable.DragOverBounds
        clip: true
        ScrollBar.vertical: TarloScrollBar {}

        Column {
            id: content
            width: scroller.width
            RadioStationSection {
                objectName: "radioDeviceSection"
                width: parent.width
                visible: page.radio.deviceStations.length > 0
                title: "On This Device"
                stations: page.radio.deviceStations
                margin: page.margin
                columns: page.columns
                withActions: true
                onPlay: id => page.radio.toggle(id)
                onActions: (id, x, y, anchored) => page.radio.openActions(id, true, x, y, anchored)
            }
            ErrorState {
                objectName: "radio-server-load-error"
                width: parent.width
                height: visible ? 220 : 0
                visible: page.radio.loadError.length > 0
                title: "Could Not Load Radio Stations"
                message: page.radio.loadError
                canRetry: true
                retryLabel: "Retry"
                onRetry: page.radio.retry()
            }
            RadioStationSection {
                objectName: "radioServerSection"
                width: parent.width
                visible: page.radio.serverStations.length > 0
                title: page.radio.serverTitle
                stations: page.radio.serverStations
                margin: page.margin
                columns: page.columns
                withActions: page.radio.serverActions
                onPlay: id => page.radio.toggle(id)
                onActions: (id, x, y, anchored) => page.radio.openActions(id, false, x, y, anchored)
            }
        }
    }

    TarloFab {
        objectName: "radioAddFab"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 56
        height: 56
        text: IconSet.glyph("add")
        font.family: IconSet.family
        font.pixelSize: 24
        ToolTip.text: "Add Station"
        ToolTip.visible: hovered
        onClicked: page.radio.openEditor("", true)
    }

    // Pulled down past its top, the page reads the server's stations again.
    TarloRefreshIndicator {
        anchors.fill: scroller
        flickable: scroller
        refreshState: page.screenModel ? page.screenModel.radioRefreshState : null
    }

    // The station menu at the pointer, then the delete question.
    DesktopContextMenu {
        id: stationMenu
        objectName: "radioStationMenu"
        onFinished: value => {
            if (value === undefined)
                page.radio.menu.dismissMenu()
            else
                page.radio.menu.chooseMenuEntry(value)
        }
    }
    Connections {
        target: page.radio ? page.radio.menu : null
        function onChanged() {
            const menu = page.radio.menu
            if (menu.menuKind === RadioMenus.RadioStationMenuKind.sheet) {
                if (!stationSheet.visible)
                    stationSheet.open()
            } else if (menu.menuKind === RadioMenus.RadioStationMenuKind.popup && stationMenu.menuClosed) {
                const entries = []
                for (const entry of page.radio.menuEntries) {
                    if (entry.dividerBefore)
                        entries.push({ divider: true })
                    entries.push({ text: entry.label, value: entry.action, destructive: entry.errorColour })
                }
                stationMenu.show(entries, menu.menuPosition)
            }
            if (menu.confirmOpen && !confirm.opened)
                confirm.open()
        }
    }
    // Without pointer menus: the same choices in a bottom sheet, each with its icon.
    AppModalSheet {
        id: stationSheet
        objectName: "radioStationSheet"
        onFinished: value => {
            if (value === undefined)
                page.radio.menu.dismissMenu()
            else
                page.radio.menu.chooseMenuEntry(value)
        }
        contentItem: Column {
            Repeater {
                model: page.radio ? page.radio.menuEntries : []
                TarloItemDelegate {
                    id: sheetRow
                    required property var modelData
                    required property int index
                    objectName: "radioStationSheetEntry" + index
                    width: parent.width
                    readonly property color ink: modelData.errorColour ? Theme.colors.error : Theme.colors.onSurface
                    contentItem: Item {
                        implicitHeight: Math.max(sheetLabel.implicitHeight, 24)
                        ShellIcon {
                            id: sheetIcon
                            objectName: "radioStationSheetIcon"
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            name: sheetRow.modelData.icon
                            size: 22
                            color: sheetRow.ink
                        }
                        Text {
                            id: sheetLabel
                            anchors.left: sheetIcon.right
                            anchors.leftMargin: 16
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            text: sheetRow.modelData.label
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: 15
                            color: sheetRow.ink
                        }
                    }
                    onClicked: stationSheet.closeWith(modelData.action)
                }
            }
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "radioDeleteConfirm"
        title: page.radio ? page.radio.menu.dialogTitle : ""
        confirmText: "Delete"
        destructive: true
        onAnswered: yes => page.radio.menu.answerDialog(yes)
        // The name over its addresses, then where the station lives.
        readonly property var lines: page.radio ? page.radio.menu.dialogLines : []
        contentItem: Column {
            spacing: 0
            Label {
                objectName: "radioDeleteName"
                width: parent.width
                text: confirm.lines.length > 0 ? confirm.lines[0] : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font: Theme.text.titleSmall
                color: Theme.colors.onSurface
            }
            Item { width: 1; height: 4 }
            Label {
                objectName: "radioDeleteStreamUrl"
                width: parent.width
                text: confirm.lines.length > 1 ? confirm.lines[1] : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font: Theme.text.bodySmall
                color: Theme.colors.onSurfaceVariant
            }
            Label {
                objectName: "radioDeleteHomepage"
                width: parent.width
                visible: confirm.lines.length > 3
                text: visible ? confirm.lines[2] : ""
                textFormat: Text.PlainText
                wrapMode: Text.WrapAnywhere
                font: Theme.text.bodySmall
                color: Theme.colors.onSurfaceVariant
            }
            Item { width: 1; height: 16 }
            Label {
                objectName: "radioDeleteWhere"
                width: parent.width
                text: confirm.lines.length > 2 ? confirm.lines[confirm.lines.length - 1] : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.colors.onSurfaceVariant
            }
        }
    }

    RadioStationEditorDialog {
        objectName: "radioStationEditor"
        editor: page.radio ? page.radio.editor : null
        onDismissed: page.radio.closeEditor()
    }
}
