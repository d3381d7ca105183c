import QtQuick
import Tarlo 1.0

// Title, artist and album of what plays, each a way into the library (for
// a station: a search for the title and for each artist).
Item {
    id: info
    property NowPlayingBodyModel model: null
    property bool compact: false
    // A tappable title's colour: the backdrop's accent over the artwork.
    property color accent: Theme.colors.primary
    property string keyPrefix: "track-info-"
    readonly property nowPlayingContent content: model !== null ? model.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    readonly property string fontFamily: Theme.data ? Theme.data.fontFamily : "Inter"
    readonly property string infoKey: keyPrefix + (content.identityKey || "")
    objectName: infoKey
    implicitWidth: block.implicitWidth
    implicitHeight: block.implicitHeight

    // The text swap of a new identity key: the old text sinks and fades
    // while the new one rises into place from a little below (further after
    // a skip, and only once the old one is gone).
    property string shownKey: ""
    property nowPlayingContent shownContent
    function releaseLeaving() { leaving.content = noContent }
    onContentChanged: if (keyPrefix + (content.identityKey || "") === shownKey) shownContent = content
    onInfoKeyChanged: {
        if (shownKey !== "" && shownKey !== infoKey && model !== null && model.textSwitchMs > 0) {
            textIn.stop()
            textOut.stop()
            const d = model.textSwitchMs
            const manual = model.artworkMotion === "manual"
            textIn.delay = manual ? d * 0.68 : 0
            textIn.length = manual ? d * 0.32 : d
            textOut.length = manual ? d * 0.32 : d
            leaving.content = shownContent
            textOut.drop = leaving.height * (manual ? 0.055 : 0.02)
            leavingSlide.y = 0
            leaving.opacity = 1
            slide.y = block.height * (manual ? 0.055 : 0.02)
            block.opacity = 0
            textOut.start()
            textIn.start()
        }
        shownKey = infoKey
        shownContent = content
    }
    SequentialAnimation {
        id: textIn
        property real delay: 0
        property real length: 160
        PauseAnimation { duration: textIn.delay }
        ParallelAnimation {
            NumberAnimation { target: block; property: "opacity"; to: 1; duration: textIn.length; easing.type: Easing.OutCubic }
            NumberAnimation { target: slide; property: "y"; to: 0; duration: textIn.length; easing.type: Easing.OutCubic }
        }
    }
    SequentialAnimation {
        id: textOut
        property real length: 160
        property real drop: 0
        ParallelAnimation {
            NumberAnimation { target: leaving; property: "opacity"; to: 0; duration: textOut.length; easing.type: Easing.InCubic }
            NumberAnimation { target: leavingSlide; property: "y"; to: textOut.drop; duration: textOut.length; easing.type: Easing.InCubic }
        }
        ScriptAction { script: info.releaseLeaving() }
    }
    readonly property real slideOffset: slide.y

    // The lines of one track; only the current block is named, scrolls and
    // takes taps.
    component TextBlock: Column {
        id: blk
        property NowPlayingBodyModel model: null
        property nowPlayingContent content
        property bool current: true
        property bool compact: false
        property color accent: Theme.colors.primary
        property string fontFamily: "Inter"
        readonly property var entries: content.artistEntries || []
        spacing: 0

        Item {
            width: parent.width
            height: title.implicitHeight
            MarqueeText {
                id: title
                onScreen: blk.current && (blk.model === null || blk.model.animationsActive)
                objectName: blk.current ? "nowPlayingTitle" : ""
                width: parent.width
                height: implicitHeight
                text: blk.content.title || ""
                horizontalAlignment: Text.AlignHCenter
                font.family: blk.fontFamily
                font.weight: Font.Bold
                font.pixelSize: blk.compact ? 20 : 22
                color: blk.content.titleTappable ? blk.accent : Theme.colors.onSurface
            }
            TapHandler { enabled: blk.current; onTapped: if (blk.model !== null) blk.model.pressTitle() }
        }
        Item { width: 1; height: blk.compact ? 2 : 4 }
        // A song from outside the library: the inline mark, then the title's gap again.
        Item {
            objectName: blk.current ? "nowPlayingExternalBadge" : ""
            visible: blk.content.external === true && blk.content.radio !== true
            width: parent.width
            height: remote.height + (blk.compact ? 2 : 4)
            RemoteSourceIndicator {
                id: remote
                anchors.horizontalCenter: parent.horizontalCenter
                variant: RemoteSource.RemoteSourceIndicatorVariant.inline_
            }
        }
        Item {
            width: parent.width
            height: artist.implicitHeight
            visible: blk.entries.length === 0
            MarqueeText {
                id: artist
                onScreen: blk.current && (blk.model === null || blk.model.animationsActive)
                objectName: blk.current ? "nowPlayingArtist" : ""
                width: parent.width
                height: implicitHeight
                text: blk.content.artist || ""
                horizontalAlignment: Text.AlignHCenter
                font.family: blk.fontFamily
                font.pixelSize: blk.compact ? 15 : 16
                color: Theme.colors.onSurfaceVariant
                repeatCount: 3
            }
            TapHandler { enabled: blk.current; onTapped: if (blk.model !== null) blk.model.pressArtist() }
        }
        // A station's artists: a wrapping run, each line centred (Flow cannot centre).
        Item {
            id: entryRun
            objectName: blk.current ? "nowPlayingArtistEntries" : ""
            width: parent.width
            visible: blk.entries.length > 0
            implicitHeight: 0
            height: implicitHeight
            onWidthChanged: Qt.callLater(entryRun.arrange) // qmllint disable type
            function arrange() {
                const pieces = []
                for (let i = 0; i < entryRepeater.count; ++i) {
                    const piece = entryRepeater.itemAt(i)
                    if (piece)
                        pieces.push(piece)
                }
                let lines = []
                let line = []
                let lineWidth = 0
                for (const piece of pieces) {
                    const w = Math.min(piece.implicitWidth, entryRun.width)
                    if (line.length > 0 && lineWidth + w > entryRun.width) {
                        lines.push({ pieces: line, width: lineWidth })
                        line = []
                        lineWidth = 0
                    }
                    line.push(piece)
                    lineWidth += w
                }
                if (line.length > 0)
                    lines.push({ pieces: line, width: lineWidth })
                let y = 0
                for (const l of lines) {
                    let x = Math.max(0, (entryRun.width - l.width) / 2)
                    let lineHeight = 0
                    for (const piece of l.pieces) {
                        piece.x = x
                        piece.y = y
                        piece.width = Math.min(piece.implicitWidth, entryRun.width)
                        x += piece.width
                        lineHeight = Math.max(lineHeight, piece.implicitHeight)
                    }
                    y += lineHeight
                }
                entryRun.implicitHeight = y
            }
            Repeater {
                id: entryRepeater
                model: blk.entries
                onItemAdded: Qt.callLater(entryRun.arrange) // qmllint disable type
                onItemRemoved: Qt.callLater(entryRun.arrange) // qmllint disable type
                Row {
                    required property int index
                    required property string modelData
                    clip: true
                    onImplicitWidthChanged: Qt.callLater(entryRun.arrange)
                    // The separator is its own text: only the name searches.
                    Text {
                        visible: parent.index > 0
                        text: ", "
                        textFormat: Text.PlainText
                        font.family: blk.fontFamily
                        font.pixelSize: blk.compact ? 15 : 16
                        color: Theme.colors.onSurfaceVariant
                    }
                    Text {
                        objectName: blk.current ? "nowPlayingArtistEntry-" + parent.index : ""
                        text: parent.modelData
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        width: Math.min(implicitWidth, entryRun.width - (parent.index > 0 ? 12 : 0))
                        font.family: blk.fontFamily
                        font.pixelSize: blk.compact ? 15 : 16
                        color: Theme.colors.onSurfaceVariant
                        TapHandler { enabled: blk.current; onTapped: if (blk.model !== null) blk.model.pressArtistEntry(parent.parent.modelData) }
                    }
                }
            }
        }
        Item { width: 1; height: blk.compact ? 1 : 2 }
        Item {
            width: parent.width
            height: album.implicitHeight
            MarqueeText {
                id: album
                onScreen: blk.current && (blk.model === null || blk.model.animationsActive)
                objectName: blk.current ? "nowPlayingAlbum" : ""
                width: parent.width
                height: implicitHeight
                text: blk.content.album || ""
                horizontalAlignment: Text.AlignHCenter
                font.family: blk.fontFamily
                font.pixelSize: blk.compact ? 13 : 14
                color: Theme.colors.onSurfaceVariant
                repeatCount: 3
            }
            TapHandler { enabled: blk.current; onTapped: if (blk.model !== null) blk.model.pressAlbum() }
        }
    }

    TextBlock {
        id: leaving
        objectName: info.keyPrefix + "outgoing"
        width: parent.width
        current: false
        visible: opacity > 0
        opacity: 0
        model: info.model
        compact: info.compact
        accent: info.accent
        fontFamily: info.fontFamily
        transform: Translate { id: leavingSlide }
    }
    TextBlock {
        id: block
        width: parent.width
        model: info.model
        content: info.content
        compact: info.compact
        accent: info.accent
        fontFamily: info.fontFamily
        transform: Translate { id: slide }
    }
}
