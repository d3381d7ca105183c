import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0

// The application's button over the Basic style, in four kinds: "filled"
// (accent fill with its ink), "tonal" (control fill), "outlined" (an edge,
// no fill) and "text" (neither). Filled and tonal are edged where the theme
// gives filled controls an edge (white controls on light themes); a toggle
// that is not selected has no fill, the variant ink and an outline.
// Disabled buttons take the on-surface colour at the disabled opacities.
// `iconName` puts a shell icon before the label, in the label's ink.
Button {
    id: control
    property string kind: tonal ? "tonal" : "filled"
    // The older spelling of kind "tonal".
    property bool tonal: false
    // Filled in the error colours: the confirm button of a destructive question.
    property bool destructive: false
    // Undefined: not a toggle.
    property var selected: undefined
    property string iconName: ""
    property real iconSize: 18
    // The icon after the label instead of before it (an expand mark).
    property bool iconAtEnd: false
    // A long label wraps onto more lines instead of being cut off.
    property bool wrapLabel: false
    // A label that does not fit scales down and takes two lines at most.
    property bool fitLabel: false
    readonly property bool hasIcon: iconName.length > 0
    // The label shown beside the icon; none for an icon-only button, whose
    // text still names it to assistive technology.
    readonly property string shownText: hasIcon && display === AbstractButton.IconOnly ? "" : text
    readonly property bool iconOnly: hasIcon && shownText.length === 0
    readonly property bool toggle: selected !== undefined
    readonly property bool off: toggle && !selected
    readonly property bool filledKind: kind === "filled" || kind === "tonal"
    readonly property color ink: !control.enabled ? Theme.colors.onSurface
        : control.off ? Theme.colors.onSurfaceVariant
        : control.destructive ? (control.filledKind ? Theme.colors.onError : Theme.colors.error)
        : control.kind === "tonal" ? Theme.colors.onControlFill
        : control.kind === "filled" ? Theme.colors.onAccent
        : Theme.colors.primary

    implicitHeight: wrapLabel ? Math.max(40, label.implicitHeight + topPadding + bottomPadding) : 40
    // An icon takes the lead: the label side keeps the wider padding.
    leftPadding: iconOnly ? 8 : kind === "text" ? 12 : hasIcon && !iconAtEnd ? 16 : 20
    rightPadding: iconOnly ? 8 : kind === "text" ? (hasIcon && !iconAtEnd ? 16 : 12) : 20
    font.family: Theme.data ? Theme.data.fontFamily : "Inter"
    font.weight: Font.Medium
    font.pixelSize: 14

    // Plain text: an "&" in a label is shown as written, not as a mnemonic.
    // The icon sits in the label's leading padding, so icon and label stay
    // centred as one.
    contentItem: Text {
        id: label
        readonly property real iconSpan: control.hasIcon ? control.iconSize + (control.shownText.length > 0 ? 8 : 0) : 0
        leftPadding: control.iconAtEnd ? 0 : iconSpan
        rightPadding: control.iconAtEnd ? iconSpan : 0
        text: control.shownText
        font: control.font
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: control.wrapLabel ? Text.ElideNone : Text.ElideRight
        wrapMode: control.wrapLabel || control.fitLabel ? Text.WordWrap : Text.NoWrap
        maximumLineCount: control.fitLabel ? 2 : 2147483647
        fontSizeMode: control.fitLabel ? Text.HorizontalFit : Text.FixedSize
        minimumPixelSize: 9
        opacity: control.enabled ? 1 : 0.38
        color: control.ink
        ShellIcon {
            objectName: control.objectName.length > 0 ? control.objectName + "Icon" : ""
            visible: control.hasIcon
            name: control.iconName
            size: control.iconSize
            color: control.ink
            readonly property real textLeft: label.leftPadding
                + Math.max(0, (label.width - label.leftPadding - label.rightPadding - label.contentWidth) / 2)
            x: control.iconAtEnd ? textLeft + label.contentWidth + (control.shownText.length > 0 ? 8 : 0)
                                 : textLeft - label.leftPadding
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    background: Rectangle {
        implicitWidth: 64
        radius: Theme.data ? Theme.data.controlRadiusFor(height) : height / 2
        color: !control.enabled ? (control.filledKind ? Qt.alpha(Theme.colors.onSurface, 0.12) : "transparent")
             : control.off || !control.filledKind ? "transparent"
             : control.destructive ? Theme.colors.error
             : control.kind === "tonal" ? Theme.colors.controlFill : Theme.colors.accentFill
        readonly property bool edged: Theme.data ? Theme.data.hasControlEdge : false
        border.width: control.kind === "outlined" || control.off ? 1
                    : !control.enabled || control.destructive || control.kind === "text" ? 0
                    : edged ? 1 : 0
        border.color: control.kind === "outlined" && !control.enabled ? Qt.alpha(Theme.colors.onSurface, 0.12)
                    : control.kind === "outlined" || control.off ? Theme.colors.outlineVariant
                    : Theme.colors.controlEdge
        // The state layer: hover, press and keyboard focus in the ink's colour.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.ink
            opacity: !control.enabled ? 0
                   : control.down ? 0.12
                   : control.visualFocus ? 0.12
                   : control.hovered ? (Theme.data ? Theme.data.hoverOpacity : 0.08) : 0
        }
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            visible: control.visualFocus
            color: "transparent"
            border.width: 2
            border.color: Theme.colors.primary
        }
    }
}
