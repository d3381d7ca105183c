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
    clip: true
    model: list.bodyModel !== null ? list.bodyModel.settingsItems : []
    delegate: Loader {
        id: row
        required property nowPlayingSettingsItem modelData
        width: ListView.view.width
        sourceComponent: row.modelData.key === NowPlayingSettings.NowPlayingSetting.eqQuickCard && list.eqModel !== null ? eqCard
                       : row.modelData.key === NowPlayingSettings.NowPlayingSetting.equalizerEntry && list.eqModel !== null ? eqEntry
                       : tile
        Component {
            id: eqCard
            Item {
                objectName: "nowPlayingSetting-" + row.modelData.name
                implicitHeight: card.implicitHeight + 12
                EqQuickCard {
                    id: card
                    x: 12
                    y: 4
                    width: parent.width - 24
                    model: list.eqModel
                    onOpen: function() { list.bodyModel.settingsItemPressed(NowPlayingSettings.NowPlayingSetting.eqQuickCard) }
                }
            }
        }
        Component {
            id: eqEntry
            EqualizerEntry {
                objectName: "nowPlayingSetting-" + row.modelData.name
                model: list.eqModel
            }
        }
        Component {
            id: tile
            Item {
                objectName: "nowPlayingSetting-" + row.modelData.name
                implicitHeight: row.modelData.key === NowPlayingSettings.NowPlayingSetting.soundHeader ? 40 : 56
                opacity: row.modelData.dimmed ? 0.38 : 1
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.left: parent.left
                    anchors.leftMargin: 20
                    Text {
                        text: row.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: row.modelData.key === NowPlayingSettings.NowPlayingSetting.soundHeader ? 14 : 16
                        color: row.modelData.error ? Theme.colors.error
                             : row.modelData.key === NowPlayingSettings.NowPlayingSetting.soundHeader ? Theme.colors.primary : Theme.colors.onSurface
                    }
                    Text {
                        visible: text.length > 0
                        text: row.modelData.subtitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.colors.onSurfaceVariant
                    }
                }
                TapHandler { onTapped: list.bodyModel.settingsItemPressed(row.modelData.key) }
                // The rating tile ends in the song's stars; a remote song's ignore input.
                RatingWidget {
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
