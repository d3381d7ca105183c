import QtQuick
import Tarlo 1.0

// One information cell at a time with page dots: a tap shows the next
// cell, a long press runs the shown cell's action or opens the stars.
// Every change of cell, value or mode cross-fades; the box beside the icon
// eases to its new width. `model` is a NowPlayingInfoModel.
Item {
    id: panel
    objectName: "nowPlayingInfoPanel"
    property var model: null
    property bool reducedMotion: false
    readonly property int shown: model !== null ? model.panelIndex : 0
    readonly property bool editing: model !== null && model.panelEditing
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
            required property string actionLabel
            required property string holdHint
            required property bool actionEnabled
        }
    }
    readonly property Item current: cells.count > shown ? cells.itemAt(shown) : null

    // One child of the cross-fade: the cell icon, 6 px, then the value or
    // the stars in a box of at most 210 px (132 px while editing).
    component CellView: Row {
        id: view
        property string icon: ""
        property string value: ""
        property string badgeIcon: ""
        property string badgeLabel: ""
        property bool editing: false
        property bool sizeAnimated: false
        readonly property real boxWidth: box.width
        spacing: 6
        visible: opacity > 0

        // Starts the box at `from` and eases it to its own width.
        function growFrom(from) {
            sizeAnimated = false
            box.width = from
            sizeAnimated = true
            box.width = Qt.binding(() => box.target)
        }

        NowPlayingInfoIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: view.icon
        }
        Item {
            id: box
            objectName: view.editing ? "nowPlayingInfoPanelEditorBox" : "nowPlayingInfoPanelValueBox"
            readonly property real maxWidth: view.editing ? 132 : 210
            readonly property real target: Math.min(maxWidth, view.editing ? stars.implicitWidth : valueView.implicitWidth)
            anchors.verticalCenter: parent.verticalCenter
            width: target
            height: view.editing ? stars.implicitHeight : valueView.implicitHeight
            clip: true
            Behavior on width {
                enabled: view.sizeAnimated
                NumberAnimation {
                    objectName: "nowPlayingInfoPanelSize"
                    duration: panel.reducedMotion ? 0 : 180
                    easing.type: Easing.OutCubic
                }
            }
            NowPlayingInfoValue {
                id: valueView
                objectName: "nowPlayingInfoPanelValue"
                visible: !view.editing
                value: view.value
                badgeIcon: view.badgeIcon
                badgeLabel: view.badgeLabel
                maximumLines: 1
                availableWidth: 210
                font.pixelSize: 12
                color: Theme.colors.onSurfaceVariant
                opacity: 0.82
            }
            RatingWidget {
                id: stars
                objectName: "nowPlayingInfoPanelStars"
                visible: view.editing
                compact: true
                dense: true
                rating: panel.model !== null ? panel.model.rating : -1
                onRated: rating => panel.model.chooseRating(rating)
            }
        }
    }

    function follow(view) {
        view.icon = Qt.binding(() => panel.current !== null ? panel.current.icon : "")
        view.value = Qt.binding(() => panel.current !== null ? panel.current.value : "")
        view.badgeIcon = Qt.binding(() => panel.current !== null ? panel.current.badgeIcon : "")
        view.badgeLabel = Qt.binding(() => panel.current !== null ? panel.current.badgeLabel : "")
        view.editing = Qt.binding(() => panel.editing)
    }
    // The outgoing child keeps what it showed while it fades.
    function freeze(view) {
        view.icon = view.icon
        view.value = view.value
        view.badgeIcon = view.badgeIcon
        view.badgeLabel = view.badgeLabel
        view.editing = view.editing
    }

    property int front: 0
    readonly property CellView frontView: front === 0 ? first : second
    readonly property CellView backView: front === 0 ? second : first
    readonly property string key: model !== null ? model.panelKey : ""
    onKeyChanged: {
        if (fadeIn.running || fadeOut.running) {
            fadeIn.complete()
            fadeOut.complete()
        }
        const outgoing = frontView
        const incoming = backView
        freeze(outgoing)
        follow(incoming)
        incoming.growFrom(outgoing.boxWidth)
        front = 1 - front
        fadeIn.target = incoming
        fadeOut.target = outgoing
        fadeIn.restart()
        fadeOut.restart()
    }
    Component.onCompleted: follow(first)

    NumberAnimation {
        id: fadeIn
        objectName: "nowPlayingInfoPanelFadeIn"
        property: "opacity"
        from: 0
        to: 1
        duration: panel.reducedMotion ? 0 : 220
        easing.type: Easing.OutCubic
    }
    NumberAnimation {
        id: fadeOut
        objectName: "nowPlayingInfoPanelFadeOut"
        property: "opacity"
        to: 0
        duration: panel.reducedMotion ? 0 : 220
        easing.type: Easing.InCubic
    }

    Column {
        id: column
        anchors.centerIn: parent
        spacing: 6
        // The cross-fade: both children centred, the box as big as the larger.
        Item {
            objectName: "nowPlayingInfoPanelSwitcher"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.max(first.visible ? first.width : 0, second.visible ? second.width : 0)
            height: Math.max(first.visible ? first.height : 0, second.visible ? second.height : 0)
            CellView {
                id: first
                anchors.centerIn: parent
                opacity: 1
            }
            CellView {
                id: second
                anchors.centerIn: parent
                opacity: 0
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
                        Behavior on opacity { NumberAnimation { duration: panel.reducedMotion ? 0 : 180 } }
                    }
                }
            }
        }
    }

    MouseArea {
        anchors.fill: parent
        // Under the stars while they are open: they take their own taps.
        z: -1
        onClicked: panel.model.panelTap()
        onPressAndHold: panel.model.panelLongPress()
    }
    Accessible.role: Accessible.Button
    Accessible.name: panel.current !== null ? panel.current.value : "" // qmllint disable type
    Accessible.description: panel.current !== null && panel.current.actionEnabled ? panel.current.holdHint : "" // qmllint disable type
    Accessible.onPressAction: panel.model.panelTap()
    // The shown cell's action by its name, as its long press runs it.
    AccessibleSemantics.customActions: panel.current !== null && panel.current.actionEnabled // qmllint disable type
                                       ? [panel.current.actionLabel] : []
    AccessibleSemantics.onCustomAction: panel.model.runAction(panel.shown)
}
