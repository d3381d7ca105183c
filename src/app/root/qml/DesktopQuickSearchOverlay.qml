import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The desktop quick search: a modal card over the whole shell with the
// query field and the six filter chips. A tap on the scrim closes it; taps
// on the card close nothing. Its choices live in the controller.
FocusScope {
    id: overlay
    objectName: "desktopQuickSearchOverlay"
    property QuickSearchController controller: null
    readonly property string fontFamily: Theme.data ? Theme.data.fontFamily : "Inter"

    Rectangle {
        id: scrim
        objectName: "desktopQuickSearchScrim"
        anchors.fill: parent
        color: "black"
        opacity: 0
        Component.onCompleted: opacity = 0.44
        Behavior on opacity { NumberAnimation { duration: Theme.reduceMotion ? 0 : 150; easing.type: Easing.OutCubic } }
        MouseArea {
            anchors.fill: parent
            onClicked: overlay.controller.close()
        }
    }

    Rectangle {
        id: card
        objectName: "desktopQuickSearchCard"
        anchors.centerIn: parent
        width: Math.min(720, parent.width - 32)
        height: column.implicitHeight + 24
        radius: Theme.data ? Theme.data.controlRadiusFor(24) : 12
        color: Theme.colors.surfaceContainerHigh
        ElevationShadow {
            objectName: "desktopQuickSearchShadow"
            elevation: 12
            radius: card.radius
        }
        // Absorbs taps inside the card.
        MouseArea { anchors.fill: parent }
        Keys.onEscapePressed: overlay.controller.close()

        Column {
            id: column
            anchors.fill: parent
            anchors.margins: 12
            spacing: 8
            Row {
                width: parent.width
                spacing: 10
                ShellIcon {
                    size: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: "search"
                    color: Theme.colors.onSurfaceVariant
                }
                TarloTextField {
                    id: field
                    objectName: "desktopQuickSearchField"
                    width: parent.width - 80
                    placeholderText: "Search library..."
                    text: overlay.controller !== null ? overlay.controller.queryText : ""
                    background: null
                    font.family: overlay.fontFamily
                    onTextEdited: overlay.controller.queryText = text
                    onAccepted: overlay.controller.submit()
                    Keys.onPressed: function(event) {
                        if (overlay.controller.handleFieldKey(event.key, event.isAutoRepeat))
                            event.accepted = true
                    }
                    Keys.onEscapePressed: overlay.controller.close()
                }
                PlayerIconButton {
                    key: "desktopQuickSearchSubmit"
                    icon: "arrow_forward"
                    message: "Search"
                    anchors.verticalCenter: parent.verticalCenter
                    onPressed: overlay.controller.submit()
                }
            }
            Flickable {
                id: chips
                width: parent.width
                height: 36
                contentWidth: chipRow.width
                clip: true
                flickableDirection: Flickable.HorizontalFlick
                Row {
                    id: chipRow
                    spacing: 8
                    Repeater {
                        id: chipRepeater
                        model: overlay.controller !== null ? overlay.controller.filterLabels : []
                        TarloButton {
                            objectName: "desktopQuickSearchFilter" + index
                            text: modelData
                            tonal: true
                            implicitHeight: 32
                            focusPolicy: Qt.NoFocus
                            selected: overlay.controller !== null && overlay.controller.selectedFilter === index
                            onClicked: overlay.controller.selectFilter(index)
                        }
                    }
                }
                // Brings the selected chip into view after each choice.
                function reveal() {
                    const chip = chipRepeater.itemAt(overlay.controller.selectedFilter)
                    if (!chip)
                        return
                    if (chip.x < contentX)
                        contentX = chip.x
                    else if (chip.x + chip.width > contentX + width)
                        contentX = chip.x + chip.width - width
                }
                Behavior on contentX { NumberAnimation { duration: Theme.reduceMotion ? 0 : 150 } }
            }
        }
    }

    Connections {
        target: overlay.controller
        function onFilterChanged() { Qt.callLater(chips.reveal) } // qmllint disable type
        function onFocusRequested() { overlay.focusField() }
    }
    function focusField() {
        field.forceActiveFocus()
        field.selectAll()
    }
    Component.onCompleted: Qt.callLater(focusField) // qmllint disable type
}
