import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The trailing actions of a song row on the desktop: the heart, the
// download control and "More" in a wide row (or, outside a row, a window at
// least 1,100 wide), else "More" alone. They stay at 35 % until the row is
// emphasized or the keyboard reaches one of them; a liked heart and a
// download state always show fully. A remote song has no "More"; empty
// room keeps the columns aligned. The track row sets `emphasized`, `inRow`
// and `rowMode`; outside a row they keep their defaults.
Item {
    id: actions
    property SongStatusSource source: null
    // The song row as lists give it (id, albumId, ...); none: "More" opens nothing.
    property var song: null
    property string songId: song && song.id !== undefined ? song.id : ""
    property bool isRemote: false
    // Called with the anchor (a global point, undefined before layout)
    // instead of opening the song's menu; not waited for.
    property var moreHandler: null
    // The EntityContextMenu that "More" opens.
    property Item contextMenu: null
    property string keyPrefix: ""
    property bool emphasized: true
    property bool inRow: false
    property int rowMode: TrackRows.TrackRowMode.compact
    // Rows that list only the download state and More (no like, the
    // download state at every width).
    property bool downloadAndMoreOnly: false
    readonly property alias shape: actionsShape
    readonly property bool focused: quiet.focused

    DesktopSongActionsModel {
        id: actionsShape
        inRow: actions.inRow
        rowMode: actions.rowMode
        windowWidth: actions.Window.width
        isRemote: actions.isRemote
    }

    implicitWidth: quiet.implicitWidth
    implicitHeight: 48

    function openMore(button) {
        const anchor = button.width > 0 && button.height > 0
                       ? button.mapToGlobal(button.width / 2, button.height / 2) : undefined
        if (typeof actions.moreHandler === "function") {
            actions.moreHandler(anchor)
            return
        }
        if (actions.song && actions.contextMenu !== null) {
            // The menu's work after it closes is for the screen, not this
            // delegate, which a list may hand to another song meanwhile.
            const caller = actions.source !== null && actions.source.screen !== null ? actions.source.screen : button
            actions.contextMenu.openFor("song", actions.songId, caller, anchor)
        }
    }

    QuietUntilEmphasized {
        id: quiet
        objectName: "desktopSongActions"
        forcedEmphasis: actions.emphasized
        height: 48

        Row {
            ActionEmphasis {
                objectName: "desktopSongActionsHeart"
                visible: actionsShape.heart && !actions.downloadAndMoreOnly
                persistent: !actions.isRemote && heart.liked
                SongHeartButton {
                    id: heart
                    source: actions.source
                    songId: actionsShape.heart && !actions.downloadAndMoreOnly ? actions.songId : ""
                    keyPrefix: actions.keyPrefix
                    forceRemote: actions.isRemote
                }
            }
            ActionEmphasis {
                objectName: "desktopSongActionsDownload"
                visible: actionsShape.download || (actions.downloadAndMoreOnly && !actions.isRemote)
                persistent: download.status !== "none"
                Item {
                    width: 48
                    height: 48
                    SongDownloadStatusIcon {
                        id: download
                        anchors.centerIn: parent
                        source: actions.source
                        songId: actionsShape.download || (actions.downloadAndMoreOnly && !actions.isRemote) ? actions.songId : ""
                        onStartDownload: {
                            if (actions.source !== null)
                                actions.source.startDownload(download, actions.songId,
                                                             actions.song && actions.song.albumId ? actions.song.albumId : "")
                        }
                    }
                }
            }
            ActionEmphasis {
                objectName: "desktopSongActionsMore"
                visible: actionsShape.more
                TarloTooltip {
                    message: "More"
                    TarloButton {
                        id: more
                        kind: "text"
                        objectName: actions.keyPrefix + "-menu-" + actions.songId
                        width: 48
                        height: 48
                        padding: 0
                        flat: true
                        Accessible.name: "More"
                        contentItem: ShellIcon {
                            name: "more_horiz"
                            size: 22
                            color: Theme.colors.onSurfaceVariant
                        }
                        background: Rectangle {
                            radius: width / 2
                            color: Theme.colors.onSurface
                            opacity: more.down ? 0.12 : more.hovered || more.visualFocus
                                     ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0
                        }
                        onClicked: actions.openMore(more)
                    }
                }
            }
            Item {
                objectName: "desktopSongActionsSpacer"
                visible: actionsShape.spacerWidth > 0
                width: actionsShape.spacerWidth
                height: 48
            }
        }
    }
}
