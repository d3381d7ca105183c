import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// A card whose header shows or hides further options; `icon` is an icon name. The content is a
// Component: a collapsed group holds none of it, so its state goes with it
// once the collapse has finished; a reopen before that keeps the same one.
Rectangle {
    id: group

    property string icon: ""
    property string title: ""
    property Component content: null
    property bool initiallyExpanded: false
    property bool reducedMotion: Theme.reduceMotion
    // The content built while collapsed too, so what it holds stays put.
    property bool keepsContent: false
    // Opening brings the group near the top of its scrolling ancestor.
    property bool scrollsIntoView: true
    property string headerName: objectName + "Header"

    readonly property bool expanded: groupState.expanded
    readonly property bool contentShown: groupState.contentShown
    readonly property int duration: groupState.animationDuration(reducedMotion)

    implicitHeight: header.height + bodyArea.height
    radius: Theme.data ? Theme.data.mdRadius : 12
    color: Theme.colors.surfaceContainer
    clip: true
    Behavior on color { enabled: !group.reducedMotion; ColorAnimation { duration: 200 } }

    // The first value is the creation; each later one is a new configuration.
    SettingsCollapsibleGroupState { id: groupState; initiallyExpanded: group.initiallyExpanded }

    TarloItemDelegate {
        id: header
        objectName: group.headerName
        width: parent.width
        leftPadding: 14
        rightPadding: 12
        topPadding: 12
        bottomPadding: 12
        Accessible.name: group.title
        Accessible.checkable: true
        Accessible.checked: groupState.expanded
        background: Rectangle {
            radius: group.radius
            color: header.pressed ? Qt.alpha(Theme.colors.onSurface, 0.10)
                 : header.hovered ? Qt.alpha(Theme.colors.onSurface, 0.05) : "transparent"
        }
        contentItem: Row {
            spacing: 12
            ShellIcon {
                id: leading
                objectName: group.headerName.length > 0 ? group.headerName + "Icon" : ""
                anchors.verticalCenter: parent.verticalCenter
                name: group.icon
                size: 22
                color: Theme.colors.primary
            }
            Label {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - leading.width - chevron.width - 24
                text: group.title
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 16
                font.weight: Font.Medium
                color: Theme.colors.onSurface
            }
            ShellIcon {
                id: chevron
                objectName: group.objectName + "Chevron"
                anchors.verticalCenter: parent.verticalCenter
                name: "expand_more"
                size: 18
                rotation: groupState.expanded ? 180 : 0
                color: Theme.colors.onSurfaceVariant
                Behavior on rotation {
                    enabled: group.duration > 0
                    NumberAnimation { duration: group.duration; easing.type: Easing.OutCubic }
                }
            }
        }
        onClicked: if (groupState.toggle() && group.scrollsIntoView) Qt.callLater(group.scrollIntoView) // qmllint disable type
    }

    Item {
        id: bodyArea
        objectName: group.objectName + "Body"
        // 0 closed, 1 open, anchored at the top.
        property real factor: groupState.expanded ? 1 : 0
        y: header.height
        width: parent.width
        height: Math.ceil((body.item ? body.item.implicitHeight + 10 : 0) * factor) // qmllint disable type
        opacity: factor
        clip: true
        visible: factor > 0
        Behavior on factor {
            enabled: group.duration > 0
            NumberAnimation {
                duration: group.duration
                easing.type: Easing.OutCubic
                onRunningChanged: if (!running) groupState.heightAnimationEnded()
            }
        }
        // Not inside the write of factor, which reads the state it changes.
        onFactorChanged: if (factor === 0) Qt.callLater(groupState.heightAnimationEnded) // qmllint disable type
        Loader {
            id: body
            width: parent.width
            active: group.keepsContent || groupState.contentShown
            sourceComponent: group.content
        }
    }

    // The nearest scrolling ancestor, or null.
    function scrollingAncestor() {
        for (let at = group.parent; at; at = at.parent) {
            if (at.contentY !== undefined && at.contentHeight !== undefined && at.contentItem !== undefined)
                return at
        }
        return null
    }

    // Brings the group's top to 2 % down the visible area, as far as the
    // content (at its opened height) lets it go.
    function scrollIntoView() {
        const view = scrollingAncestor()
        if (!view || !group.visible || !groupState.expanded) return
        const top = group.mapToItem(view.contentItem, 0, 0).y
        const grown = body.item ? body.item.implicitHeight + 10 - bodyArea.height : 0
        const maxY = view.originY + Math.max(0, view.contentHeight + grown - view.height)
        const target = Math.max(view.originY, Math.min(maxY, top - 0.02 * view.height))
        scroll.stop()
        if (group.duration === 0) {
            view.contentY = target
            // Held short by a page that has not grown yet: once it has.
            const wanted = top - 0.02 * view.height
            if (target < wanted) {
                group.pendingTop = wanted
                group.pendingView = view
            }
            return
        }
        scroll.target = view
        scroll.to = target
        scroll.start()
    }

    property var pendingView: null
    property real pendingTop: 0
    Connections {
        target: group.pendingView
        function onContentHeightChanged() {
            const view = group.pendingView
            group.pendingView = null
            const maxY = view.originY + Math.max(0, view.contentHeight - view.height)
            view.contentY = Math.max(view.originY, Math.min(maxY, group.pendingTop))
        }
    }

    NumberAnimation {
        id: scroll
        property: "contentY"
        duration: group.duration
        easing.type: Easing.OutCubic
    }
}
