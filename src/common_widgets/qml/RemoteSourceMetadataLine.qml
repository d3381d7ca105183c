import QtQuick
import Tarlo 1.0

// A line of metadata followed, for an item from an outside source, by the
// inline remote mark; the text gives way first when space runs short.
Item {
    id: line
    property bool isRemoteSource: false
    property real gap: 6
    // The text view; its width is set here.
    property Item text: null
    implicitWidth: (text ? text.implicitWidth : 0) + (isRemoteSource ? gap + markLoader.width : 0)
    implicitHeight: Math.max(text ? text.implicitHeight : 0, markLoader.height)

    onTextChanged: place()
    Component.onCompleted: place()
    function place() {
        if (!text)
            return
        text.parent = line
        text.x = 0
        text.width = Qt.binding(() => line.isRemoteSource
                                ? Math.min(line.text.implicitWidth, Math.max(0, line.width - line.gap - markLoader.width))
                                : Math.min(line.text.implicitWidth, line.width))
        text.y = Qt.binding(() => (line.height - line.text.height) / 2)
    }

    Loader {
        id: markLoader
        objectName: "remoteSourceMetadataMark"
        active: line.isRemoteSource
        x: line.text ? line.text.width + line.gap : 0
        y: (line.height - height) / 2
        sourceComponent: RemoteSourceIndicator { variant: RemoteSource.RemoteSourceIndicatorVariant.inline_ }
    }
}
