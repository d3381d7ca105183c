import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// One row of the queue lists in its desktop form: the cover with the
// playing marker, title and artist, the trailing controls and a drag handle
// that starts a drag the moment it is pressed, and swipe-to-remove towards
// the leading edge. The row reads its song through the model, so a loading,
// failed or missing song shows on its own tile; the model and the swipe
// state decide, and while locked nothing reacts.
Item {
    id: row
    objectName: "queueRow-" + index
    required property int index
    required property string rowKey
    required property string songId
    required property string title
    required property string artist
    required property int rowState
    required property int indicator
    required property bool isExternal
    required property string coverArt
    required property int coverArtRevision
    property QueueListModel queueModel: null
    property bool locked: false
    // The sliding panel's trailing controls ("Remove" and a drag indicator);
    // the queue page shows a drag handle alone.
    property bool overlayStyle: true
    property bool swipeDisabled: false
    property real dragOffset: 0
    readonly property bool active: indicator !== SongPlayback.SongPlaybackIndicatorState.inactive
    readonly property bool stored: rowState === QueueRows.QueueRowState.stored
    // The handle is held: the panel's own drag stands aside meanwhile, also
    // while locked, so a held handle never pulls the panel away.
    readonly property bool dragActive: handle.pressed
    // The held handle moves the row; set at the press, never while locked.
    property bool reordering: false
    readonly property bool swipeEnabled: stored && !swipeDisabled && !locked && !swipe.removing
    readonly property bool reduceMotion: Theme.reduceMotion
    // The density's tile metrics: at least its minimum height, and room for
    // a two-line title and the artist line inside its vertical padding.
    readonly property real rowHeight: Math.ceil(Math.max(Theme.trackRowMinHeight,
                                               2 * Theme.trackRowVerticalInset + 2 * titleMetrics.height + artistMetrics.height))
    readonly property real artworkSize: Theme.trackRowArtworkSize
    readonly property alias swipe: swipe
    signal swipingChanged(bool swiping)

    height: swipe.removing ? 0 : rowHeight
    visible: !swipe.removing
    clip: true
    z: handle.pressed ? 2 : 0
    transform: Translate { y: row.dragOffset }

    // The theme's styles, shared by every row of this theme and scale.
    readonly property ThemeTextStyles textStyles: Theme.sharedText
    // The tile's own: the title in the large body style, bold while the row
    // is active; the artist line in the medium body style.
    readonly property font titleFont: active ? textStyles.weighted(textStyles.bodyLarge, 700) : textStyles.bodyLarge
    readonly property font subtitleFont: textStyles.bodyMedium
    // The track rows' text block: two title lines in the medium body style
    // at 600 and a small body line.
    FontMetrics {
        id: titleMetrics
        font: row.textStyles.weighted(row.textStyles.bodyMedium, 600)
    }
    FontMetrics {
        id: artistMetrics
        font: row.textStyles.bodySmall
    }
    QueueRowSwipe {
        id: swipe
        onSwipingChanged: (swiping) => row.swipingChanged(swiping)
    }
    Component.onDestruction: {
        if (swipe.swiping)
            row.swipingChanged(false)
    }

    Connections {
        target: row.queueModel
        function onRowRemovalFinished(at, id, removed) {
            if (at === row.index && id === row.songId)
                Qt.callLater(row.removalAnswered) // qmllint disable type
        }
    }

    function removalAnswered() {
        swipe.endRemoval()
        content.x = 0
    }

    // Once however it is asked for: the swipe, "Remove" or the accessibility action.
    function removeRow() {
        if (row.locked || row.queueModel === null || !swipe.beginRemoval())
            return
        row.queueModel.removeRow(row.index, row.songId)
    }

    // Behind the sliding content, made only while the row is swiped: what
    // letting go past the threshold does.
    Loader {
        anchors.fill: parent
        active: content.x < 0
        sourceComponent: Rectangle {
            objectName: "queueRowSwipeBackground-" + row.index
            color: swipe.thresholdReached ? Theme.colors.errorContainer : Theme.colors.surfaceContainerHighest
            Behavior on color { enabled: !row.reduceMotion; ColorAnimation { duration: 150 } }
            Row {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Text {
                    objectName: "queueRowSwipeLabel-" + row.index
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Remove from Queue"
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignRight
                    maximumLineCount: 2
                    font: row.textStyles.weighted(row.textStyles.labelMedium, 600)
                    color: swipe.thresholdReached ? Theme.colors.onErrorContainer : Theme.colors.onSurface
                }
                ShellIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: swipe.thresholdReached ? "delete_filled" : "delete_outline"
                    size: 18
                    color: swipe.thresholdReached ? Theme.colors.onErrorContainer : Theme.colors.onSurface
                }
            }
        }
    }

    Item {
        id: content
        objectName: "queueRowContent-" + row.index
        width: row.width
        height: row.rowHeight
        onXChanged: swipe.update(Math.max(0, Math.min(1, -x / Math.max(1, row.width))))

        NumberAnimation {
            id: settleBack
            target: content
            property: "x"
            to: 0
            duration: row.reduceMotion ? 0 : 200
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            id: dismissal
            target: content
            property: "x"
            to: -row.width
            duration: row.reduceMotion ? 0 : 200
            easing.type: Easing.OutCubic
            onFinished: row.removeRow()
        }

        DragHandler {
            id: swiper
            objectName: "queueRowSwipe-" + row.index
            target: content
            enabled: row.swipeEnabled
            yAxis.enabled: false
            xAxis.minimum: -row.width
            xAxis.maximum: 0
            onActiveChanged: {
                if (active)
                    return
                if (swipe.release())
                    dismissal.start()
                else
                    settleBack.start()
            }
        }

        Rectangle {
            anchors.fill: parent
            color: row.active ? Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g, Theme.colors.accent.b, 0.08)
                              : Theme.colors.surfaceContainerHigh
        }

        TapHandler {
            objectName: "queueRowTap-" + row.index
            enabled: !row.locked && row.stored && !swipe.removing
            onTapped: row.queueModel.tapRow(row.index)
        }

        // The song's cover with the playing marker, or a spinner while its row loads.
        Item {
            id: leading
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            width: row.artworkSize
            height: row.artworkSize
            visible: row.rowState !== QueueRows.QueueRowState.error && row.rowState !== QueueRows.QueueRowState.missing
            // Made only while the song loads: most rows never need it.
            Loader {
                anchors.fill: parent
                active: row.rowState === QueueRows.QueueRowState.loading
                sourceComponent: TarloBusyIndicator {
                    objectName: "queueRowLoading-" + row.index
                    running: true
                }
            }
            ArtworkPlaybackMarker {
                anchors.fill: parent
                visible: row.stored
                playbackState: row.indicator
                markerSize: 16
                CoverArtImage {
                    objectName: "queueRowArtwork-" + row.index
                    anchors.fill: parent
                    coverArtId: row.stored ? row.coverArt : ""
                    size: row.artworkSize
                    fetchSize: 600
                    fit: 0
                    placeholderIcon: "album"
                    loadPriority: 1
                    revision: row.coverArtRevision
                    isRemoteSource: row.isExternal
                    remoteSourceIndicatorPolicy: RemoteSource.RemoteSourceIndicatorPolicy.hidden
                }
            }
        }

        Column {
            anchors.left: leading.visible ? leading.right : parent.left
            anchors.leftMargin: leading.visible ? 12 : 20
            anchors.right: trailing.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "queueRowTitle-" + row.index
                width: parent.width
                text: row.rowState === QueueRows.QueueRowState.loading ? "Loading…"
                    : row.rowState === QueueRows.QueueRowState.error ? "Error loading track"
                    : row.rowState === QueueRows.QueueRowState.missing ? "Unknown track"
                    : row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                color: row.active ? Theme.colors.readableAccent : Theme.colors.onSurface
                font: row.titleFont
            }
            // The artist line, and after it the remote mark of an outside
            // song, made only for one: most queued songs are the library's.
            RemoteSourceMetadataLine {
                width: parent.width
                visible: row.rowState !== QueueRows.QueueRowState.loading
                isRemoteSource: row.stored && row.isExternal
                gap: 8
                text: Text {
                    objectName: "queueRowSubtitle-" + row.index
                    text: row.rowState === QueueRows.QueueRowState.error
                          ? "This track couldn't be loaded. You can remove it from the queue or try again later."
                          : row.rowState === QueueRows.QueueRowState.missing ? "This track is no longer available in your library."
                          : row.artist
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.colors.onSurfaceVariant
                    font: row.subtitleFont
                }
            }
        }

        Row {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4
            // The failed row's "Remove" asks the model at once; the stored
            // row's collapses first, once.
            TarloButton {
                kind: "text"
                objectName: "queueRowRemove-" + row.index
                visible: row.rowState === QueueRows.QueueRowState.error || (row.stored && row.overlayStyle)
                width: 36
                height: 36
                flat: true
                enabled: !row.locked
                Accessible.name: "Remove"
                contentItem: ShellIcon {
                    objectName: "queueRowRemoveIcon-" + row.index
                    // The failed tile's is the plain delete icon.
                    name: row.rowState === QueueRows.QueueRowState.error ? "delete" : "delete_outline"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    size: 16
                    color: Theme.colors.onSurfaceVariant
                }
                onClicked: {
                    if (row.rowState === QueueRows.QueueRowState.error) {
                        if (!row.locked)
                            row.queueModel.removeRow(row.index, row.songId)
                    } else {
                        row.removeRow()
                    }
                }
            }
            Item {
                width: row.overlayStyle ? 28 : 40
                height: 36
                visible: row.stored
                opacity: row.locked ? 0.38 : 1
                ShellIcon {
                    anchors.centerIn: parent
                    name: row.overlayStyle ? "drag_indicator" : "drag_handle"
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                }
                MouseArea {
                    id: handle
                    objectName: "queueRowDragHandle-" + row.index
                    anchors.fill: parent
                    preventStealing: true
                    cursorShape: Qt.OpenHandCursor
                    property real startY: 0
                    onPressed: (mouse) => {
                        startY = mapToItem(null, mouse.x, mouse.y).y
                        row.reordering = !row.locked
                    }
                    onPositionChanged: (mouse) => {
                        if (row.reordering)
                            row.dragOffset = mapToItem(null, mouse.x, mouse.y).y - startY
                    }
                    onReleased: {
                        const moved = row.reordering
                        const count = row.queueModel !== null ? row.queueModel.count : 0
                        const target = Math.max(0, Math.min(count - 1, row.index + Math.round(row.dragOffset / row.rowHeight)))
                        row.dragOffset = 0
                        row.reordering = false
                        if (moved && target !== row.index && !row.locked)
                            row.queueModel.dropRow(row.index, target)
                    }
                    onCanceled: {
                        row.dragOffset = 0
                        row.reordering = false
                    }
                }
            }
        }
    }

    Accessible.role: Accessible.ListItem
    Accessible.name: row.stored ? row.title : ""
    Accessible.selected: row.active
    Accessible.description: row.indicator === SongPlayback.SongPlaybackIndicatorState.current ? "Now Playing" : row.indicator === SongPlayback.SongPlaybackIndicatorState.loading ? "Loading" : ""
    // What the swipe does, for those who cannot swipe; none while locked.
    AccessibleSemantics.customActions: row.stored && !row.locked ? ["Remove from Queue"] : []
    AccessibleSemantics.onCustomAction: row.removeRow()
}
