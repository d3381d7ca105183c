import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The trailing actions of a song row on the desktop: the heart, the
// download control and "More" in a wide row (or, outside a row, a window at
// least 1,100 wide), else "More" alone. They stay at 35 % until the row is
// emphasized or the keyboard reaches one of them; a liked heart and a
// download state always show fully. A remote song has no "More"; empty
// room keeps the columns aligned. Inside a track row they follow its
// emphasis and mode; outside a row they keep their defaults.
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
    // The track row around, read from its scope: the actions start with
    // its emphasis and mode (a new row's actions never fade in from full).
    // Outside a row: emphasized, compact, not in a row.
    property bool emphasized: ViewScope.inTrackRowEmphasis ? ViewScope.trackRowEmphasized : true
    property bool inRow: ViewScope.inTrackRow
    property int rowMode: ViewScope.trackRowMode
    // Rows that list only the download state and More (no like, the
    // download state at every width).
    property bool downloadAndMoreOnly: false
    readonly property alias shape: actionsShape
    // Theme values read here once: a read in each icon would make an
    // attached theme object for it and each item up to the row.
    readonly property ThemeColors themeColors: Theme.colors
    readonly property bool themeReducesMotion: Theme.reduceMotion
    readonly property bool focused: quiet.focused
    // In a track row the actions start as plain icons: the controls, with
    // their tooltips and state layers, are made once the row is hovered or
    // playing, the keyboard reaches one of them or a download runs, and then
    // kept. A plain icon still acts when pressed. Outside a row the controls
    // are made at once.
    property bool live: false
    property bool made: false
    readonly property bool wanted: made && (!actions.inRow || actions.emphasized || quiet.focused
                                            || (actions.downloadShown && !downloadInfo.isButton))
    onWantedChanged: if (wanted) live = true
    Component.onCompleted: made = true

    readonly property bool heartShown: actionsShape.heart && !actions.downloadAndMoreOnly
    readonly property bool downloadShown: actionsShape.download || (actions.downloadAndMoreOnly && !actions.isRemote)

    DesktopSongActionsModel {
        id: actionsShape
        inRow: actions.inRow
        rowMode: actions.rowMode
        windowWidth: actions.Window.width
        isRemote: actions.isRemote
    }
    SongHeartState {
        id: likeInfo
        source: actions.source
        songId: actions.heartShown ? actions.songId : ""
        keyPrefix: actions.keyPrefix
        forceRemote: actions.isRemote
    }
    SongDownloadStatusState {
        id: downloadInfo
        source: actions.source
        songId: actions.downloadShown ? actions.songId : ""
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
    function like(control) {
        if (!likeInfo.remote)
            Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, likeInfo.liked ? HapticKinds.Haptic.tick : HapticKinds.Haptic.confirm)
        likeInfo.press(control)
    }
    function downloadOrRemove(control) {
        if (downloadInfo.status === SongDownloads.SongDownloadStatus.downloaded) {
            downloadInfo.removeDownload(control)
        } else {
            Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, HapticKinds.Haptic.confirm)
            if (actions.source !== null)
                actions.source.startDownload(control, actions.songId,
                                             actions.song && actions.song.albumId ? actions.song.albumId : "")
        }
    }
    // The keyboard reached a plain icon: the controls take its place and its focus.
    function takeFocus(loader) {
        actions.live = true
        if (loader.item)
            loader.item.takeFocus()
    }

    // A plain icon in a control's place: the same size, name and icon.
    // The glyph is the face's own text, centred in it: one item and its
    // press area instead of a box around an icon.
    component Face: Text {
        id: face
        property string iconName: ""
        property real iconSize: 22
        property color iconColor: actions.themeColors.onSurfaceVariant
        property string label: ""
        signal activated()
        signal focusTaken()
        // A press that made the controls (a touch) still ends on the icon.
        visible: !actions.live || faceArea.pressed
        width: 48
        height: 48
        text: IconSet.glyph(iconName)
        textFormat: Text.PlainText
        font.family: IconSet.family
        font.pixelSize: iconSize
        color: iconColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        activeFocusOnTab: true
        Accessible.role: Accessible.Button
        Accessible.name: label
        Accessible.focusable: true
        Accessible.onPressAction: face.activated()
        onActiveFocusChanged: if (activeFocus) face.focusTaken()
        MouseArea {
            id: faceArea
            anchors.fill: parent
            onClicked: face.activated()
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
                emphasisScope: quiet
                reduceMotion: actions.themeReducesMotion
                visible: actions.heartShown
                persistent: !actions.isRemote && likeInfo.liked
                Face {
                    id: heartFace
                    objectName: actions.live ? "" : likeInfo.key
                    iconName: likeInfo.filled ? "favorite" : "favorite_border"
                    iconColor: likeInfo.remote ? Qt.alpha(actions.themeColors.onSurface, 0.38)
                               : likeInfo.filled ? actions.themeColors.primary : actions.themeColors.onSurfaceVariant
                    label: likeInfo.tooltip
                    Accessible.focusable: !likeInfo.remote
                    onActivated: actions.like(heartFace)
                    onFocusTaken: actions.takeFocus(heartLoader)
                }
                Loader {
                    id: heartLoader
                    active: actions.live
                    sourceComponent: SongHeartButton {
                        source: actions.source
                        songId: likeInfo.songId
                        keyPrefix: actions.keyPrefix
                        forceRemote: actions.isRemote
                    }
                }
            }
            ActionEmphasis {
                objectName: "desktopSongActionsDownload"
                emphasisScope: quiet
                reduceMotion: actions.themeReducesMotion
                visible: actions.downloadShown
                persistent: downloadInfo.status !== SongDownloads.SongDownloadStatus.none
                Face {
                    id: downloadFace
                    objectName: actions.live ? "" : "songDownloadStatusButton"
                    iconName: downloadInfo.icon
                    iconSize: downloadInfo.status === SongDownloads.SongDownloadStatus.cached ? 20.4 : 24
                    iconColor: downloadInfo.status === SongDownloads.SongDownloadStatus.cached ? actions.themeColors.tertiary
                               : downloadInfo.status === SongDownloads.SongDownloadStatus.downloaded ? actions.themeColors.success
                               : actions.themeColors.onSurfaceVariant
                    label: downloadInfo.tooltip
                    onActivated: actions.downloadOrRemove(downloadFace)
                    onFocusTaken: actions.takeFocus(downloadLoader)
                }
                Loader {
                    id: downloadLoader
                    active: actions.live
                    sourceComponent: Item {
                        width: 48
                        height: 48
                        function takeFocus() { download.takeFocus() }
                        SongDownloadStatusIcon {
                            id: download
                            anchors.centerIn: parent
                            source: actions.source
                            songId: downloadInfo.songId
                            onStartDownload: {
                                if (actions.source !== null)
                                    actions.source.startDownload(download, actions.songId,
                                                                 actions.song && actions.song.albumId ? actions.song.albumId : "")
                            }
                        }
                    }
                }
            }
            ActionEmphasis {
                objectName: "desktopSongActionsMore"
                emphasisScope: quiet
                reduceMotion: actions.themeReducesMotion
                visible: actionsShape.more
                Face {
                    id: moreFace
                    objectName: actions.live ? "" : actions.keyPrefix + "-menu-" + actions.songId
                    iconName: "more_horiz"
                    label: "More"
                    onActivated: actions.openMore(moreFace)
                    onFocusTaken: actions.takeFocus(moreLoader)
                }
                Loader {
                    id: moreLoader
                    active: actions.live
                    sourceComponent: TarloTooltip {
                        message: "More"
                        function takeFocus() { more.forceActiveFocus(Qt.TabFocusReason) }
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
