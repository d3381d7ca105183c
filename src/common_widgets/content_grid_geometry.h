#pragma once

#include "features/settings/domain/settings_enums.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

// Columns and tile size of a cover grid for the width it has.
struct ContentGridGeometry {
    Q_GADGET
    QML_VALUE_TYPE(contentGridGeometry)
    Q_PROPERTY(int columns MEMBER columns CONSTANT FINAL)
    Q_PROPERTY(double tile MEMBER tileExtent CONSTANT FINAL)
    Q_PROPERTY(double spacing MEMBER spacing CONSTANT FINAL)

public:
    int columns = 1;
    double tileExtent = 0;
    double spacing = 0;

    // As many columns of at least minTile as fit, each as wide as the row
    // allows but never wider than maxTile.
    static ContentGridGeometry fit(double width, double minTile, double maxTile, double spacing);
    static ContentGridGeometry forArtworkSize(GridArtworkSize size, double width);
    static ContentGridGeometry forArtistArtworkSize(GridArtworkSize size, double width);
    static ContentGridGeometry forGenreCards(double width);

    bool operator==(const ContentGridGeometry&) const = default;
};

// Widths from this one on take the wide tables and spacing.
inline constexpr double kContentGridWideWidth = 600;

// The caption band under album tiles when captions sit below the artwork;
// titleLine and subtitleLine are the measured line heights of "Ag" in the
// title (13, weight 600) and the smallest label style.
double albumCaptionBandHeight(bool captionsBelowArtwork, double titleLine, double subtitleLine);
// Artist tiles: the artwork, a gap of 6 and the measured two-line name.
double artistTileExtent(double tileExtent, double twoLineNameHeight);

// One layout of a grid section inside a scroll view of sections.
struct ContentGridLayout {
    bool empty = true;
    ContentGridGeometry geometry;
    double outerPadding = 0;
    double sideInset = 0;
    double rowHeight = 0;
    double rowStride = 0;
    double paddingLeft = 0;
    double paddingRight = 0;
    double paddingBottom = 0;
    int rows = 0;

    bool operator==(const ContentGridLayout&) const = default;
};

struct ContentGridInput {
    double crossExtent = 0;
    double trailingInset = 0;
    int itemCount = 0;
    bool artistTiles = false;
    GridArtworkSize artworkSize = GridArtworkSize::auto_;
    // Tile height for a tile extent (adds the caption band or the name).
    std::function<double(double tileExtent)> tileHeight;
};

ContentGridLayout contentGridLayout(const ContentGridInput& input);

// What the anchor needs of the scroll view that holds the grids.
class GridScrollPosition {
public:
    virtual ~GridScrollPosition() = default;
    virtual bool hasOffset() const = 0;
    virtual double offset() const = 0;
    virtual double minExtent() const = 0;
    virtual double maxExtent() const = 0;
    // The user drags or flicks the view right now.
    virtual bool userScrolling() const = 0;
    virtual void jumpTo(double offset) = 0;
};

// The section's place in the scroll view at one layout.
struct GridSectionConstraints {
    // How far the view has scrolled into this section (0 while it starts
    // below the top of the viewport).
    double scrollOffset = 0;
    // The extent of everything before the section.
    double precedingExtent = 0;
    // The view's scroll position, when it has one yet.
    std::optional<double> viewportPosition;
};

// Keeps the item at the top of the viewport there when a relayout changes
// the rows of the grid that holds it (a new column count, another artwork
// size). One anchor may serve several grids of one scroll view.
class GridScrollAnchor {
public:
    // scheduleAfterFrame runs its callback once after the current frame;
    // position gives the scroll view, or null once it is gone.
    GridScrollAnchor(std::function<void(std::function<void()>)> scheduleAfterFrame,
                     std::function<GridScrollPosition*()> position);

    bool suspended = false;

    const std::optional<QString>& anchorKey() const { return anchorKey_; }
    int anchorIndex() const { return anchorIndex_; }
    double rowStride() const { return rowStride_; }
    double precedingExtent() const { return precedingExtent_; }
    double leadingOffset() const { return leadingOffset_; }
    int columns() const { return columns_; }
    int itemCount() const { return itemCount_; }
    bool restorePending() const { return restorePending_; }

    void observeLayout(const QString& key, const GridSectionConstraints& constraints, int columns, int itemCount,
                       double outerPadding, double spacing, double rowStride);
    void restoreAfterFrame();
    // Drops the anchor when none is pending a restore and the test accepts its key.
    void releaseWhere(const std::function<bool(const QString&)>& test);

private:
    std::function<void(std::function<void()>)> scheduleAfterFrame_;
    std::function<GridScrollPosition*()> position_;
    std::optional<QString> anchorKey_;
    int anchorIndex_ = 0;
    double rowStride_ = 0;
    double precedingExtent_ = 0;
    double leadingOffset_ = 0;
    int columns_ = 1;
    int itemCount_ = 0;
    bool restorePending_ = false;
};

} // namespace tarlo
