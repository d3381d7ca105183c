import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The header's quick actions on the desktop: the "Liked" and "Downloaded"
// filters of the home sections (the second shared with the library), and
// the personal radio under both.
Row {
    id: row
    property HomeActionRowModel model: null
    spacing: 4

    TarloIconButton {
        objectName: "homeLikedFilter"
        readonly property bool on: row.model !== null && row.model.likedOnly
        text: IconSet.glyph(on ? "favorite" : "favorite_border")
        font.family: IconSet.family
        palette.buttonText: on ? Theme.colors.primary : Theme.colors.onSurface
        ToolTip.text: "Liked"
        ToolTip.visible: hovered
        Accessible.name: "Liked"
        Accessible.checkable: true
        Accessible.checked: on
        onClicked: row.model.toggleLikedOnly()
    }
    TarloIconButton {
        objectName: "homeDownloadedFilter"
        readonly property bool on: row.model !== null && row.model.downloadedOnly
        text: IconSet.glyph(on ? "download_done" : "download")
        font.family: IconSet.family
        palette.buttonText: on ? Theme.colors.primary : Theme.colors.onSurface
        ToolTip.text: "Downloaded"
        ToolTip.visible: hovered
        Accessible.name: "Downloaded"
        Accessible.checkable: true
        Accessible.checked: on
        onClicked: row.model.toggleDownloadedOnly()
    }
    TarloIconButton {
        id: radio
        objectName: "homeInstantRadio"
        readonly property int radioIcon: row.model ? row.model.radioIcon : HomeRadio.HomeRadioIcon.radio
        readonly property string label: row.model ? row.model.radioLabel : ""
        enabled: row.model !== null && row.model.radioEnabled
        text: IconSet.glyph(radioIcon === HomeRadio.HomeRadioIcon.busy ? "" : radioIcon === HomeRadio.HomeRadioIcon.refresh ? "refresh"
                          : radioIcon === HomeRadio.HomeRadioIcon.stop ? "stop" : "radio")
        font.family: IconSet.family
        ToolTip.text: label
        ToolTip.visible: hovered
        Accessible.name: label
        onClicked: row.model.pressRadio()
        TarloBusyIndicator {
            objectName: "homeInstantRadioBusy"
            anchors.centerIn: parent
            width: 20; height: 20
            running: visible
            visible: radio.radioIcon === HomeRadio.HomeRadioIcon.busy
        }
    }
}
