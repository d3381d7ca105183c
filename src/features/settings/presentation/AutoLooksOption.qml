import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tarlo 1.0

// A saved Look for each side of Auto. Look names are the user's text.
AppearanceSubOptionReveal {
    id: option
    property bool enabledValue: false
    property bool switchEnabled: false
    property string subtitle: ""
    property list<appearanceLookEntry> looks
    // "" for none.
    property string lightLookId: ""
    property string darkLookId: ""
    signal switched(bool on)
    // "" for "None (keep current look)".
    signal lightLookChosen(string id)
    signal darkLookChosen(string id)

    // The drop-downs' entries: none, then each Look.
    readonly property var entries: {
        const all = [{ id: "", name: "None (keep current look)" }]
        for (let i = 0; i < looks.length; ++i)
            all.push({ id: looks[i].id, name: looks[i].name })
        return all
    }

    component LookField: TarloComboBox {
        id: field
        property string currentId: ""
        signal lookChosen(string id)
        Layout.fillWidth: true
        Layout.leftMargin: option.AppearanceLayout.subOptionInset
        Layout.rightMargin: option.AppearanceLayout.horizontalInset
        Layout.topMargin: 8
        Layout.bottomMargin: 8
        model: option.entries
        textRole: "name"
        currentIndex: Math.max(0, option.entries.findIndex(e => e.id === currentId))
        onActivated: index => lookChosen(option.entries[index].id)
        delegate: Component {
            TarloItemDelegate {
                required property var modelData
                required property int index
                objectName: field.objectName + "-" + (modelData.id.length > 0 ? modelData.id : "none")
                width: field.width
                contentItem: Text {
                    text: modelData.name
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.colors.onSurface
                }
            }
        }
        contentItem: Text {
            leftPadding: 12
            rightPadding: field.indicator ? field.indicator.width + 8 : 8
            verticalAlignment: Text.AlignVCenter
            text: field.displayText
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.colors.onSurface
        }
    }

    lazyContent: Component {
        ColumnLayout {
            spacing: 0
            TarloSwitchListTile {
                objectName: "autoLooksSwitch"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                horizontalInset: option.AppearanceLayout.horizontalInset
                title: "Use Different Presets for Auto"
                subtitle: option.subtitle
                value: option.enabledValue
                changeHandler: option.switchEnabled ? (on => option.switched(on)) : null
            }
            AppearanceSubOptionReveal {
                shown: option.enabledValue
                ColumnLayout {
                    spacing: 0
                    Text {
                        Layout.leftMargin: option.AppearanceLayout.subOptionInset
                        text: "Light Mode"
                        textFormat: Text.PlainText
                        font.pixelSize: 12 * Theme.textScale
                        color: Theme.colors.onSurfaceVariant
                    }
                    LookField {
                        objectName: "autoLightLookDropdown"
                        currentId: option.lightLookId
                        onLookChosen: id => option.lightLookChosen(id)
                    }
                    Text {
                        Layout.leftMargin: option.AppearanceLayout.subOptionInset
                        text: "Dark Mode"
                        textFormat: Text.PlainText
                        font.pixelSize: 12 * Theme.textScale
                        color: Theme.colors.onSurfaceVariant
                    }
                    LookField {
                        objectName: "autoDarkLookDropdown"
                        currentId: option.darkLookId
                        onLookChosen: id => option.darkLookChosen(id)
                    }
                }
            }
        }
    }
}
