#pragma once

#include "features/home/domain/home_showcase_items.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace tarlo {

// _DesktopRandomAlbumsPager's decisions: the slides on screen (kept while
// held), the shown slide anchored by its key across new lists, the page
// moves of the arrows and the strip, the geometry and the cover it hands
// to the backdrop. The page view never moves by itself.
class DesktopRandomAlbumsPagerModel {
public:
    static constexpr double kNarrowWidth = 640.0;
    static constexpr int kPageAnimationMs = 260;

    explicit DesktopRandomAlbumsPagerModel(QList<HomeRandomShowcaseItem> items = {});

    const QList<HomeRandomShowcaseItem>& displayed() const { return displayed_; }
    int currentIndex() const { return currentIndex_; }
    const std::optional<QString>& currentKey() const { return currentKey_; }

    // New slides. True when the shown list was replaced.
    bool setItems(const QList<HomeRandomShowcaseItem>& items, bool holdDisplayedItems);
    // True once after a list of other keys was taken: the page view then
    // jumps to currentIndex() after the next frame.
    bool takePendingJump() { return std::exchange(jumpPending_, false); }

    // _animateToPage: where to go and how; none when nothing moves.
    struct PageMove {
        int target = 0;
        bool animate = true;
        bool operator==(const PageMove&) const = default;
    };
    std::optional<PageMove> animateToPage(int index, bool attached, bool reducedMotion) const;
    // The page view reached a page.
    void pageChanged(int page);

    static double pageHeight(double width, bool compact);
    static bool isNarrow(double width) { return width < kNarrowWidth; }
    bool leftArrowVisible(double width) const;
    bool rightArrowVisible(double width) const;
    bool stripVisible() const { return displayed_.size() >= 2; }
    static bool stripArrowsVisible(double width) { return !isNarrow(width); }

    // What the backdrop gets: the shown slide's cover and, for an album,
    // its revision; none without slides.
    struct BackdropCover {
        std::optional<QString> coverArtId;
        qint64 revision = 0;
        bool operator==(const BackdropCover&) const = default;
    };
    std::optional<BackdropCover> backdropCover() const;

private:
    QList<HomeRandomShowcaseItem> displayed_;
    int currentIndex_ = 0;
    std::optional<QString> currentKey_;
    bool jumpPending_ = false;
};

} // namespace tarlo
