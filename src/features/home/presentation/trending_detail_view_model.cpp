/*
 * Turns the chart cell's state into what the page shows and does. The getters and row actions read
 * the cell anew through tracks(), so the one copy of the chart held here is in the row model,
 * refreshed on each change of the cell. shown() raises the cells' open flag and the destructor
 * queues its clearing. Download and the row menu wait on other work and so run as detached tasks.
 */
#include "features/home/presentation/trending_detail_view_model.h"

#include "common/app_localizations.h"
#include "common/detached_task.h"
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"
#include "features/library/domain/artist_top_tracks.h"
#include "features/library/presentation/artist_top_tracks_view.h"
#include "features/player/presentation/collection_playback.h"
#include "features/home/presentation/virtual_playlist_playback.h"
#include "providers/home_cells.h"
#include "utils/catalog_source.h"


namespace tarlo {

TrendingDetailViewModel::TrendingDetailViewModel(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
{
    // The row model is updated before the signal, so a handler of changed() finds rows that agree
    // with the subtitle and the other getters.
    auto follow = [this] {
        rows_.setTracks(tracks());
        emit changed();
    };
    connect(&deps_.home.trending(), &StateCell::changed, this, follow);
    // The connection reports later changes only; a chart the cell already holds has to be loaded
    // here.
    rows_.setTracks(tracks());
}

TrendingDetailViewModel::~TrendingDetailViewModel()
{
    if (deps_.disposed()) {
        return;
    }
    // This object is gone when the queued call runs, so the lambda captures the cell alone, and
    // checks again that it was neither deleted nor disposed in between.
    QPointer<ValueCell<bool>> open(&deps_.home.trendingScreenOpen());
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
    if (!deps_.disposed()) {
        deps_.home.trendingScreenOpen().setValue(true);
    }
}

QList<ResolvedArtistTopTrack> TrendingDetailViewModel::tracks() const
{
    return deps_.home.trending().state().value.value_or(QList<ResolvedArtistTopTrack>());
}

ListBodyState TrendingDetailViewModel::bodyState() const
{
    const auto& state = deps_.home.trending().state();
    // The last chart stays while the cell reloads or refreshes.
    if (state.value && !(state.hasError() && !state.loading)) {
        // An error counts only once loading has stopped: a chart with an error and a reload under
        // way still shows the list, the same chart with the reload over shows the error.
        return state.value->isEmpty() ? ListBodyState::empty : ListBodyState::list;
    }
    if (state.hasError() && !state.loading) {
        return ListBodyState::error;
    }
    return ListBodyState::loading;
}

QString TrendingDetailViewModel::subtitle() const
{
    QList<AppLocalizations::ChartEntryMatch> entries;
    for (const ResolvedArtistTopTrack& track : tracks()) {
        entries.append({.hasLibrarySong = track.song.has_value(), .matching = track.matching});
    }
    return lookupAppLocalizations(QStringLiteral("en")).deezerChartSubtitle(entries);
}

bool TrendingDetailViewModel::canPlay() const { return !rankedPlaylistSongs(tracks()).playable.isEmpty(); }

QStringList TrendingDetailViewModel::coverArtIds() const { return rankedPlaylistSongs(tracks()).coverArtIds; }

void TrendingDetailViewModel::play(bool shuffle)
{
    if (!deps_.disposed()) {
        playVirtualPlaylistSongs(deps_.queue, rankedPlaylistSongs(tracks()).playable, shuffle);
    }
}

void TrendingDetailViewModel::tapRow(int row)
{
    // A chart row's number need not be its index in the playable songs, since rows can lack a
    // song; rowToSong translates, and is empty for a row that cannot be played.
    const RankedPlaylistSongs ranked = rankedPlaylistSongs(tracks());
    if (row < 0 || row >= ranked.rowToSong.size() || !ranked.rowToSong.at(row)) {
        return;
    }
    playRemoteSongInCollection(deps_.playback, ranked.playable, *ranked.rowToSong.at(row), true);
}

void TrendingDetailViewModel::searchRow(int row)
{
    const QList<ResolvedArtistTopTrack> list = tracks();
    // Rows that have a song, or whose match is still being looked for, do nothing here.
    if (row < 0 || row >= list.size() || list.at(row).song || list.at(row).matching) {
        return;
    }
    inputs_.openSearch((list.at(row).title + QLatin1Char(' ') + list.at(row).artist).trimmed());
}

void TrendingDetailViewModel::download()
{
    const QStringList ids = rankedPlayableSongIds(tracks());
    if (ids.isEmpty()) {
        return;
    }
    launchDetached(inputs_.downloadSongs(ids), QStringLiteral("Trending download"));
}

void TrendingDetailViewModel::openRowMenu(int row, const QVariant& anchor)
{
    launchDetached(prepareRowMenu(row, anchor), QStringLiteral("Trending row menu"));
}

// The anchor is taken by value because the coroutine can outlive the caller's reference.
QCoro::Task<void> TrendingDetailViewModel::prepareRowMenu(int row, QVariant anchor)
{
    const QList<ResolvedArtistTopTrack> list = tracks();
    if (row < 0 || row >= list.size() || !list.at(row).song || deps_.disposed()) {
        co_return;
    }
    const Song song = *list.at(row).song;
    // The page may close during the database call; no member is touched and no signal sent after
    // it unless the guard still holds.
    const QPointer<TrendingDetailViewModel> guard(this);
    const std::optional<SongsTableData> stored = co_await rankedRowMenuSong(deps_.database, song);
    if (!guard) {
        co_return;
    }
    if (!stored) {
        emit rowMenuFromFields(QVariant::fromValue(song.toTableData()), anchor);
        co_return;
    }
    emit rowMenuReady(song.id, anchor);
}

RankedHeaderMetrics TrendingDetailViewModel::headerMetrics(double windowHeight) const
{
    return rankedHeaderMetrics(windowHeight);
}

void TrendingDetailViewModel::retry()
{
    if (!deps_.disposed()) {
        deps_.home.bumpTrendingRefresh(true);
    }
}

} // namespace tarlo
