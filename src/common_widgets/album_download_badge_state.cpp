/*
 * Keeps one tile's badge in step with the download state cell of its album, switching cells when
 * the album changes.
 */
#include "common_widgets/album_download_badge_state.h"

#include "common_widgets/album_card_hub.h"

#include <QQmlEngine>

namespace tarlo {

AlbumDownloadBadgeState::AlbumDownloadBadgeState(QObject* parent)
    : QObject(parent)
{
}

AlbumDownloadBadgeState::~AlbumDownloadBadgeState()
{
    disconnect(changed_);
}

void AlbumDownloadBadgeState::setAlbumId(const QString& id)
{
    if (id == albumId_) {
        return;
    }
    albumId_ = id;
    emit albumIdChanged();
    // Until the component is complete the id is only stored, so the first lookup happens once, in
    // componentComplete.
    if (complete_) {
        follow();
    }
}

void AlbumDownloadBadgeState::componentComplete()
{
    complete_ = true;
    follow();
}

void AlbumDownloadBadgeState::follow()
{
    disconnect(changed_);
    cell_.reset();
    AlbumCardHub* hub = AlbumCardHub::of(qmlEngine(this));
    if (hub && !albumId_.isEmpty()) {
        cell_ = hub->services().albumTile(albumId_);
    }
    if (cell_) {
        changed_ = connect(cell_.get(), &StateCell::changed, this, &AlbumDownloadBadgeState::update);
    }
    // Needed without a cell too: it clears the badge of the album shown before.
    update();
}

void AlbumDownloadBadgeState::update()
{
    const auto state = cell_ ? cell_->value() : nullptr;
    const AlbumDownloadBadge badge = state ? albumDownloadBadgeOf(*state) : AlbumDownloadBadge{};
    if (badge != badge_) {
        badge_ = badge;
        emit badgeChanged();
    }
}

} // namespace tarlo
