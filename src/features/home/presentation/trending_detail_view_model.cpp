#include "features/home/presentation/trending_detail_view_model.h"

#include "common/app_localizations.h"
#include "features/library/domain/artist_top_tracks.h"
#include "features/library/presentation/artist_top_tracks_view.h"
#include "features/player/presentation/collection_playback.h"
#include "features/home/presentation/virtual_playlist_playback.h"
#include "providers/app_graph.h"
#include "providers/home_cells.h"
#include "providers/queue_cells.h"
#include "utils/catalog_source.h"


namespace tarlo {

TrendingDetailViewModel::TrendingDetailViewModel(AppGraph& graph, Inputs inputs, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , inputs_(std::move(inputs))
{
    connect(&graph_.home().trending(), &StateCell::changed, this, &TrendingDetailViewModel::changed);
}

TrendingDetailViewModel::~TrendingDetailViewModel()
{
    if (graph_.isDisposed()) {
        return;
    }
    QPointer<ValueCell<bool>> open(&graph_.home().trendingScreenOpen());
    // Not while the page's own teardown runs; a failure there is of no use.
    QMetaObject::invokeMethod(
        open.data(),
        [open] {
            if (open && !open->isDisposed()) {
                open->setValue(false);
            }
        },
        Qt::QueuedConnection);
}

void TrendingDetailViewModel::shown()
{
    if (!graph_.isDisposed()) {
        graph_.home().trendingScreenOpen().setValue(true);
    }
}

QList<ResolvedArtistTopTrack> TrendingDetailViewModel::tracks() const
{
    return graph_.home().trending().state().value.value_or(QList<ResolvedArtistTopTrack>());
}

QString TrendingDetailViewModel::bodyState() const
{
    const auto& state = graph_.home().trending().state();
    // The last chart stays while the cell reloads or refreshes.
    if (state.value && !(state.hasError() && !state.loading)) {
        return state.value->isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
    }
    if (state.hasError() && !state.loading) {
        return QStringLiteral("error");
    }
    return QStringLiteral("loading");
}

QString TrendingDetailViewModel::subtitle() const
{
    QList<AppLocalizations::ChartEntryMatch> entries;
    for (const ResolvedArtistTopTrack& track : tracks()) {
        entries.append({.hasLibrarySong = track.song.has_value(), .matching = track.matching});
    }
    return lookupAppLocalizations(QStringLiteral("en")).deezerChartSubtitle(entries);
}

QVariantList TrendingDetailViewModel::rows() const
{
    QVariantList rows;
    for (const ResolvedArtistTopTrack& track : tracks()) {
        const std::optional<Song>& song = track.song;
        rows.append(QVariantMap{
            {QStringLiteral("rank"), track.rank},
            {QStringLiteral("title"), song ? song->title : track.title},
            {QStringLiteral("artist"), song && song->artist ? *song->artist : track.artist},
            {QStringLiteral("album"), song ? song->album.value_or(QString()) : QString()},
            {QStringLiteral("duration"), song ? song->duration.value_or(0) : 0},
            {QStringLiteral("coverArt"), song ? song->coverArt.value_or(QString()) : QString()},
            {QStringLiteral("hasSong"), song.has_value()},
            {QStringLiteral("isRemote"), song && isExternalCatalogId(song->id, song->isExternal)},
            {QStringLiteral("status"), song ? QString()
                                            : track.matching ? QStringLiteral("matching")
                                                             : QStringLiteral("unavailable")},
        });
    }
    return rows;
}

bool TrendingDetailViewModel::canPlay() const { return !rankedPlaylistSongs(tracks()).playable.isEmpty(); }

QStringList TrendingDetailViewModel::coverArtIds() const { return rankedPlaylistSongs(tracks()).coverArtIds; }

void TrendingDetailViewModel::play(bool shuffle)
{
    playVirtualPlaylistSongs(graph_, rankedPlaylistSongs(tracks()).playable, shuffle);
}

void TrendingDetailViewModel::tapRow(int row)
{
    const RankedPlaylistSongs ranked = rankedPlaylistSongs(tracks());
    if (row < 0 || row >= ranked.rowToSong.size() || !ranked.rowToSong.at(row)) {
        return;
    }
    playRemoteSongInCollection(graph_, ranked.playable, *ranked.rowToSong.at(row), true);
}

void TrendingDetailViewModel::searchRow(int row)
{
    const QList<ResolvedArtistTopTrack> list = tracks();
    if (row < 0 || row >= list.size() || list.at(row).song || list.at(row).matching || !inputs_.openSearch) {
        return;
    }
    inputs_.openSearch((list.at(row).title + QLatin1Char(' ') + list.at(row).artist).trimmed());
}

void TrendingDetailViewModel::retry()
{
    if (!graph_.isDisposed()) {
        graph_.home().bumpTrendingRefresh(true);
    }
}

} // namespace tarlo
