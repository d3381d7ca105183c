#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A horizontal shelf's paging buttons: shown while more than 1 px of
// content lies beyond that end.
struct ShelfEnds {
    Q_GADGET
    QML_VALUE_TYPE(shelfEnds)
    Q_PROPERTY(bool canScrollBack MEMBER canScrollBack CONSTANT FINAL)
    Q_PROPERTY(bool canScrollForward MEMBER canScrollForward CONSTANT FINAL)

public:
    bool canScrollBack = false;
    bool canScrollForward = false;
    bool operator==(const ShelfEnds&) const = default;
};
ShelfEnds contentShelfEnds(double offset, double minExtent, double maxExtent);
// One page is 85 % of the visible width, never past either end.
double contentShelfPageTarget(double offset, double viewportWidth, double maxExtent, int direction);


// The rules above for QML.
class ContentShelfGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE tarlo::ShelfEnds ends(double offset, double minExtent, double maxExtent) const
    {
        return contentShelfEnds(offset, minExtent, maxExtent);
    }
    Q_INVOKABLE double pageTarget(double offset, double viewportWidth, double maxExtent, int direction) const
    {
        return contentShelfPageTarget(offset, viewportWidth, maxExtent, direction);
    }
};

} // namespace tarlo
