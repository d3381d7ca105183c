import QtQuick
import Tarlo 1.0

// The card of a found release: install (or the download page), the notes
// when there are any, and a dismissal that holds for that release.
Item {
    id: tile
    property HomeUpdateTileModel model: null
    readonly property bool open: model !== null && model.visible
    implicitHeight: open ? card.implicitHeight + 8 : 0
    height: implicitHeight
    visible: open

    Connections {
        target: tile.model
        function onUpdateDialogRequested(dialog) {
            const shown = dialogComponent.createObject(tile, { model: dialog })
            if (shown)
                shown.open() // qmllint disable type
        }
    }
    Component {
        id: dialogComponent
        UpdateDownloadDialog {}
    }

    HomeNoticeCard {
        id: card
        x: 16
        width: parent.width - 32
        visible: tile.open
        bodyKey: "updateTileOpen"
        dismissKey: "updateTileDismiss"
        dismissTooltip: "Dismiss"
        title: tile.model ? tile.model.title : ""
        message: tile.model ? tile.model.message : ""
        icon: "system_update"
        leadingInset: 16
        primaryAction: tile.model ? {
            key: "updateTileAction",
            label: tile.model.buttonLabel,
            onTriggered: function() { tile.model.install() }
        } : null
        secondaryAction: tile.model && tile.model.releaseNotes ? {
            key: "updateTileReleaseNotes",
            label: "Release Notes",
            onTriggered: function() { tile.model.openReleaseNotes() }
        } : null
        onDismissed: tile.model.dismiss()
    }
}
