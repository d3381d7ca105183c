#pragma once

#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// The library tabs' filter row in a short window: the field shares one row
// with the tab's actions.
struct LibraryFilterRow {
    double sidePadding = 12;
    double fieldWidth = 0;
    bool operator==(const LibraryFilterRow&) const = default;
};

inline constexpr double kLibraryFilterRowHeight = 40;
inline constexpr double kLibraryFilterActionsGap = 12;

LibraryFilterRow libraryFilterRow(double width, bool hasActions);

// The same for QML: LibraryFilterGeometry.row(width, hasActions).
class LibraryFilterGeometry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    // {sidePadding, fieldWidth}
    Q_INVOKABLE QVariantMap row(double width, bool hasActions) const;
};

} // namespace tarlo
