import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tarlo 1.0

// The desktop context menu: a popup menu at a pointer position in the
// window's overlay, over a light scrim. show(entries, globalPoint) takes
// entries {text, value} or {divider: true} (a line may also carry an icon
// name, enabled: false, and dimmed or destructive for its colour), or
// {genreChips: model}, a line of genre chips that is no choice and whose tap
// closes the menu; finished(value) follows the
// menu's close and the scrim's fade-out (undefined when dismissed or when no
// host was laid out). The scrim is "desktopContextMenuScrim".
Item {
    id: host
    property var chosen: undefined
    property Item scrim: null
    property bool menuClosed: true
    // The menu's position in the host, 8 px inside its edges; the menu
    // itself may move further in to fit.
    property point position: Qt.point(0, 0)
    readonly property bool busy: scrim !== null
    readonly property Item overlayItem: T.Overlay.overlay
    signal finished(var value)

    function resolveHost() {
        const overlay = host.overlayItem
        return overlay && overlay.width > 0 && overlay.height > 0 ? overlay : null
    }

    function show(entries, globalPoint) {
        const overlay = resolveHost()
        if (overlay) {
            present(overlay, entries, globalPoint)
            return
        }
        // Once more after the frame; still nothing: no menu, no value.
        Qt.callLater(function() {
            const later = host.resolveHost()
            if (later)
                host.present(later, entries, globalPoint)
            else
                host.finished(undefined)
        })
    }

    function present(overlay, entries, globalPoint) {
        // A menu still fading out answers now, before the next one opens.
        if (removeTimer.running) {
            removeTimer.stop()
            removeTimer.triggered()
        }
        const local = overlay.mapFromGlobal(globalPoint.x, globalPoint.y)
        const at = PopoverGeometry.menuPosition(Qt.size(overlay.width, overlay.height), Qt.point(local.x, local.y))
        for (let left = menu.count; left > 0 && menu.count > 0; --left) {
            const old = menu.takeItem(0)
            if (old)
                old.destroy()
        }
        // The entries are owned by the host: without an owner the script
        // heap may collect them while the menu still lists them. The owner is
        // an item (the menu is not one), so they start in the scene and the
        // menu then moves them into its list.
        for (let i = 0; i < entries.length; ++i) {
            const entry = entries[i]
            if (entry.divider)
                menu.addItem(separatorComponent.createObject(host))
            else if (entry.genreChips)
                menu.addItem(genresComponent.createObject(host, { chipsModel: entry.genreChips,
                                                                  objectName: entry.objectName || "" }))
            else
                menu.addItem(itemComponent.createObject(host, { text: entry.text, value: entry.value,
                                                                objectName: entry.objectName || "",
                                                                iconName: entry.icon || "",
                                                                enabled: entry.enabled !== false,
                                                                dimmed: entry.dimmed === true,
                                                                destructive: entry.destructive === true }))
        }
        chosen = undefined
        menuClosed = false
        scrim = scrimComponent.createObject(overlay)
        raiseTimer.start()
        menu.parent = overlay
        position = at
        menu.x = at.x
        menu.y = at.y
        menu.maxHeight = overlay.height - 24
        menu.open()
    }

    // The scrim rises on the next turn, unless the menu has closed by then.
    Timer {
        id: raiseTimer
        objectName: "menuScrimRaiseTimer"
        interval: 0
        onTriggered: if (!host.menuClosed && host.scrim !== null) host.scrim.target = 0.22
    }
    Timer {
        id: removeTimer
        objectName: "menuScrimRemoveTimer"
        interval: 90
        onTriggered: {
            if (host.scrim !== null) {
                host.scrim.destroy()
                host.scrim = null
            }
            host.finished(host.chosen)
        }
    }

    TarloMenu {
        id: menu
        objectName: "desktopContextMenu"
        property real maxHeight: 0
        width: Math.max(200, Math.min(320, implicitWidth))
        height: maxHeight > 0 ? Math.min(implicitHeight, maxHeight) : implicitHeight
        background: Rectangle {
            implicitWidth: 200
            color: Theme.colors.surfaceContainer
            radius: Theme.data ? Theme.data.mdRadius : 12
            border.color: Qt.alpha(Theme.colors.outlineVariant, 0.4)
        }
        enter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 170; easing.type: Easing.OutCubic }
        }
        exit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 110; easing.type: Easing.InCubic }
        }
        onAboutToHide: {
            raiseTimer.stop()
            host.menuClosed = true
            if (host.scrim !== null)
                host.scrim.target = 0
        }
        onClosed: removeTimer.start()
    }

    Component {
        id: itemComponent
        TarloMenuItem {
            id: line
            // Every entry is 48 px high.
            implicitHeight: 48
            property var value
            onTriggered: host.chosen = value
        }
    }
    // The genres: chips 12 px in from the sides and 8 px from the lines
    // around; a tap opens the genre and closes the menu.
    Component {
        id: genresComponent
        Item {
            property GenreChipsModel chipsModel: null
            implicitWidth: 320
            implicitHeight: chips.height + 16
            width: menu.width
            GenreChips {
                id: chips
                x: 12
                y: 8
                width: parent.width - 24
                model: parent.chipsModel
                onTapped: menu.dismiss()
            }
        }
    }
    Component {
        id: separatorComponent
        // A divider takes 16 px.
        TarloMenuSeparator {
            implicitHeight: 16
        }
    }
    Component {
        id: scrimComponent
        Rectangle {
            id: layer
            objectName: "desktopContextMenuScrim"
            property real target: 0
            anchors.fill: parent
            color: "black"
            enabled: false
            opacity: target
            Behavior on opacity {
                NumberAnimation {
                    duration: layer.target > 0 ? 130 : 90
                    easing.type: layer.target > 0 ? Easing.OutCubic : Easing.InCubic
                }
            }
        }
    }
}
