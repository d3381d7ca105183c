import QtQuick
import QtQuick.Layouts
import Tarlo 1.0

// The release shown in full: its header, then a feature release's
// highlights or a patch release's row to its feature release, then its
// changes. Made afresh for each focused release.
ColumnLayout {
    id: body
    property ChangelogScreenModel screenModel: null
    property bool wide: false
    readonly property changelogReleaseCard card: screenModel ? screenModel.focused : noCard
    readonly property changelogParentRow parentRow: screenModel ? screenModel.parentRow : noParentRow
    // What shows before there is a model: no release.
    property changelogReleaseCard noCard
    property changelogParentRow noParentRow

    objectName: "changelogFocused-" + card.version
    spacing: 24

    ChangelogReleaseHeader {
        Layout.fillWidth: true
        card: body.card
        wide: body.wide
    }
    ChangelogHighlightList {
        Layout.fillWidth: true
        card: body.card
        columns: body.wide ? 2 : 1
        visible: body.card.featureRelease && body.card.highlights.length > 0
    }
    ChangelogReleaseRow {
        Layout.fillWidth: true
        visible: !body.card.featureRelease && body.parentRow.visible
        key: "changelogParentMajor"
        card: body.parentRow.card
        label: body.parentRow.title
        chevron: true
        onTapped: body.screenModel.focus(body.parentRow.version)
    }
    ChangelogReleaseDetails {
        Layout.fillWidth: true
        model: body.screenModel ? body.screenModel.createDetails(body) : null
    }
}
