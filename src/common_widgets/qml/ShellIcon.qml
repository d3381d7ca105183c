import QtQuick
import Tarlo 1.0

// A named icon from the icon font (Material names; a style suffix such as
// _outlined or _rounded falls back to the form the font has).
Text {
    id: icon
    property string name: ""
    property real size: 24
    text: IconSet.glyph(name)
    textFormat: Text.PlainText
    font.family: IconSet.family
    font.pixelSize: size
    color: Theme.colors.onSurface
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    width: size
    height: size
    Accessible.ignored: true
}
