#include "features/playlists/presentation/playlist_detail_view_model.h"

#include "common/detached_task.h"
#include "features/playlists/presentation/create_playlist_dialog.h"
#include "features/playlists/presentation/playlist_detail_screen.h"
#include "providers/state_cell.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tarlo {

PlaylistDetailViewModel::PlaylistDetailViewModel(std::unique_ptr<PlaylistDetailModel> model, PlaylistDetailHooks hooks,
                                                 QObject* parent)
    : QObject(parent)
    , model_(std::move(model))
    , hooks_(std::move(hooks))
    , entries_(this)
{
    connect(model_.get(), &PlaylistDetailModel::changed, this, &PlaylistDetailViewModel::rebuild);
    connect(model_.get(), &PlaylistDetailModel::movedTo, this, &PlaylistDetailViewModel::movedTo);
    for (StateCell* cell : hooks_.downloadWatched) {
        connect(cell, &StateCell::changed, this, &PlaylistDetailViewModel::refreshDownloads);
    }
    refreshDownloads();
    rebuild();
}

PlaylistDetailViewModel::~PlaylistDetailViewModel() = default;

QString PlaylistDetailViewModel::view() const
{
    switch (model_->view()) {
    case PlaylistDetailView::loadingRow:
    case PlaylistDetailView::loadingSongs:
        return QStringLiteral("loading");
    case PlaylistDetailView::rowFailed:
    case PlaylistDetailView::songsFailed:
    case PlaylistDetailView::hydrationFailed:
        return QStringLiteral("failed");
    case PlaylistDetailView::notFound:
        return QStringLiteral("notFound");
    case PlaylistDetailView::list:
        break;
    }
    return QStringLiteral("list");
}

QString PlaylistDetailViewModel::name() const
{
    const auto playlist = model_->playlist();
    return playlist ? playlist->name : QString();
}

QString PlaylistDetailViewModel::ownerLine() const
{
    const auto playlist = model_->playlist();
    return playlist ? playlistOwnerLine(*playlist, int(entries_.entries().size())) : QString();
}

bool PlaylistDetailViewModel::editable() const { return model_->editablePlaylist().has_value(); }
bool PlaylistDetailViewModel::reorderable() const { return model_->reorderable(); }
bool PlaylistDetailViewModel::playlistEmpty() const { return model_->entries().isEmpty(); }
bool PlaylistDetailViewModel::downloadedOnly() const { return hooks_.downloadedOnly && hooks_.downloadedOnly(); }
bool PlaylistDetailViewModel::canPlay() const { return !entries_.entries().isEmpty(); }

QString PlaylistDetailViewModel::emptyTitle() const
{
    return downloadedOnly() ? QStringLiteral("No Downloaded Content") : QStringLiteral("No Tracks");
}

QString PlaylistDetailViewModel::emptyMessage() const
{
    return downloadedOnly() ? QStringLiteral("Download albums or tracks to see them here.")
                            : QStringLiteral("Add songs from the library.");
}

QString PlaylistDetailViewModel::coverArt() const
{
    const auto playlist = model_->playlist();
    return playlist ? playlist->coverArt.value_or(QString()) : QString();
}

bool PlaylistDetailViewModel::showsMosaic() const
{
    const auto playlist = model_->playlist();
    if (!playlist || !playlist->isLocal) {
        return false;
    }
    // Every entry counts, not only the visible ones.
    return std::any_of(model_->entries().cbegin(), model_->entries().cend(),
                       [](const PlaylistEntry& entry) { return entry.song.coverArt.has_value(); });
}

QStringList PlaylistDetailViewModel::mosaic() const
{
    if (!showsMosaic()) {
        return {};
    }
    QStringList covers;
    for (const PlaylistEntry& entry : model_->entries()) {
        if (entry.song.coverArt) {
            covers.append(*entry.song.coverArt);
        }
    }
    return playlistMosaicCovers(covers);
}

void PlaylistDetailViewModel::setFilter(const QString& filter) { model_->setFilter(filter); }

void PlaylistDetailViewModel::removeEntry(int playlistIndex)
{
    launchDetached(model_->removeEntry(playlistIndex), QStringLiteral("Removing a playlist entry"));
}

void PlaylistDetailViewModel::moveEntry(int from, int to)
{
    if (from == to || !model_->reorderable()) {
        return;
    }
    launchDetached(model_->reorder(from, to), QStringLiteral("Reordering a playlist"));
}

void PlaylistDetailViewModel::play()
{
    if (!hooks_.play || !canPlay()) {
        return;
    }
    QList<SongsTableData> songs;
    for (const PlaylistEntry& entry : entries_.entries()) {
        songs.append(entry.song);
    }
    hooks_.play(songs, std::nullopt);
}

void PlaylistDetailViewModel::shuffle()
{
    if (!hooks_.play || !canPlay()) {
        return;
    }
    QList<SongsTableData> songs;
    QStringList order;
    for (const PlaylistEntry& entry : entries_.entries()) {
        songs.append(entry.song);
        order.append(entry.song.id);
    }
    std::shuffle(songs.begin(), songs.end(), *QRandomGenerator::global());
    hooks_.play(songs, order);
}

void PlaylistDetailViewModel::retry() { model_->retryHydration(); }

void PlaylistDetailViewModel::refreshDownloads()
{
    if (!downloadedOnly()) {
        model_->setDownloadedOnly(std::nullopt);
        return;
    }
    // An empty set while the ids load or fail.
    const std::optional<QSet<QString>> ids = hooks_.downloadedIds ? hooks_.downloadedIds() : std::nullopt;
    model_->setDownloadedOnly(ids.value_or(QSet<QString>()));
}

void PlaylistDetailViewModel::rebuild()
{
    entries_.setEntries(model_->visibleEntries());
    emit changed();
}

} // namespace tarlo
