import QtQuick
import QtQuick.Controls.Basic

// A page stack with the app's page transitions: each push and pop runs for
// the durations set just before it, standard or as a plain fade.
StackView {
    id: stack
    property int enterMs: 0
    property int exitMs: 0
    property bool fadeOnly: false

    // Standard: fade in over the first 65 % while sliding up from 5 % of the
    // height; fade-only: a plain fade. Going back runs the mirror image, which
    // for the fade of the reversed ease-in is an ease-out again and for the
    // slide the same curve from its other end.
    readonly property var easeOut: [0.0, 0.0, 0.58, 1.0, 1.0, 1.0]
    // A fast ease-in that settles slowly: two cubic pieces through (0.198, 0.541).
    readonly property var fastInSlowOut: [0.056, 0.024, 0.108, 0.3085, 0.198, 0.541,
                                          0.3655, 1.0, 0.5465, 0.989, 1.0, 1.0]
    pushEnter: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 0; to: 1
                duration: stack.fadeOnly ? stack.enterMs : stack.enterMs * 0.65
                easing.type: stack.fadeOnly ? Easing.OutCubic : Easing.BezierSpline
                easing.bezierCurve: stack.easeOut }
            NumberAnimation { property: "y"; from: stack.fadeOnly ? 0 : stack.height * 0.05; to: 0
                duration: stack.fadeOnly ? 0 : stack.enterMs
                easing.type: Easing.BezierSpline; easing.bezierCurve: stack.fastInSlowOut }
        }
    }
    pushExit: Transition { PauseAnimation { duration: stack.enterMs } }
    popEnter: Transition { PauseAnimation { duration: 0 } }
    popExit: Transition {
        ParallelAnimation {
            NumberAnimation { property: "opacity"; from: 1; to: 0
                duration: stack.fadeOnly ? stack.exitMs : stack.exitMs * 0.65
                easing.type: stack.fadeOnly ? Easing.InCubic : Easing.BezierSpline
                easing.bezierCurve: stack.easeOut }
            NumberAnimation { property: "y"; from: 0; to: stack.fadeOnly ? 0 : stack.height * 0.05
                duration: stack.fadeOnly ? 0 : stack.exitMs
                easing.type: Easing.BezierSpline; easing.bezierCurve: stack.fastInSlowOut }
        }
    }
    replaceEnter: pushEnter
    replaceExit: pushExit
}
