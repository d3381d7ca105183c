import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The night schedule: its switch, and while it is on the two times and the
// notes under them. Picking a time keeps the on/off value.
ColumnLayout {
    id: section
    property bool scheduleEnabled: false
    property int startMinutes: 1320
    property int endMinutes: 420
    property string startLabel: ""
    property string endLabel: ""
    property string subtitle: ""
    property bool switchEnabled: true
    property var notes: []
    property var timePicker: null
    property Component adornment: null
    signal scheduleChosen(bool enabled, int startMinutes, int endMinutes)

    Layout.fillWidth: true
    spacing: 0

    TarloSwitchListTile {
        objectName: "nightScheduleSwitch"
        Layout.fillWidth: true
        horizontalInset: section.AppearanceLayout.horizontalInset
        title: "Night Schedule"
        adornment: section.adornment
        subtitle: section.subtitle
        value: section.scheduleEnabled
        changeHandler: section.switchEnabled ? (on => section.scheduleChosen(on, section.startMinutes, section.endMinutes)) : null
    }
    AppearanceSubOptionReveal {
        shown: section.scheduleEnabled
        ColumnLayout {
            spacing: 0
            ScheduleWindowRow {
                Layout.fillWidth: true
                startLabel: section.startLabel
                endLabel: section.endLabel
                onPickStart: if (section.timePicker) section.timePicker.openAt(section.startMinutes, section.startLabel,
                    m => section.scheduleChosen(section.scheduleEnabled, m, section.endMinutes))
                onPickEnd: if (section.timePicker) section.timePicker.openAt(section.endMinutes, section.endLabel,
                    m => section.scheduleChosen(section.scheduleEnabled, section.startMinutes, m))
            }
            Repeater {
                model: section.notes
                delegate: Text {
                    required property string modelData
                    required property int index
                    objectName: "nightScheduleNote-" + index
                    Layout.fillWidth: true
                    Layout.leftMargin: section.AppearanceLayout.subOptionInset
                    Layout.rightMargin: section.AppearanceLayout.horizontalInset
                    Layout.bottomMargin: 8
                    text: modelData
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12 * Theme.textScale
                    color: Theme.colors.onSurfaceVariant
                }
            }
        }
    }
}
