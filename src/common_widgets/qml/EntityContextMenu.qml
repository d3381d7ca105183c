import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Tarlo 1.0

// The song, album and artist menus. openFor(kind, id, caller, anchor)
// shows the popup at the anchor (a global point) when one is given and the
// layout uses pointer menus, else a bottom sheet. The sheet closes before
// its action runs; like and rating keep it open. The caller is the item
// that asked: once it has gone, nothing chosen for it runs.
Item {
    id: host
    property EntityMenuViewModel model: null
    // The caller and request of the open menu.
    property var caller: null
    property int request: 0
    readonly property bool sheetOpen: sheet.opened
    signal closed()

    function openFor(kind, id, caller, anchor) {
        if (model === null)
            return
        const popup = anchor !== undefined && anchor !== null && host.ShellScope.usesPointerMenus
        host.caller = caller
        if (kind === "song")
            model.openSong(id, popup)
        else if (kind === "songFields")
            model.openSongFields(id, popup)
        else if (kind === "album")
            model.openAlbum(id, popup)
        else
            model.openArtist(id, popup)
        request = model.request
        if (!popup) {
            sheet.open()
            return
        }
        if (model.loaded)
            showPopup(request, anchor)
        else
            waiting.anchor = anchor
    }

    // A popup shows once its item has loaded, when it is still the one
    // asked for and its caller is still there.
    function showPopup(forRequest, anchor) {
        if (forRequest !== request || model.request !== forRequest || !caller)
            return
        popupMenu.show(model.popupEntries(), anchor)
    }

    Connections {
        id: waiting
        property var anchor: null
        target: host.model
        function onReady(forRequest) {
            if (waiting.anchor !== null && forRequest === host.request) {
                const at = waiting.anchor
                waiting.anchor = null
                host.showPopup(forRequest, at)
            }
        }
    }

    DesktopContextMenu {
        id: popupMenu
        objectName: "entityPopupMenu"
        onFinished: function(value) {
            const asked = host.request
            if (value !== undefined && host.model !== null && host.model.request === asked) {
                // "Rating" asks in a dialog, which follows the song until it closes.
                if (host.caller && host.model.opensRatingDialog(value)) {
                    ratingDialog.open()
                    return
                }
                host.model.choose(host.caller, value)
            }
            if (host.model !== null && host.model.request === asked)
                host.model.release()
            host.closed()
        }
    }

    // The popup's "Rating": the song's live stars; a written rating closes
    // it, a failed one leaves it open (the notice says why).
    TarloDialog {
        id: ratingDialog
        objectName: "songRatingDialog"
        parent: host
        anchors.centerIn: parent
        modal: true
        title: "Rating"
        RatingWidget {
            objectName: "songRatingDialogStars"
            rating: host.model !== null ? host.model.rating : 0
            onRated: function(rating) {
                if (host.model !== null && host.caller)
                    host.model.rateFromDialog(host.caller, rating)
            }
        }
        onClosed: {
            if (host.model !== null && host.model.request === host.request)
                host.model.release()
            host.closed()
        }
        Connections {
            target: host.model
            function onRatingWritten(forRequest, ok) {
                if (ok && forRequest === host.request && ratingDialog.opened)
                    ratingDialog.close()
            }
        }
    }

    AppModalSheet {
        id: sheet
        objectName: "entityMenuSheet"
        isScrollControlled: true
        // Taller content scrolls inside.
        maximumHeight: areaHeight * 0.85
        // The chosen entry runs once the sheet has gone, for the caller.
        onFinished: function(value) {
            const asked = host.request
            if (host.model !== null && host.model.request === asked) {
                if (value !== undefined)
                    host.model.choose(host.caller, value)
                host.model.release()
            }
            host.closed()
        }

        // Each menu opens at its top.
        onAboutToShow: sheetList.contentY = 0

        contentItem: Flickable {
            id: sheetList
            objectName: "entityMenuSheetList"
            implicitHeight: column.implicitHeight
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                width: parent.width

                // The song's header: its cover, its title and who and where it is from.
                SongSheetHeader {
                    objectName: "entityMenuSheetHeader"
                    visible: host.model !== null && host.model.kind === EntityMenus.EntityMenuKind.song
                    height: visible ? implicitHeight : 0
                    width: parent.width
                    title: host.model !== null ? host.model.title : ""
                    artist: host.model !== null ? host.model.artistName : ""
                    album: host.model !== null ? host.model.albumName : ""
                    coverArtId: host.model !== null ? host.model.coverArtId : ""
                    coverArtRevision: host.model !== null ? host.model.coverArtRevision : 0
                    isRemote: host.model !== null && host.model.external
                }

                Repeater {
                    model: host.model
                    delegate: Column {
                        id: line
                        required property int action
                        required property int kind
                        required property string key
                        required property string label
                        required property string icon
                        required property string subtitle
                        required property bool dividerBefore
                        required property bool enabled
                        required property bool dimmed
                        required property bool destructive
                        width: column.width
                        readonly property color textColour: destructive ? Theme.colors.error
                                                            : !enabled || dimmed ? Qt.alpha(Theme.colors.onSurface, 0.38)
                                                            : Theme.colors.onSurface

                        Rectangle {
                            visible: line.dividerBefore
                            width: parent.width
                            height: 1
                            color: Theme.colors.outlineVariant
                        }
                        // The genres: chips at the start edge, each opening its genre.
                        GenreChips {
                            visible: line.kind === EntityMenus.EntityMenuLineKind.genres && host.model !== null
                                     && host.model.genreChipsModel !== null
                            width: parent.width
                            leftPadding: 16
                            rightPadding: 16
                            topPadding: 12
                            bottomPadding: 8
                            model: line.kind === EntityMenus.EntityMenuLineKind.genres && host.model !== null ? host.model.genreChipsModel : null
                        }
                        TarloItemDelegate {
                            objectName: "entityMenuSheet-" + line.key
                            visible: line.kind !== EntityMenus.EntityMenuLineKind.genres
                            width: parent.width
                            enabled: line.enabled
                            contentItem: Item {
                                implicitHeight: Math.max(texts.implicitHeight, stars.visible ? stars.implicitHeight : 0, 24)
                                ShellIcon {
                                    id: glyph
                                    name: line.icon
                                    size: 22
                                    color: line.textColour
                                    anchors.left: parent.left
                                    anchors.verticalCenter: parent.verticalCenter
                                }
                                Column {
                                    id: texts
                                    anchors.left: glyph.right
                                    anchors.leftMargin: 16
                                    anchors.right: stars.visible ? stars.left : parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    Text {
                                        width: parent.width
                                        text: line.label
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: line.textColour
                                        font.pixelSize: 15
                                    }
                                    Text {
                                        width: parent.width
                                        visible: line.subtitle !== ""
                                        text: line.subtitle
                                        textFormat: Text.PlainText
                                        elide: Text.ElideRight
                                        color: line.dimmed ? line.textColour : Theme.colors.onSurfaceVariant
                                        font.pixelSize: 12
                                    }
                                }
                                // The rating control: five compact stars.
                                RatingWidget {
                                    id: stars
                                    objectName: line.kind === EntityMenus.EntityMenuLineKind.rating ? "entityMenuRating" : ""
                                    visible: line.kind === EntityMenus.EntityMenuLineKind.rating
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    compact: true
                                    opacity: line.dimmed ? 0.38 : 1
                                    enabled: !line.dimmed
                                    rating: host.model !== null ? host.model.rating : 0
                                    // The model toggles by the star tapped: a cleared
                                    // rating was a tap on the current star.
                                    onRated: function(rating) {
                                        host.model.rate(host.caller, rating > 0 ? rating : host.model.rating)
                                    }
                                }
                            }
                            onClicked: {
                                if (line.kind === EntityMenus.EntityMenuLineKind.rating) {
                                    host.model.tapRatingRow(host.caller)
                                } else if (host.model.closesSheet(line.action)) {
                                    sheet.closeWith(line.action)
                                } else {
                                    host.model.choose(host.caller, line.action)
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
