import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// Shown in place of the whole application while the database is damaged or
// being repaired. There is no way back from here but the repair.
Rectangle {
    id: screen
    objectName: "databaseRepairScreen"
    focus: true
    color: Theme.colors.pageBackground
    property DatabaseRepairScreenState repair: AppState.repairScreen
    readonly property bool wide: width >= 600

    // Back keys and the pointer's back button stop here.
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Back || event.key === Qt.Key_Escape
                || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier))) {
            event.accepted = true
        }
    }
    MouseArea { anchors.fill: parent; acceptedButtons: Qt.BackButton | Qt.ForwardButton }

    component StepsCard: Rectangle {
        id: card
        property string title
        property var steps: []
        width: parent.width
        implicitHeight: cardColumn.implicitHeight + 32
        radius: Theme.data ? Theme.data.xlRadius : 20
        color: Theme.colors.surfaceContainer
        Column {
            id: cardColumn
            x: 16; y: 16
            width: card.width - 32
            spacing: 8
            Label {
                text: card.title
                textFormat: Text.PlainText
                font.weight: Font.DemiBold
                color: Theme.colors.onSurface
            }
            Repeater {
                model: card.steps
                delegate: Row {
                    width: cardColumn.width
                    spacing: 4
                    Label {
                        width: 24
                        text: (index + 1) + "."
                        textFormat: Text.PlainText
                        color: Theme.colors.onSurfaceVariant
                    }
                    Label {
                        width: parent.width - 28
                        text: modelData
                        textFormat: Text.PlainText
                        wrapMode: Text.WordWrap
                        color: Theme.colors.onSurface
                    }
                }
            }
        }
    }

    ScrollView {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: parent.top; bottom: footer.top }
        contentWidth: availableWidth
        focusPolicy: Qt.NoFocus

        Column {
            id: body
            width: Math.min(scroller.availableWidth - 48, 560)
            x: (scroller.availableWidth - width) / 2
            topPadding: 32
            bottomPadding: 16
            spacing: 16

            // The application's icon.
            TarloIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                size: 96
                accent: true
            }
            Label {
                objectName: "repairHeading"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Tarlo Needs to Repair Itself"
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 24
                font.weight: Font.DemiBold
                color: Theme.colors.onSurface
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Label {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Something went wrong with the information Tarlo keeps on this device, and it can't be fixed in place. Tarlo can rebuild it for you."
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                color: Theme.colors.onSurface
            }
            StepsCard {
                title: "Repairing Will:"
                steps: [
                    "Reload your library from your server",
                    "Reset your settings, including the equaliser, to the defaults",
                    "Clear your play queue, recent history and searches on this device",
                    "Ask you to sign in again, and to reconnect ListenBrainz or Last.fm if you use them",
                    "Remove playlists and radio stations you kept only on this device"
                ]
            }
            Repeater {
                model: [
                    "Your music, server playlists, favourites and play counts are safe on your server. Plays and favourites from offline listening that hadn't reached it yet may be lost.",
                    "Your downloads stay on this device. After your library reloads, Tarlo matches them to your library again. Any it can't match stay in Downloads marked \"Not on your server\", with the details Tarlo can read from the file, and they still play. You can remove them there.",
                    "If you chose your own downloads folder, choose it again in Settings › Downloads.",
                    "The damaged copy is kept as a backup in the data folder."
                ]
                delegate: Label {
                    width: body.width
                    horizontalAlignment: Text.AlignHCenter
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.WordWrap
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
    }

    Column {
        id: footer
        anchors { bottom: parent.bottom; bottomMargin: 24; horizontalCenter: parent.horizontalCenter }
        width: Math.min(parent.width - 48, 560)
        spacing: 12

        Label {
            objectName: "repairFailedText"
            visible: screen.repair && screen.repair.failed
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Tarlo couldn't finish the repair. Close any other Tarlo windows and try again."
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.weight: Font.DemiBold
            color: Theme.colors.error
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }

        GridLayout {
            objectName: "repairButtons"
            anchors.horizontalCenter: parent.horizontalCenter
            columns: screen.wide ? 2 : 1
            rowSpacing: 8
            columnSpacing: 12

            TarloButton {
                id: repairButton
                objectName: "repairButton"
                text: screen.repair && screen.repair.repairing ? "Repairing…" : "Repair"
                enabled: !(screen.repair && screen.repair.repairing)
                Layout.alignment: Qt.AlignHCenter
                leftPadding: busy.visible ? 44 : 20
                onClicked: screen.repair.repair()
                TarloBusyIndicator {
                    id: busy
                    objectName: "repairSpinner"
                    visible: screen.repair && screen.repair.repairing
                    running: visible
                    z: 2
                    width: 24; height: 24
                    anchors { verticalCenter: parent.verticalCenter; left: parent.left; leftMargin: 14 }
                }
            }
            TarloButton {
                kind: "text"
                objectName: "getHelpButton"
                text: "Get Help"
                flat: true
                enabled: !(screen.repair && screen.repair.repairing)
                Layout.alignment: Qt.AlignHCenter
                onClicked: screen.repair.getHelp()
            }
        }

        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Get help: copies the error details and opens the data folder"
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: Theme.colors.onSurfaceVariant
        }
    }

    // The screen's notices.
    Rectangle {
        objectName: "repairNotice"
        visible: screen.repair && screen.repair.notice !== ""
        anchors { horizontalCenter: parent.horizontalCenter; bottom: footer.top; bottomMargin: 16 }
        width: noticeText.implicitWidth + 32
        height: noticeText.implicitHeight + 20
        radius: height / 2
        color: Theme.colors.inverseSurface
        Label {
            id: noticeText
            anchors.centerIn: parent
            text: screen.repair ? screen.repair.notice : ""
            textFormat: Text.PlainText
            color: Theme.colors.onInverseSurface
        }
    }
}
