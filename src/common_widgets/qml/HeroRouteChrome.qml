import QtQuick
import Tarlo 1.0

// Decorations over a cover (badges, caption, hover button) that fade out
// while the cover flies to another page and back in after it returns.
Item {
    id: chrome
    property string heroTag: ""
    default property alias content: holder.data
    // 0 hidden .. 1 shown.
    property real returnFade: 1
    property string registeredTag: ""

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    function register() {
        const tag = heroTag
        if (tag === registeredTag)
            return
        HeroChromeRegistry.registerChrome(chrome, registeredTag, tag)
        registeredTag = tag
        fade.stop()
        returnFade = 1
    }

    Component.onCompleted: register()
    onHeroTagChanged: register()
    Component.onDestruction: HeroChromeRegistry.unregisterChrome(chrome, registeredTag)

    Connections {
        target: HeroChromeRegistry
        function onHideRequested(target) {
            if (target !== chrome)
                return
            // After this frame, so that the flight's first frame still has them.
            Qt.callLater(() => { fade.stop(); chrome.returnFade = 0 }) // qmllint disable type
        }
        function onReturnFadeRequested(target) {
            if (target !== chrome)
                return
            fade.stop()
            chrome.returnFade = 0
            if (Theme.reduceMotion) {
                chrome.returnFade = 1
            } else {
                fade.start()
            }
        }
    }

    NumberAnimation {
        id: fade
        objectName: "heroChromeReturnFade"
        target: chrome
        property: "returnFade"
        from: 0
        to: 1
        duration: 120
    }

    Item {
        id: holder
        objectName: "heroChromeContent"
        anchors.fill: parent
        // Ease-out cubic of the fade.
        opacity: chrome.registeredTag.length === 0 ? 1 : 1 - Math.pow(1 - chrome.returnFade, 3)
    }
}
