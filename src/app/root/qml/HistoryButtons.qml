import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// Back and forward through the places visited in the shell. A disabled
// button does nothing; in the Mini Player the step itself is refused.
Grid {
    id: buttons
    property bool vertical: false
    // Off: no focus stop and nothing for assistive technology (the buttons
    // lie where the user cannot see them).
    property bool reachable: true
    readonly property NavigationHistoryNotifier history: AppState.history
    columns: vertical ? 1 : 2
    spacing: 0

    Repeater {
        model: [
            { key: "desktopHistoryBack", icon: "arrow_back", tip: "Back", forward: false },
            { key: "desktopHistoryForward", icon: "arrow_forward", tip: "Forward", forward: true }
        ]
        TarloTooltip {
            message: modelData.tip
            TarloButton {
                kind: "text"
                objectName: modelData.key
                width: 32
                height: 32
                padding: 0
                flat: true
                enabled: modelData.forward ? buttons.history.canGoForward : buttons.history.canGoBack
                focusPolicy: buttons.reachable ? Qt.StrongFocus : Qt.NoFocus
                Accessible.name: modelData.tip
                Accessible.ignored: !buttons.reachable
                contentItem: ShellIcon {
                    name: modelData.icon
                    size: 18
                    color: Theme.colors.onSurfaceVariant
                    opacity: parent.enabled ? 1 : 0.38
                }
                background: Rectangle {
                    radius: width / 2
                    color: Theme.colors.onSurface
                    opacity: parent.down ? 0.12 : parent.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.09) : 0 // qmllint disable type
                }
                onClicked: AppState.stepHistory(modelData.forward)
            }
        }
    }
}
