import QtQuick
import Tarlo 1.0

// Title, artist and album of what plays, each a way into the library (for
// a station: a search for the title and for each artist).
Column {
    id: info
    property NowPlayingBodyModel model: null
    property bool compact: false
    // A tappable title's colour: the backdrop's accent over the artwork.
    property color accent: Theme.colors.primary
    property string keyPrefix: "track-info-"
    readonly property var content: model !== null ? model.content : ({})
    readonly property var entries: content.artistEntries || []
    readonly property string fontFamily: Theme.data ? Theme.data.fontFamily : "Inter"
    readonly property string infoKey: keyPrefix + (content.identityKey || "")
    objectName: infoKey
    spacing: 0

    // The text swap of a new identity key.
    property string shownKey: ""
    onInfoKeyChanged: {
        if (shownKey !== "" && shownKey !== infoKey && model !== null && model.textSwitchMs > 0) {
            textIn.stop()
            const d = model.textSwitchMs
            textIn.delay = model.artworkMotion === "manual" ? d * 0.68 : 0
            textIn.length = model.artworkMotion === "manual" ? d * 0.32 : d
            // It rises into place from a little below: further after a skip.
            slide.y = info.height * (model.artworkMotion === "manual" ? 0.055 : 0.02)
            info.opacity = 0
            textIn.start()
        }
        shownKey = infoKey
    }
    SequentialAnimation {
        id: textIn
        property real delay: 0
        property real length: 160
        PauseAnimation { duration: textIn.delay }
        ParallelAnimation {
            NumberAnimation { target: info; property: "opacity"; to: 1; duration: textIn.length; easing.type: Easing.OutCubic }
            NumberAnimation { target: slide; property: "y"; to: 0; duration: textIn.length; easing.type: Easing.OutCubic }
        }
    }
    transform: Translate { id: slide }
    readonly property real slideOffset: slide.y

    Item {
        width: parent.width
        height: title.implicitHeight
        MarqueeText {
            id: title
            onScreen: info.model === null || info.model.animationsActive
            objectName: "nowPlayingTitle"
            width: parent.width
            height: implicitHeight
            text: info.content.title || ""
            horizontalAlignment: Text.AlignHCenter
            font.family: info.fontFamily
            font.weight: Font.Bold
            font.pixelSize: info.compact ? 20 : 22
            color: info.content.titleTappable ? info.accent : Theme.colors.onSurface
        }
        TapHandler { onTapped: if (info.model !== null) info.model.pressTitle() }
    }
    Item { width: 1; height: info.compact ? 2 : 4 }
    // A song from outside the library: the inline mark, then the title's gap again.
    Item {
        objectName: "nowPlayingExternalBadge"
        visible: info.content.external === true && info.content.radio !== true
        width: parent.width
        height: remote.height + (info.compact ? 2 : 4)
        RemoteSourceIndicator {
            id: remote
            anchors.horizontalCenter: parent.horizontalCenter
            variant: "inline"
        }
    }
    Item {
        width: parent.width
        height: artist.implicitHeight
        visible: info.entries.length === 0
        MarqueeText {
            id: artist
            onScreen: info.model === null || info.model.animationsActive
            objectName: "nowPlayingArtist"
            width: parent.width
            height: implicitHeight
            text: info.content.artist || ""
            horizontalAlignment: Text.AlignHCenter
            font.family: info.fontFamily
            font.pixelSize: info.compact ? 15 : 16
            color: Theme.colors.onSurfaceVariant
            repeatCount: 3
        }
        TapHandler { onTapped: if (info.model !== null) info.model.pressArtist() }
    }
    // A station's artists: a wrapping run, each line centred (Flow cannot centre).
    Item {
        id: entryRun
        objectName: "nowPlayingArtistEntries"
        width: parent.width
        visible: info.entries.length > 0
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
            model: info.entries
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
                    font.family: info.fontFamily
                    font.pixelSize: info.compact ? 15 : 16
                    color: Theme.colors.onSurfaceVariant
                }
                Text {
                    objectName: "nowPlayingArtistEntry-" + parent.index
                    text: parent.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    width: Math.min(implicitWidth, entryRun.width - (parent.index > 0 ? 12 : 0))
                    font.family: info.fontFamily
                    font.pixelSize: info.compact ? 15 : 16
                    color: Theme.colors.onSurfaceVariant
                    TapHandler { onTapped: if (info.model !== null) info.model.pressArtistEntry(parent.parent.modelData) }
                }
            }
        }
    }
    Item { width: 1; height: info.compact ? 1 : 2 }
    Item {
        width: parent.width
        height: album.implicitHeight
        MarqueeText {
            id: album
            onScreen: info.model === null || info.model.animationsActive
            objectName: "nowPlayingAlbum"
            width: parent.width
            height: implicitHeight
            text: info.content.album || ""
            horizontalAlignment: Text.AlignHCenter
            font.family: info.fontFamily
            font.pixelSize: info.compact ? 13 : 14
            color: Theme.colors.onSurfaceVariant
            repeatCount: 3
        }
        TapHandler { onTapped: if (info.model !== null) info.model.pressAlbum() }
    }
}
