import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The root view: the repair application while the database is damaged or
// being repaired, otherwise the routed application under the bootstrap overlay.
ApplicationWindow {
    id: window
    objectName: "tarloApp"
    title: appState.title
    width: 1100
    height: 720
    visible: true

    readonly property ThemeData themeData: appState.repairMode ? appState.repairTheme : appState.theme
    Theme.data: themeData

    // The Basic controls read the palette; it follows the theme.
    palette.window: Theme.colors.pageBackground
    palette.windowText: Theme.colors.onSurface
    palette.base: Theme.colors.surfaceContainerLow
    palette.alternateBase: Theme.colors.surfaceContainer
    palette.text: Theme.colors.onSurface
    palette.button: Theme.colors.controlFill
    palette.buttonText: Theme.colors.onControlFill
    palette.highlight: Theme.colors.primary
    palette.highlightedText: Theme.colors.onPrimary
    palette.placeholderText: Theme.colors.onSurfaceVariant
    palette.mid: Theme.colors.outlineVariant
    palette.dark: Theme.colors.outline
    palette.light: Theme.colors.surfaceContainerHighest
    palette.toolTipBase: Theme.colors.inverseSurface
    palette.toolTipText: Theme.colors.onInverseSurface
    font.family: themeData ? themeData.fontFamily : "Inter"
    color: Theme.colors.pageBackground

    Behavior on color { ColorAnimation { duration: appState.themeAnimationMs; easing.type: Easing.Linear } }

    Loader {
        id: body
        objectName: "rootBody"
        anchors.fill: parent
        sourceComponent: appState.repairMode ? repairApplication : routedApplication
    }

    Component {
        id: repairApplication
        DatabaseRepairScreen {}
    }

    Component {
        id: routedApplication
        RoutedApplication {}
    }
}
