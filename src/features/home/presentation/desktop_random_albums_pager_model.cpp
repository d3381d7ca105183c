/*
 * Keeps the slide list, the shown index and the shown slide's key in step with a page view that
 * does the actual moving. setItems finds the old key again in a new list, while animateToPage only
 * proposes a move: index and key change once the view reports back through pageChanged. When the
 * keys differ, setItems also raises the flag that takePendingJump reads and clears, so that the
 * view can follow.
 */
#include "features/home/presentation/desktop_random_albums_pager_model.h"

#include <algorithm>

namespace tarlo {

DesktopRandomAlbumsPagerModel::DesktopRandomAlbumsPagerModel(QList<HomeRandomShowcaseItem> items)
    : displayed_(std::move(items))
{
    if (!displayed_.isEmpty()) {
        currentKey_ = showcaseKey(displayed_.front());
    }
}

bool DesktopRandomAlbumsPagerModel::setItems(const QList<HomeRandomShowcaseItem>& items, bool holdDisplayedItems)
{
    // A hold only protects slides already on screen; an empty pager still takes its first list.
    // The refused list is not stored, so the caller has to pass it again after the hold.
    if (holdDisplayedItems && !displayed_.isEmpty()) {
        return false;
    }
    QStringList shownKeys;
    for (const HomeRandomShowcaseItem& item : std::as_const(displayed_)) {
        shownKeys.append(showcaseKey(item));
    }
    QStringList newKeys;
    for (const HomeRandomShowcaseItem& item : items) {
        newKeys.append(showcaseKey(item));
    }
    // Same keys in the same order leave index and key valid, so changed content is swapped in
    // without a jump.
    if (shownKeys == newKeys) {
        if (!showcaseItemsContentChanged(displayed_, items)) {
            return false;
        }
        displayed_ = items;
        return true;
    }
    const qsizetype found = currentKey_ ? newKeys.indexOf(*currentKey_) : -1;
    displayed_ = items;
    jumpPending_ = true;
    if (displayed_.isEmpty()) {
        currentIndex_ = 0;
        currentKey_.reset();
        return true;
    }
    // With index 4 shown and a new list of three, the page becomes wherever the old key now sits,
    // or index 2 if the key is gone.
    currentIndex_ = found >= 0 ? int(found) : std::clamp(currentIndex_, 0, int(displayed_.size()) - 1);
    currentKey_ = newKeys.at(currentIndex_);
    return true;
}

std::optional<DesktopRandomAlbumsPagerModel::PageMove>
DesktopRandomAlbumsPagerModel::animateToPage(int index, bool attached, bool reducedMotion) const
{
    if (!attached || displayed_.isEmpty()) {
        return std::nullopt;
    }
    // A step past the last slide clamps back onto it, which the next check turns into no move.
    const int target = std::clamp(index, 0, int(displayed_.size()) - 1);
    if (target == currentIndex_) {
        return std::nullopt;
    }
    return PageMove{target, !reducedMotion};
}

void DesktopRandomAlbumsPagerModel::pageChanged(int page)
{
    if (page < 0 || page >= displayed_.size()) {
        return;
    }
    currentIndex_ = page;
    currentKey_ = showcaseKey(displayed_.at(page));
}

double DesktopRandomAlbumsPagerModel::pageHeight(double width, bool compact)
{
    if (isNarrow(width)) {
        return compact ? 240.0 : 260.0;
    }
    // A width of 1200 gives 312 when compact and 348 otherwise; the clamps take over at narrower
    // and wider sizes.
    return compact ? std::clamp(width * 0.26, 300.0, 330.0) : std::clamp(width * 0.29, 330.0, 360.0);
}

bool DesktopRandomAlbumsPagerModel::leftArrowVisible(double width) const
{
    return isNarrow(width) && displayed_.size() > 1 && currentIndex_ > 0;
}

bool DesktopRandomAlbumsPagerModel::rightArrowVisible(double width) const
{
    return isNarrow(width) && displayed_.size() > 1 && currentIndex_ < displayed_.size() - 1;
}

std::optional<DesktopRandomAlbumsPagerModel::BackdropCover> DesktopRandomAlbumsPagerModel::backdropCover() const
{
    if (displayed_.isEmpty()) {
        return std::nullopt;
    }
    const HomeRandomShowcaseItem& item = displayed_.at(std::clamp(currentIndex_, 0, int(displayed_.size()) - 1));
    BackdropCover cover;
    cover.coverArtId = showcaseItemCoverArtId(item);
    // Other kinds of slide carry no revision here and keep the default 0.
    if (const auto* album = std::get_if<HomeRandomShowcaseAlbum>(&item)) {
        cover.revision = album->coverArtRevision;
    }
    return cover;
}

} // namespace tarlo
