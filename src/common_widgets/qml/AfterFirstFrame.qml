import QtQuick

// Turns `passed` once the window of `host` has shown a frame after this was
// made. A long page makes what lies below its first screenful then, so that
// work does not hold its first frame back.
QtObject {
    id: gate
    property Item host: null
    property bool passed: false
    function pass() { passed = true }
    readonly property Connections frames: Connections {
        target: gate.host ? gate.host.Window.window : null
        enabled: !gate.passed
        // After the swap, so the work lands between frames.
        function onFrameSwapped() { Qt.callLater(gate.pass) } // qmllint disable type
    }
}
