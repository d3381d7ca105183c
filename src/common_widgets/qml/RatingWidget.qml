import QtQuick
import Tarlo 1.0

// Zero to five stars. It never changes by itself: a tap asks for the new
// rating through rated (0 when the current rating's star is tapped), and
// the caller stores it and hands the new rating back.
// Star n is "ratingStar-" + n.
Row {
    id: widget
    // Negative: none, shown as 0.
    property int rating: -1
    property bool compact: false
    property bool dense: false
    signal rated(int rating)

    RatingWidgetModel {
        id: rules
        rating: widget.rating
        compact: widget.compact
        dense: widget.dense
    }

    Repeater {
        model: 5
        delegate: Item {
            id: star
            required property int index
            readonly property int number: index + 1
            readonly property bool filled: rules.rating >= number
            objectName: "ratingStar-" + number
            width: rules.targetWidth
            height: rules.targetHeight
            Accessible.role: Accessible.Button
            Accessible.name: rules.starLabel(number)
            Accessible.checkable: true
            Accessible.checked: filled
            Accessible.onPressAction: star.tap()

            function tap() {
                Haptics.play(SettingsEnums.HapticCategory.likesAndAlerts, HapticKinds.Haptic.tick)
                widget.rated(rules.ratingForTap(number))
            }

            // The press highlight: a circle that may reach past the target.
            Rectangle {
                anchors.centerIn: parent
                width: 2 * rules.highlightRadius
                height: width
                radius: rules.highlightRadius
                color: Theme.colors.onSurface
                opacity: tapper.pressed ? 0.12 : 0
            }
            ShellIcon {
                anchors.centerIn: parent
                name: star.filled ? "star" : "star_outline"
                size: 18
                color: star.filled ? Theme.colors.secondary : Theme.colors.onSurfaceVariant
            }
            // The star keeps its press: a pressable area under it does not
            // take the tap as well.
            TapHandler {
                id: tapper
                gesturePolicy: TapHandler.ReleaseWithinBounds
                onTapped: star.tap()
            }
        }
    }
}
