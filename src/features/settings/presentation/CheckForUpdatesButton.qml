import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// "Check for Updates" for screens outside the About page. While update
// checks are not allowed it takes no space; its answer is a notice in the
// screen's notice area or the update dialog.
TarloButton {
    id: button
    kind: "text"
    objectName: "checkForUpdates"
    property CheckForUpdatesButtonModel model: SettingsScreens.createCheckForUpdatesButton(button)
    visible: model !== null && model.shown
    enabled: model !== null && !model.checking
    flat: true
    text: "Check for Updates"
    iconName: "system_update"
    Accessible.name: "Check for Updates"
    onClicked: model.check()

    Connections {
        target: button.model
        function onNoticeRequested(message, level) {
            if (button.AppNoticeScope.controller)
                button.AppNoticeScope.show(message, level)
        }
        function onUpdateDialogRequested(dialog) {
            updateDialog.createObject(button.Overlay.overlay, { model: dialog }).open() // qmllint disable type
        }
    }

    Component {
        id: updateDialog
        UpdateDownloadDialog {}
    }
}
