import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The root view, inside the application window: the repair application
// while the database is damaged or being repaired, otherwise the routed
// application under the bootstrap overlay.
Rectangle {
    id: root
    objectName: "tarloApp"
    anchors.fill: parent
    focus: true

    readonly property ThemeData themeData: AppState.repairMode ? AppState.repairTheme : AppState.shownTheme
    Theme.data: themeData
    Theme.reduceMotion: AppState.reduceMotion

    // The Basic controls below read the palette; it follows the theme.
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
    palette.midlight: Theme.colors.surfaceContainerHighest
    palette.toolTipBase: Theme.colors.tooltip
    palette.toolTipText: Theme.colors.onTooltip
    // A theme change animates through AppState.shownTheme, colours and all.
    color: Theme.colors.pageBackground

    // The routed application names the window's presentation itself,
    // inside its density scope.
    Loader {
        id: body
        objectName: "rootBody"
        anchors.fill: parent
        focus: true
        sourceComponent: AppState.repairMode ? root.repairApplication() : routedApplication
    }

    // The repair application's types load only when the database needs it.
    readonly property var made: ({})
    function repairApplication() {
        if (!made.repair)
            made.repair = Qt.createComponent("DatabaseRepairScreen.qml")
        return made.repair
    }

    Component {
        id: routedApplication
        RoutedApplication {}
    }
}
