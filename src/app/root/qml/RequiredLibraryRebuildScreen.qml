import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// Shown while the local library is built or rebuilt from the server. The
// rebuild runs in its controller; this page shows where it stands, offers
// mobile data, retry and sign-out, and leaves by itself once it completed.
// Texts, enabled states and the departure live in the page's state.
Rectangle {
    id: screen
    objectName: "requiredLibraryRebuildScreen"
    // Everything on the screen posts its notices to the screen's own host.
    AppNoticeScope.controller: screen.controller !== null ? screen.controller.notices : null
    color: Theme.colors.pageBackground
    focus: true

    // The routed location; the page follows a change of its query.
    property string location: ""
    property RequiredLibraryRebuildScreenController controller: null
    readonly property RequiredLibraryRebuildScreenState rebuild: controller !== null ? controller.state : null

    // Made once, for a settled location: the route can change a moment
    // before the location it came with. A later location only updates it.
    function follow() {
        if (controller === null)
            controller = ServerScreens.createRequiredLibraryRebuildScreen(screen, location)
        else
            controller.setLocation(location)
    }
    Component.onCompleted: Qt.callLater(follow) // qmllint disable type
    onLocationChanged: follow()

    // Back keys stop here: the page cannot be popped.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape
                || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            event.accepted = screen.rebuild === null || !screen.rebuild.back()
        }
    }

    // The first frame on screen, once.
    Connections {
        id: firstFrame
        property bool seen: false
        target: screen.rebuild !== null && !seen ? screen.Window.window : null
        function onFrameSwapped() {
            firstFrame.seen = true
            screen.rebuild.firstFrameShown()
        }
    }

    Loader {
        anchors.fill: parent
        active: screen.rebuild !== null
        sourceComponent: content
    }

    Component {
        id: content
        Flickable {
            id: scroller
            readonly property RequiredLibraryRebuildScreenState rebuild: screen.rebuild
            contentWidth: width
            contentHeight: Math.max(height, column.height + 48)
            interactive: contentHeight > height
            clip: true

            Column {
                id: column
                width: Math.min(scroller.width - 48, 440)
                anchors.horizontalCenter: parent.horizontalCenter
                y: Math.max(24, (scroller.height - height) / 2)
                spacing: 0

                // The ring around the logo mark, with the status as its label.
                Item {
                    id: semantics
                    objectName: "requiredSyncProgressSemantics"
                    readonly property string accessibleValue: scroller.rebuild.ringAccessibleValue
                    width: 132; height: 132
                    anchors.horizontalCenter: parent.horizontalCenter
                    Accessible.role: Accessible.ProgressBar
                    Accessible.name: scroller.rebuild.statusText
                    Accessible.description: accessibleValue

                    Item {
                        id: ring
                        objectName: "requiredSyncProgressRing"
                        readonly property bool determinate: scroller.rebuild.ringDeterminate
                        readonly property real value: scroller.rebuild.ringValue
                        readonly property real stroke: 6
                        anchors.fill: parent
                        // A value is drawn from the top.
                        onDeterminateChanged: if (determinate) arc.rotation = 0

                        Rectangle {
                            anchors.fill: parent
                            anchors.margins: ring.stroke / 2
                            radius: width / 2
                            color: "transparent"
                            border.width: ring.stroke
                            border.color: Qt.rgba(Theme.colors.accent.r, Theme.colors.accent.g,
                                                  Theme.colors.accent.b, 0.14)
                        }
                        // A full-value arc, or a quarter arc turning while the ring spins.
                        Canvas {
                            id: arc
                            anchors.fill: parent
                            property real fill: ring.determinate ? ring.value : 0.25
                            onFillChanged: requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.lineWidth = ring.stroke
                                ctx.lineCap = "round"
                                ctx.strokeStyle = Theme.colors.readableAccent
                                ctx.beginPath()
                                ctx.arc(width / 2, height / 2, width / 2 - ring.stroke / 2,
                                        -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fill)
                                ctx.stroke()
                            }
                            RotationAnimator on rotation {
                                running: !ring.determinate && arc.visible
                                from: 0; to: 360
                                duration: 1200
                                loops: Animation.Infinite
                            }
                        }
                    }
                    // The logo mark.
                    TarloIcon {
                        anchors.centerIn: parent
                        size: 80
                        accent: true
                    }
                }
                Item { width: 1; height: 28 }
                Label {
                    objectName: "requiredSyncTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: scroller.rebuild.title
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                Item { width: 1; height: 8 }
                Label {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: scroller.rebuild.explanation
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurfaceVariant
                    font.pixelSize: 14
                }
                Item { width: 1; height: 20 }
                Label {
                    objectName: "requiredSyncStatusText"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: scroller.rebuild.statusText
                    textFormat: Text.PlainText
                    color: Theme.colors.onSurface
                    font.pixelSize: 20
                }
                // The sync's own error text may come from the server.
                Label {
                    objectName: "requiredSyncFailureDetail"
                    visible: text.length > 0
                    topPadding: 8
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: scroller.rebuild.failureDetail
                    textFormat: Text.PlainText
                    color: Theme.colors.error
                    font.pixelSize: 14
                }
                Item { width: 1; height: 24 }
                TarloButton {
                    objectName: "requiredSyncUseMobileData"
                    visible: scroller.rebuild.mainAction === RequiredLibraryRebuildScreenState.MainAction.useMobileData
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: scroller.rebuild.mainActionText
                    onClicked: scroller.rebuild.useMobileData()
                }
                TarloButton {
                    objectName: "requiredSyncRetry"
                    visible: scroller.rebuild.mainAction === RequiredLibraryRebuildScreenState.MainAction.retry
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: scroller.rebuild.mainActionText
                    onClicked: scroller.rebuild.retryNow()
                }
                Item { width: 1; height: 8 }
                TarloButton {
                    kind: "text"
                    objectName: "requiredSyncSignOut"
                    anchors.horizontalCenter: parent.horizontalCenter
                    flat: true
                    text: scroller.rebuild.signOutText
                    enabled: scroller.rebuild.signOutEnabled
                    onClicked: scroller.rebuild.signOut()
                }
                CheckForUpdatesButton {
                    anchors.horizontalCenter: parent.horizontalCenter
                }
            }
        }
    }

    // The page's own notices, above the content.
    AppNoticeHost {
        objectName: "requiredSyncNotice"
        notices: screen.controller !== null ? screen.controller.notices : null
        anchors.fill: parent
        bottomOffset: 24
    }
}
