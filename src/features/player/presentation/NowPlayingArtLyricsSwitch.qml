import QtQuick
import Tarlo 1.0

// The artwork column's switch between the artwork and the inline lyrics:
// the incoming view fades in while rising from just below its place (ease-
// out cubic), the outgoing one fades and sinks (ease-in cubic), over 220 ms,
// in a clipped, centred stack. After a skip (manual motion) both move only
// in the last 32 % of the switch and rise from further below, as the track
// text does. The lyrics are made while they show or fade.
Item {
    id: sw
    property bool lyricsShown: false
    property bool reducedMotion: false
    // The body's artwork motion: "automatic" or "manual".
    property string motion: "automatic"
    property real rise: 0.02
    property Component lyrics: null
    // The artwork, centred in the switch.
    default property alias artwork: artSlot.data
    readonly property int duration: reducedMotion ? 0 : 220
    // 1 fully shown, 0 gone.
    property real artLevel: 1
    property real lyricsLevel: 0
    clip: true

    Component.onCompleted: {
        lyricsLevel = lyricsShown ? 1 : 0
        artLevel = 1 - lyricsLevel
    }
    onLyricsShownChanged: {
        incomingRun.stop()
        outgoing.stop()
        incoming.property = lyricsShown ? "lyricsLevel" : "artLevel"
        outgoing.property = lyricsShown ? "artLevel" : "lyricsLevel"
        const manual = motion === "manual"
        rise = manual ? 0.055 : 0.02
        incomingWait.duration = manual ? Math.round(duration * 0.68) : 0
        incoming.duration = manual ? duration - incomingWait.duration : duration
        outgoing.duration = manual ? duration - incomingWait.duration : duration
        if (duration === 0) {
            lyricsLevel = lyricsShown ? 1 : 0
            artLevel = 1 - lyricsLevel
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
    Loader {
        id: lyricsSlot
        objectName: "artLyricsSwitchLyrics"
        anchors.centerIn: parent
        active: sw.lyricsShown || sw.lyricsLevel > 0
        opacity: sw.lyricsLevel
        z: sw.lyricsShown ? 1 : 0
        sourceComponent: sw.lyrics
        transform: Translate { y: (1 - sw.lyricsLevel) * sw.rise * lyricsSlot.height }
    }
}
