import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// Auto's source: Follow Device or Scheduled; while scheduled, the dark
// window with its two times and its note.
AppearanceSubOptionReveal {
    id: option
    property int source: SettingsEnums.AutoThemeSource.device
    property int startMinutes: 1320
    property int endMinutes: 420
    property string startLabel: ""
    property string endLabel: ""
    property string note: ""
    property var timePicker: null
    signal sourceChosen(int source)
    // Both ends; the picked one changed.
    signal windowChosen(int startMinutes, int endMinutes)

    lazyContent: Component {
        ColumnLayout {
            spacing: 0
            AppearanceSegmentedChoice {
                objectName: "autoThemeSourceChoice"
                Layout.fillWidth: true
                Layout.leftMargin: option.AppearanceLayout.subOptionInset
                Layout.rightMargin: option.AppearanceLayout.horizontalInset
                Layout.topMargin: 8
                Layout.bottomMargin: 8
                choices: [{ value: SettingsEnums.AutoThemeSource.device, name: "device", label: "Follow Device", icon: "brightness_auto" },
                          { value: SettingsEnums.AutoThemeSource.schedule, name: "schedule", label: "Scheduled", icon: "schedule" }]
                current: option.source
                onChosen: value => option.sourceChosen(value)
            }
            AppearanceSubOptionReveal {
                shown: option.source === SettingsEnums.AutoThemeSource.schedule
                ColumnLayout {
                    spacing: 0
                    ScheduleWindowRow {
                        Layout.fillWidth: true
                        startLabel: option.startLabel
                        endLabel: option.endLabel
                        onPickStart: if (option.timePicker) option.timePicker.openAt(option.startMinutes, option.startLabel,
                            m => option.windowChosen(m, option.endMinutes))
                        onPickEnd: if (option.timePicker) option.timePicker.openAt(option.endMinutes, option.endLabel,
                            m => option.windowChosen(option.startMinutes, m))
                    }
                    Text {
                        objectName: "autoDarkWindowNote"
                        Layout.fillWidth: true
                        Layout.leftMargin: option.AppearanceLayout.subOptionInset
                        Layout.rightMargin: option.AppearanceLayout.horizontalInset
                        Layout.bottomMargin: 8
                        text: option.note
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: 12 * Theme.textScale
                        color: Theme.colors.onSurfaceVariant
                    }
                }
            }
        }
    }
}
