import QtQuick

// A wrapping row that also tells the width of all its items in one row and
// of its widest item. A layout beside it should size it from these: the
// flow's own implicit width is its widest wrapped row, which changes with
// the width the layout gives it, so the layout would ask again without end.
Flow {
    id: flow
    readonly property real oneRowWidth: {
        let sum = 0
        let shown = 0
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            // As the flow places them: hidden or empty items take no room.
            if (child.visible && child.width > 0 && child.height > 0) {
                sum += child.width
                ++shown
            }
        }
        return sum + Math.max(0, shown - 1) * spacing + leftPadding + rightPadding
    }
    readonly property real widestItemWidth: {
        let widest = 0
        for (let i = 0; i < children.length; ++i) {
            const child = children[i]
            if (child.visible && child.width > 0 && child.height > 0)
                widest = Math.max(widest, child.width)
        }
        return widest + leftPadding + rightPadding
    }
}
