import QtQuick
import Tarlo 1.0

// Queue, like, lyrics and settings under the transport. The like button
// grows and shrinks back when the stored like changes, and refuses remote
// songs with the notice.
Row {
    id: actions
    objectName: "nowPlayingActionRow"
    property NowPlayingBodyModel model: null
    property bool lyricsShown: false
    readonly property nowPlayingContent content: model !== null ? model.content : noContent
    // What shows before there is a model: nothing plays.
    property nowPlayingContent noContent
    readonly property bool hasItem: content.hasCurrentItem === true
    readonly property real slot: width / 4
    height: 48

    Item {
        width: actions.slot
        height: parent.height
        QueueShuffleBadge {
            anchors.centerIn: parent
            shuffleOn: actions.content.queueShuffle === true
            PlayerIconButton {
                key: "nowPlayingQueueAction"
                icon: "queue_music"
                message: actions.content.queueShuffle === true ? "Queue, shuffle on" : "Queue"
                onPressed: actions.model.pressQueue()
            }
        }
    }
    Item {
        width: actions.slot
        height: parent.height
        // A remote song's like speaks as one disabled button.
        RemoteLikeSemantics {
            objectName: "nowPlayingLikeSemantics"
            anchors.centerIn: parent
            active: actions.content.remote === true
            PlayerIconButton {
                id: like
                key: "nowPlayingLikeAction"
                icon: actions.content.liked ? "favorite" : "favorite_border"
                active: actions.content.liked === true
                message: actions.content.likeTooltip || "Like"
                accessibleName: message
                buttonEnabled: actions.hasItem
                opacity: !actions.hasItem || actions.content.remote === true ? 0.42 : 1
                onPressed: actions.model.toggleLike()
                transform: Scale {
                    id: likeScale
                    objectName: "nowPlayingLikeFeedbackScale"
                    origin.x: like.width / 2
                    origin.y: like.height / 2
                }
            }
        }
        property bool shownLiked: actions.content.liked === true
        onShownLikedChanged: if (actions.model !== null && !actions.model.reducedMotion) likeRun.restart()
        SequentialAnimation {
            id: likeRun
            ParallelAnimation {
                NumberAnimation { target: likeScale; property: "xScale"; from: 1; to: 1.4; duration: 140; easing.type: Easing.OutQuad }
                NumberAnimation { target: likeScale; property: "yScale"; from: 1; to: 1.4; duration: 140; easing.type: Easing.OutQuad }
            }
            ParallelAnimation {
                NumberAnimation { target: likeScale; property: "xScale"; to: 1; duration: 210; easing.type: Easing.OutQuad }
                NumberAnimation { target: likeScale; property: "yScale"; to: 1; duration: 210; easing.type: Easing.OutQuad }
            }
        }
    }
    Item {
        width: actions.slot
        height: parent.height
        PlayerIconButton {
            key: "nowPlayingLyricsAction"
            anchors.centerIn: parent
            icon: "lyrics"
            active: actions.lyricsShown
            message: "Lyrics"
            buttonEnabled: actions.hasItem
            opacity: actions.hasItem ? 1 : 0.42
            onPressed: actions.model.pressLyrics()
        }
    }
    Item {
        width: actions.slot
        height: parent.height
        PlayerIconButton {
            key: "nowPlayingSettingsAction"
            anchors.centerIn: parent
            icon: "settings"
            message: "Settings"
            onPressed: actions.model.pressSettings()
        }
    }
}
