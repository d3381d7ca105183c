import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import QtQuick.Templates as T
import Tarlo 1.0

// A time of day from tumblers: hours and minutes, with AM/PM when the
// platform's times are 12-hour. `picked` gives the minute of the day;
// Cancel and a tap outside give nothing.
TarloDialog {
    id: dialog
    objectName: "timePickerDialog"
    property bool use24Hour: true
    // Called with the chosen minute by the opening that set it.
    property var handler: null
    signal picked(int minutes)

    modal: true
    parent: T.Overlay.overlay
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? (parent.height - height) / 2 : 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    onRejected: handler = null

    function openAt(minutes, label, onPicked) {
        handler = onPicked || null
        const m = Math.max(0, Math.min(1439, minutes))
        const hour = Math.floor(m / 60)
        title = label
        if (use24Hour) {
            hours.currentIndex = hour
        } else {
            hours.currentIndex = (hour % 12 + 11) % 12
            period.currentIndex = hour >= 12 ? 1 : 0
        }
        minutesTumbler.currentIndex = m % 60
        open()
    }
    // The minute of the day the tumblers show.
    function chosenMinutes() {
        let hour = hours.currentIndex
        if (!use24Hour) {
            hour = (hours.currentIndex + 1) % 12 + (period.currentIndex === 1 ? 12 : 0)
        }
        return hour * 60 + minutesTumbler.currentIndex
    }

    component TwoDigits: Text {
        required property int index
        required property var modelData
        text: modelData
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 20 * Theme.textScale
        color: Theme.colors.onSurface
        opacity: 1.0 - Math.abs(Tumbler.displacement) / (Tumbler.tumbler.visibleItemCount / 2)
    }

    contentItem: RowLayout {
        spacing: 8
        TarloTumbler {
            id: hours
            objectName: "timePickerHour"
            visibleItemCount: 5
            model: {
                const list = []
                for (let h = 0; h < (dialog.use24Hour ? 24 : 12); ++h)
                    list.push(dialog.use24Hour ? String(h).padStart(2, "0") : String(h + 1))
                return list
            }
            delegate: TwoDigits {}
        }
        Text { text: ":"; textFormat: Text.PlainText; font.pixelSize: 20; color: Theme.colors.onSurface }
        TarloTumbler {
            id: minutesTumbler
            objectName: "timePickerMinute"
            visibleItemCount: 5
            model: {
                const list = []
                for (let m = 0; m < 60; ++m)
                    list.push(String(m).padStart(2, "0"))
                return list
            }
            delegate: TwoDigits {}
        }
        TarloTumbler {
            id: period
            objectName: "timePickerPeriod"
            visible: !dialog.use24Hour
            visibleItemCount: 3
            wrap: false
            model: [Qt.locale().amText, Qt.locale().pmText]
            delegate: TwoDigits {}
        }
    }

    footer: TarloDialogButtonBox {
        TarloButton { kind: "text"; objectName: "timePickerCancel"; text: "Cancel"; onClicked: dialog.close() }
        TarloButton {
            objectName: "timePickerOk"
            text: "OK"
            highlighted: true
            onClicked: {
                const minutes = dialog.chosenMinutes()
                const done = dialog.handler
                dialog.handler = null
                dialog.close()
                if (done)
                    done(minutes)
                dialog.picked(minutes)
            }
        }
    }
}
