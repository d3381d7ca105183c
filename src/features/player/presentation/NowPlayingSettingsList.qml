import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The now-playing settings entries as the body lists them: the Sound
// section while the transport row has no quick buttons, then the song's
// actions.
ListView {
    id: list
    objectName: "nowPlayingSettingsList"
    property NowPlayingBodyModel bodyModel: null
    // Makes the equalizer card's controls.
    property var shellState: null
    readonly property var eqModel: shellState !== null ? shellState.createEqQuickControls(list) : null
    // The panel form (beside or over the player) sits 8 in, 12 above its
    // end, with its equalizer card 4 in; the sheet form's card is 12 in.
    property bool panel: false
    readonly property real cardSide: panel ? 4 : 12
    leftMargin: panel ? 8 : 0
    rightMargin: panel ? 8 : 0
    topMargin: panel ? 8 : 0
    bottomMargin: panel ? 12 : 0
    clip: true
    // The 1 px line that ends the Sound section, under its equalizer item.
    component SoundSectionDivider: Rectangle {
        objectName: "nowPlayingSoundSectionDivider"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.colors.outlineVariant
    }
    model: list.bodyModel !== null ? list.bodyModel.settingsItems : []
    delegate: Loader {
        id: row
        required property nowPlayingSettingsItem modelData
        width: list.width - list.leftMargin - list.rightMargin
        sourceComponent: row.modelData.key === NowPlayingSettings.NowPlayingSetting.eqQuickCard && list.eqModel !== null ? eqCard
                       : row.modelData.key === NowPlayingSettings.NowPlayingSetting.equalizerEntry && list.eqModel !== null ? eqEntry
                       : tile
        Component {
            id: eqCard
            Item {
                objectName: "nowPlayingSetting-" + row.modelData.name
                implicitHeight: card.implicitHeight + 4 + 8 + 1
                EqQuickCard {
                    id: card
                    x: list.cardSide
                    y: 4
                    width: parent.width - 2 * list.cardSide
                    model: list.eqModel
                    onOpen: function() { list.bodyModel.settingsItemPressed(NowPlayingSettings.NowPlayingSetting.eqQuickCard) }
                }
                SoundSectionDivider {}
            }
        }
        Component {
            id: eqEntry
            Item {
                objectName: "nowPlayingSetting-" + row.modelData.name
                implicitHeight: entry.implicitHeight + 1
                EqualizerEntry {
                    id: entry
                    width: parent.width
                    model: list.eqModel
                }
                SoundSectionDivider {}
            }
        }
        Component {
            id: tile
            Item {
                id: tileItem
                objectName: "nowPlayingSetting-" + row.modelData.name
                readonly property bool header: row.modelData.key === NowPlayingSettings.NowPlayingSetting.soundHeader
                readonly property color ink: row.modelData.error ? Theme.colors.error
                                           : header ? Theme.colors.primary : Theme.colors.onSurface
                implicitHeight: header ? 40 : 56
                opacity: row.modelData.dimmed ? 0.38 : 1
                Accessible.role: header ? Accessible.Heading : Accessible.Button
                Accessible.name: row.modelData.label
                Accessible.description: row.modelData.subtitle
                ShellIcon {
                    objectName: "nowPlayingSettingIcon-" + row.modelData.name
                    visible: !tileItem.header && row.modelData.icon.length > 0
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    anchors.verticalCenter: parent.verticalCenter
                    name: row.modelData.icon
                    size: 22
                    color: row.modelData.error ? Theme.colors.error : Theme.colors.onSurfaceVariant
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: tileItem.header ? 20 : 58
                    anchors.right: parent.right
                    anchors.rightMargin: chevron.visible ? 46 : stars.visible ? stars.width + 24 : 16
                    Text {
                        width: parent.width
                        text: row.modelData.label
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: tileItem.header ? 14 : 16
                        color: tileItem.ink
                    }
                    Text {
                        objectName: "nowPlayingSettingSubtitle-" + row.modelData.name
                        width: parent.width
                        visible: text.length > 0
                        text: row.modelData.subtitle
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                ShellIcon {
                    id: chevron
                    objectName: "nowPlayingSettingChevron-" + row.modelData.name
                    visible: row.modelData.chevron
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    name: "chevron_right"
                    size: 22
                    color: Theme.colors.onSurfaceVariant
                }
                TapHandler { onTapped: list.bodyModel.settingsItemPressed(row.modelData.key) }
                // The rating tile ends in the song's stars; a remote song's ignore input.
                RatingWidget {
                    id: stars
                    objectName: "nowPlayingSettingsRating"
                    visible: row.modelData.key === NowPlayingSettings.NowPlayingSetting.rating
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    compact: true
                    readonly property bool remote: list.bodyModel !== null && list.bodyModel.content.remote === true
                    rating: list.bodyModel !== null ? list.bodyModel.content.rating : -1
                    opacity: remote ? 0.38 : 1
                    enabled: !remote
                    onRated: function(value) { list.bodyModel.setRating(value) }
                }
            }
        }
    }
}
