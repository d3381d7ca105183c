import QtQuick
import Tarlo 1.0

// One information cell at a time with page dots: a tap shows the next
// cell, a long press runs the shown cell's action or opens the stars.
// `model` is a NowPlayingInfoModel.
Item {
    id: panel
    objectName: "nowPlayingInfoPanel"
    property var model: null
    property bool reducedMotion: false
    readonly property int shown: model !== null ? model.panelIndex : 0
    implicitWidth: column.implicitWidth + 24
    implicitHeight: column.implicitHeight + 8

    Repeater {
        id: cells
        model: panel.model
        delegate: Item {
            required property int index
            required property string icon
            required property string value
            required property string badgeIcon
            required property string badgeLabel
            required property string holdHint
            required property bool actionEnabled
        }
    }
    readonly property Item current: cells.count > shown ? cells.itemAt(shown) : null

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6
        Row {
            id: cellRow
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 6
            opacity: 1
            NowPlayingInfoIcon { name: panel.current !== null ? panel.current.icon : "" } // qmllint disable type
            NowPlayingInfoValue {
                objectName: "nowPlayingInfoPanelValue"
                visible: panel.model === null || !panel.model.panelEditing
                value: panel.current !== null ? panel.current.value : "" // qmllint disable type
                badgeIcon: panel.current !== null ? panel.current.badgeIcon : "" // qmllint disable type
                badgeLabel: panel.current !== null ? panel.current.badgeLabel : "" // qmllint disable type
                maximumLines: 1
                availableWidth: 210
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
                opacity: 0.82
            }
            Row {
                visible: panel.model !== null && panel.model.panelEditing
                spacing: 1
                Repeater {
                    model: 5
                    delegate: Text {
                        required property int index
                        objectName: "nowPlayingInfoPanelStar" + (index + 1)
                        text: IconSet.glyph(panel.model !== null && panel.model.rating > index ? "star" : "star_border")
                        font.family: IconSet.family
                        textFormat: Text.PlainText
                        font.pixelSize: 18
                        color: Theme.colors.primary
                        MouseArea { anchors.fill: parent; onClicked: panel.model.chooseRating(index + 1) }
                    }
                }
            }
            // The cross-fade of every change of cell, value or mode.
            property string key: panel.model !== null ? panel.model.panelKey : ""
            onKeyChanged: if (!panel.reducedMotion) fade.restart()
            SequentialAnimation {
                id: fade
                NumberAnimation { target: cellRow; property: "opacity"; from: 0.2; to: 1; duration: 220; easing.type: Easing.OutCubic }
            }
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            visible: cells.count >= 2
            Accessible.ignored: true
            Repeater {
                model: cells.count
                delegate: Item {
                    required property int index
                    width: dot.width + 4
                    height: 4
                    Rectangle {
                        id: dot
                        x: 2
                        width: index === panel.shown ? 12 : 4
                        height: 4
                        radius: 2
                        color: Theme.colors.onSurfaceVariant
                        opacity: index === panel.shown ? 0.8 : 0.3
                        Behavior on width { NumberAnimation { duration: panel.reducedMotion ? 0 : 180 } }
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: panel.model.panelTap()
        onPressAndHold: panel.model.panelLongPress()
    }
    Accessible.role: Accessible.Button
    Accessible.name: panel.current !== null ? panel.current.value : "" // qmllint disable type
    Accessible.description: panel.current !== null && panel.current.actionEnabled ? panel.current.holdHint : "" // qmllint disable type
}
