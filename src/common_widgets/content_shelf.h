#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// A horizontal shelf's paging buttons: shown while more than 1 px of
// content lies beyond that end.
struct ShelfEnds {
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
    // {canScrollBack, canScrollForward}
    Q_INVOKABLE QVariantMap ends(double offset, double minExtent, double maxExtent) const;
    Q_INVOKABLE double pageTarget(double offset, double viewportWidth, double maxExtent, int direction) const
    {
        return contentShelfPageTarget(offset, viewportWidth, maxExtent, direction);
    }
};

} // namespace tarlo
