#pragma once

#include "features/library/presentation/library_page_rows.h"

#include <QObject>

namespace tarlo {

// The sort/filter row's insets, line or stacked form and dropdown box for
// the width it is given, so that every library list lays the row out by
// one rule.
class SortFilterRowLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY inputsChanged)
    Q_PROPERTY(bool alignWithGrid READ alignWithGrid WRITE setAlignWithGrid NOTIFY inputsChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY inputsChanged)
    Q_PROPERTY(double sideInset READ sideInset NOTIFY inputsChanged)
    Q_PROPERTY(bool stacked READ stacked NOTIFY inputsChanged)
    Q_PROPERTY(double dropdownWidth READ dropdownWidth NOTIFY inputsChanged)
public:
    using QObject::QObject;

    double width() const { return width_; }
    void setWidth(double width);
    bool alignWithGrid() const { return alignWithGrid_; }
    void setAlignWithGrid(bool align);
    double textScale() const { return textScale_; }
    void setTextScale(double scale);

    double sideInset() const { return geometry().sideInset; }
    bool stacked() const { return geometry().stacked; }
    double dropdownWidth() const { return geometry().dropdownWidth; }

signals:
    void inputsChanged();

private:
    SortFilterRowGeometry geometry() const { return sortFilterRowGeometry(width_, alignWithGrid_, textScale_); }

    double width_ = 0;
    bool alignWithGrid_ = false;
    double textScale_ = 1.0;
};

} // namespace tarlo
