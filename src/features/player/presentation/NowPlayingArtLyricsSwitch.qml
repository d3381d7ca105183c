import QtQuick
import Tarlo 1.0

// The artwork column's switch between the artwork and the inline lyrics:
// the incoming view fades in while rising from just below its place (ease-
// out cubic), the outgoing one fades and sinks (ease-in cubic), over 220 ms,
// in a clipped, centred stack. After a skip (manual motion) both move only
// in the last 32 % of the switch and rise from further below, as the track
// text does. The lyrics are made while they show or fade. A new lyrics key
// (a track change) while the lyrics show switches the same way from the old
// track's lyrics view to a new one. The lyrics component reads its key and
// song from its slot: `parent.viewKey`, `parent.viewSongId`.
Item {
    id: sw
    property bool lyricsShown: false
    property bool reducedMotion: false
    // The body's artwork motion: "automatic" or "manual".
    property string motion: "automatic"
    property real rise: 0.02
    property Component lyrics: null
    property string lyricsKey: ""
    property string lyricsSongId: ""
    // The artwork, centred in the switch.
    default property alias artwork: artSlot.data
    readonly property int duration: reducedMotion ? 0 : 220
    // 1 fully shown, 0 gone.
    property real artLevel: 1
    property real lyricsLevel: 0
    // The old track's lyrics while they leave.
    property real leavingLevel: 0
    // Which of the two lyrics slots holds the current view.
    property int front: 0
    readonly property LyricsSlot frontSlot: front === 0 ? slotA : slotB
    readonly property LyricsSlot leavingSlot: front === 0 ? slotB : slotA
    clip: true

    Component.onCompleted: {
        lyricsLevel = lyricsShown ? 1 : 0
        artLevel = 1 - lyricsLevel
        frontSlot.viewKey = lyricsKey
        frontSlot.viewSongId = lyricsSongId
    }
    onLyricsKeyChanged: {
        if (!frontSlot.item || !lyricsShown) {
            frontSlot.viewKey = lyricsKey
            frontSlot.viewSongId = lyricsSongId
            return
        }
        incomingRun.stop()
        outgoing.stop()
        artLevel = 0
        // A view still leaving from an earlier change goes at once; its slot
        // makes the new track's view afresh.
        const level = lyricsLevel
        leavingLevel = 0
        leavingSlot.viewKey = lyricsKey
        leavingSlot.viewSongId = lyricsSongId
        leavingLevel = level
        front = 1 - front
        lyricsLevel = 0
        run("lyricsLevel", "leavingLevel")
    }
    // The key and the song come from one track change; the song alone never
    // moves a view to another track.
    onLyricsSongIdChanged: Qt.callLater(sw.syncSongId) // qmllint disable type
    function syncSongId() {
        if (frontSlot.viewKey === lyricsKey) {
            frontSlot.viewSongId = lyricsSongId
        }
    }
    onLyricsShownChanged: {
        incomingRun.stop()
        outgoing.stop()
        leavingLevel = 0
        if (lyricsShown) {
            frontSlot.viewKey = lyricsKey
            frontSlot.viewSongId = lyricsSongId
        }
        run(lyricsShown ? "lyricsLevel" : "artLevel", lyricsShown ? "artLevel" : "lyricsLevel")
    }
    function run(incomingLevel, outgoingLevel) {
        incoming.property = incomingLevel
        outgoing.property = outgoingLevel
        const manual = motion === "manual"
        rise = manual ? 0.055 : 0.02
        incomingWait.duration = manual ? Math.round(duration * 0.68) : 0
        incoming.duration = manual ? duration - incomingWait.duration : duration
        outgoing.duration = manual ? duration - incomingWait.duration : duration
        if (duration === 0) {
            lyricsLevel = lyricsShown ? 1 : 0
            artLevel = 1 - lyricsLevel
            leavingLevel = 0
            return
        }
        incomingRun.start()
        outgoing.start()
    }
    SequentialAnimation {
        id: incomingRun
        PauseAnimation { id: incomingWait; objectName: "artLyricsSwitchInDelay"; duration: 0 }
        NumberAnimation {
            id: incoming
            objectName: "artLyricsSwitchIn"
            target: sw
            to: 1
            duration: sw.duration
            easing.type: Easing.OutCubic
        }
    }
    NumberAnimation {
        id: outgoing
        objectName: "artLyricsSwitchOut"
        target: sw
        to: 0
        duration: sw.duration
        easing.type: Easing.InCubic
    }

    Item {
        id: artSlot
        objectName: "artLyricsSwitchArt"
        anchors.fill: parent
        visible: sw.artLevel > 0
        opacity: sw.artLevel
        transform: Translate { y: (1 - sw.artLevel) * sw.rise * artSlot.height }
    }
    component LyricsSlot: Loader {
        id: slot
        property string viewKey: ""
        property string viewSongId: ""
        required property int slotIndex
        readonly property bool isFront: sw.front === slotIndex
        readonly property real level: isFront ? sw.lyricsLevel : sw.leavingLevel
        objectName: isFront ? "artLyricsSwitchLyrics" : "artLyricsSwitchLyricsLeaving"
        anchors.centerIn: parent
        active: isFront ? sw.lyricsShown || sw.lyricsLevel > 0 : sw.leavingLevel > 0
        opacity: level
        z: isFront && sw.lyricsShown ? 1 : 0
        sourceComponent: sw.lyrics
        transform: Translate { y: (1 - slot.level) * sw.rise * slot.height }
    }
    LyricsSlot { id: slotA; slotIndex: 0 }
    LyricsSlot { id: slotB; slotIndex: 1 }
}
