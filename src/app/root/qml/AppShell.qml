import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// The shell around the four branches: a plain destination column (the
// desktop workspace replaces it) and one page stack per branch; only the
// current branch is shown, the others keep their pages.
Rectangle {
    id: shell
    objectName: "appShell"
    property var router
    color: Theme.colors.pageBackground
    ShellScope.adaptiveContext: appState.adaptiveContextFor(width, height)
    ShellScope.inputPolicy: appState.inputPolicyFor(width, height)

    readonly property var destinations: [
        { branch: 0, label: "Home" },
        { branch: 1, label: "Library" },
        { branch: 2, label: "Search" },
        { branch: 3, label: "Settings" }
    ]

    RowLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "shellDestinations"
            ShellScope.desktopNavigation: true
            Layout.fillHeight: true
            Layout.preferredWidth: 220
            color: Theme.colors.surfaceContainerLow

            Column {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 4
                Repeater {
                    model: shell.destinations
                    TarloButton {
                        objectName: "shellDestination_" + modelData.label.toLowerCase()
                        width: parent.width
                        text: modelData.label
                        tonal: true
                        selected: shell.router.branchIndex === modelData.branch
                        onClicked: shell.router.selectBranch(modelData.branch)
                    }
                }
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: Math.max(0, shell.router.branchIndex)
            Repeater {
                model: 4
                ShellBranch {
                    branch: index
                    router: shell.router
                    clip: true
                }
            }
        }
    }
}
