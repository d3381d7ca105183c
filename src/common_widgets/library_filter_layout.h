#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// The library tabs' filter row in a short window: the field shares one row
// with the tab's actions.
struct LibraryFilterRow {
    Q_GADGET
    QML_VALUE_TYPE(libraryFilterRow)
    Q_PROPERTY(double sidePadding MEMBER sidePadding CONSTANT FINAL)
    Q_PROPERTY(double fieldWidth MEMBER fieldWidth CONSTANT FINAL)

public:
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
    Q_INVOKABLE tarlo::LibraryFilterRow row(double width, bool hasActions) const
    {
        return libraryFilterRow(width, hasActions);
    }
};

} // namespace tarlo
