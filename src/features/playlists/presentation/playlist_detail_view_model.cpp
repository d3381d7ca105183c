#include "features/playlists/presentation/playlist_detail_view_model.h"

#include "common/detached_task.h"
#include "features/playlists/presentation/playlist_detail_screen.h"

#include <QVariantMap>

namespace tarlo {

PlaylistDetailViewModel::PlaylistDetailViewModel(std::unique_ptr<PlaylistDetailModel> model, QObject* parent)
    : QObject(parent)
    , model_(std::move(model))
{
    connect(model_.get(), &PlaylistDetailModel::changed, this, &PlaylistDetailViewModel::changed);
    connect(model_.get(), &PlaylistDetailModel::movedTo, this, &PlaylistDetailViewModel::movedTo);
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
    return playlist ? playlistOwnerLine(*playlist, int(model_->visibleEntries().size())) : QString();
}

bool PlaylistDetailViewModel::editable() const { return model_->editablePlaylist().has_value(); }
bool PlaylistDetailViewModel::playlistEmpty() const { return model_->entries().isEmpty(); }

QVariantList PlaylistDetailViewModel::entries() const
{
    QVariantList out;
    for (const PlaylistEntry& entry : model_->visibleEntries()) {
        out << QVariantMap{{QStringLiteral("key"), entry.key},
                           {QStringLiteral("playlistIndex"), entry.playlistIndex},
                           {QStringLiteral("title"), entry.song.title},
                           {QStringLiteral("artist"), entry.song.artistName.value_or(QString())}};
    }
    return out;
}

void PlaylistDetailViewModel::setFilter(const QString& filter) { model_->setFilter(filter); }

void PlaylistDetailViewModel::removeEntry(int playlistIndex)
{
    launchDetached(model_->removeEntry(playlistIndex), QStringLiteral("Removing a playlist entry"));
}

void PlaylistDetailViewModel::retry() { model_->retryHydration(); }

} // namespace tarlo
