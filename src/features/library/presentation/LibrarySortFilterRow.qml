import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The row above a library list: the "Downloaded" chip and the sort choice.
// Stacked (narrow or with large text): the chips, then the choice across
// the whole width. Aligned with a grid, its sides follow the grid's inset.
Item {
    id: row
    property string sortKey: ""
    property var labels: []
    property int value: 0
    property bool downloadedOnly: false
    property bool alignWithGrid: false
    readonly property real sideInset: layout.sideInset
    readonly property real dropdownWidth: layout.dropdownWidth
    readonly property bool stacked: layout.stacked
    signal sortChosen(int value)
    signal downloadedToggled(bool on)

    implicitHeight: line.implicitHeight + 8 + 12

    SortFilterRowLayout {
        id: layout
        width: row.width
        alignWithGrid: row.alignWithGrid
        textScale: row.Theme.textScale
    }

    GridLayout {
        id: line
        objectName: "librarySortFilterLine"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 8
        anchors.leftMargin: row.sideInset
        anchors.rightMargin: row.sideInset
        flow: row.stacked ? GridLayout.TopToBottom : GridLayout.LeftToRight
        rows: row.stacked ? 2 : 1
        columns: row.stacked ? 1 : 2
        rowSpacing: 8
        columnSpacing: 12
        Item {
            Layout.fillWidth: true
            implicitHeight: chip.implicitHeight
            LibraryFilterChip {
                id: chip
                objectName: "libraryDownloadedChip"
                selected: row.downloadedOnly
                text: "Downloaded"
                iconOn: "download_done"
                iconOff: "download_outlined"
                onToggledTo: on => row.downloadedToggled(on)
            }
        }
        TarloComboBox {
            objectName: row.sortKey
            Layout.fillWidth: row.stacked
            Layout.preferredWidth: row.stacked ? -1 : row.dropdownWidth
            model: row.labels
            currentIndex: row.value
            onActivated: index => row.sortChosen(index)
        }
    }
}
