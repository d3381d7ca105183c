import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The prompt over a window whose size no longer suits its mode: switch to
// the other mode or restore the size. Its texts and enabled states come
// from the shell's state.
FocusScope {
    id: gate
    objectName: "desktopWindowTransitionGate"
    property AppShellState shellState: null
    readonly property windowTransitionGate content: shellState !== null ? shellState.transitionGate : noShell
    // What shows before there is a shell: nothing.
    property windowTransitionGate noShell
    readonly property bool compact: height < 500
    focus: true
    Component.onCompleted: forceActiveFocus()

    Keys.onEscapePressed: function(event) {
        if (gate.content.escapeDeclines)
            gate.shellState.declineWindowTransition()
        event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.colors.scrim
        opacity: 0.72
    }
    // The prompt takes every press.
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

    Rectangle {
        objectName: "desktopWindowTransitionCard"
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 32)
        height: column.implicitHeight + 48
        radius: Theme.data ? Theme.data.xlRadius : 20
        color: Theme.colors.surfaceContainerHigh

        Column {
            id: column
            anchors.centerIn: parent
            width: parent.width - 48
            spacing: gate.compact ? 8 : 14
            ShellIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: gate.content.icon || ""
                size: gate.compact ? 34 : 44
                color: Theme.colors.primary
            }
            Text {
                objectName: "desktopWindowTransitionTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: gate.content.title || ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurface
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
                font.pixelSize: gate.compact ? 18 : 22
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "desktopWindowTransitionText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: gate.content.text || ""
                textFormat: Text.PlainText
                color: Theme.colors.onSurfaceVariant
                font.family: Theme.data ? Theme.data.fontFamily : "Inter"
            }
            Column {
                visible: gate.content.showButtons === true
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(260, parent.width)
                spacing: 8
                TarloButton {
                    objectName: "desktopWindowTransitionAccept"
                    width: parent.width
                    text: gate.content.acceptLabel || ""
                    enabled: gate.content.acceptEnabled === true
                    onClicked: gate.shellState.acceptWindowTransition()
                }
                TarloButton {
                    objectName: "desktopWindowTransitionDecline"
                    width: parent.width
                    tonal: true
                    text: gate.content.declineLabel || ""
                    enabled: gate.content.declineEnabled === true
                    onClicked: gate.shellState.declineWindowTransition()
                }
            }
            TarloBusyIndicator {
                objectName: "desktopWindowTransitionWaiting"
                visible: gate.content.showButtons !== true
                running: visible
                anchors.horizontalCenter: parent.horizontalCenter
            }
        }
    }
}
