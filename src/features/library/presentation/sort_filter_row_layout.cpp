/*
 * Stores the inputs of the row's geometry and signals only when a value really differs, so setting
 * the same width twice notifies bindings once at most.
 */
#include "features/library/presentation/sort_filter_row_layout.h"

namespace tarlo {

void SortFilterRowLayout::setWidth(double width)
{
    if (width != width_) {
        width_ = width;
        emit inputsChanged();
    }
}

void SortFilterRowLayout::setAlignWithGrid(bool align)
{
    if (align != alignWithGrid_) {
        alignWithGrid_ = align;
        emit inputsChanged();
    }
}

void SortFilterRowLayout::setTextScale(double scale)
{
    if (scale != textScale_) {
        textScale_ = scale;
        emit inputsChanged();
    }
}

} // namespace tarlo
