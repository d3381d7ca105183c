/*
 * Backs one artist's ranked top tracks page by following three cells: the artist row, the artist
 * info and the resolved playlist. The row supplies the id and name that key the playlist cell, so
 * a change there can swap the playlist. A change in any of the three ends in the changed signal,
 * which also refreshes the rows model and the artwork. Play, tap and download work on the matched
 * songs of the current list and leave through the hooks in Inputs.
 */
#include "features/library/presentation/artist_top_tracks_playlist_view_model.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "features/library/presentation/artist_detail_content.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/integration_cells.h"
#include "features/library/presentation/artist_top_tracks_view.h"
#include "features/library/presentation/ranked_track_rows_model.h"
#include "features/player/presentation/collection_playback.h"
#include "features/player/data/queue_controller.h"
#include "providers/queue_cells.h"

#include <QRandomGenerator>

#include <algorithm>
#include <random>

namespace tarlo {

ArtistTopTracksPlaylistViewModel::ArtistTopTracksPlaylistViewModel(Deps deps, QString artistId, Inputs inputs,
                                                                   QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , artistId_(std::move(artistId))
    , inputs_(std::move(inputs))
{
    // Must exist before the first syncArtwork(), which dereferences it.
    artwork_ = std::make_unique<ArtistVirtualPlaylistArtwork>(inputs_.timers ? inputs_.timers
                                                                             : systemReachabilityTimerSource());
    artistCell_ = deps_.library.artistById(artistId_);
    infoCell_ = deps_.library.artistInfo(artistId_);
    // The key is followed before changed goes out, so whoever reads on that signal sees the
    // playlist for the new key and not the one it replaces.
    connect(artistCell_.get(), &StateCell::changed, this, [this] {
        followKey();
        emit changed();
    });
    connect(infoCell_.get(), &StateCell::changed, this, &ArtistTopTracksPlaylistViewModel::changed);
    // The rows and the artwork follow what the page shows.
    connect(this, &ArtistTopTracksPlaylistViewModel::changed, this, &ArtistTopTracksPlaylistViewModel::syncArtwork);
    // The connections report later changes only, so the state the cells already hold is taken in
    // by hand. followKey() comes first because syncArtwork() reads its tracks from playlist_.
    followKey();
    syncArtwork();
}

// Connected to changed in the constructor, ahead of any outside listener, so rows and covers are
// renewed before the page reads them.
void ArtistTopTracksPlaylistViewModel::syncArtwork()
{
    rowsModel_.setTracks(tracks());
    // Only a new list of covers starts the slideshow again.
    const QStringList covers = coverArtIds();
    if (covers != artwork_->coverArtIds()) {
        artwork_->setCoverArtIds(covers);
    }
    artwork_->setFallbackImageUrl(fallbackImage());
}

ArtistTopTracksPlaylistViewModel::~ArtistTopTracksPlaylistViewModel() = default;

// The cell's value has two layers: the outer is empty until a read has succeeded, the inner when
// there is no such artist. Both come out as nullopt here; bodyState() tells them apart.
std::optional<ArtistsTableData> ArtistTopTracksPlaylistViewModel::row() const
{
    const auto& state = artistCell_->state();
    return state.value ? *state.value : std::nullopt;
}

// Keeps playlist_ in step with the artist's current id and name. Without a row there is no key,
// and the playlist is dropped.
void ArtistTopTracksPlaylistViewModel::followKey()
{
    const std::optional<ArtistsTableData> current = row();
    std::optional<ArtistDetailScreenKey> key;
    if (current) {
        key = ArtistDetailScreenKey{current->id, current->name};
    }
    // A row change that leaves id and name alone stops here and keeps the tracks already loaded.
    if (key == key_) {
        return;
    }
    // A renamed artist resolves afresh under its new name.
    key_ = key;
    // The cell is shared and may live on after the reset, so its connection is cut first;
    // otherwise its later changes would still emit changed here.
    if (playlist_) {
        disconnect(playlist_.get(), nullptr, this, nullptr);
    }
    playlist_.reset();
    if (key_) {
        ArtistCatalogueCells& cells = inputs_.catalogue ? *inputs_.catalogue : deps_.artistCatalogue();
        playlist_ = cells.topTracksPlaylist(*key_);
        connect(playlist_.get(), &StateCell::changed, this, &ArtistTopTracksPlaylistViewModel::changed);
    }
}

QString ArtistTopTracksPlaylistViewModel::barTitle() const
{
    const std::optional<ArtistsTableData> current = row();
    return current ? thisIsArtistTitle(current->name) : QStringLiteral("Playlist");
}

// Settles the artist before looking at the tracks. A value already held is tested before loading
// or error, so a refresh does not blank the page as long as the cell keeps its value.
TopTracksPlaylistBody ArtistTopTracksPlaylistViewModel::bodyState() const
{
    const auto& artist = artistCell_->state();
    if (!artist.value) {
        // The error shows only when no read is running, so a retry goes back to loading.
        return artist.hasError() && !artist.loading ? TopTracksPlaylistBody::error : TopTracksPlaylistBody::loading;
    }
    if (!*artist.value) {
        return TopTracksPlaylistBody::notFound;
    }
    if (!playlist_) {
        return TopTracksPlaylistBody::tracksLoading;
    }
    const auto& tracks = playlist_->state();
    if (!tracks.value) {
        return tracks.loading ? TopTracksPlaylistBody::tracksLoading : TopTracksPlaylistBody::tracksError;
    }
    return tracks.value->isEmpty() ? TopTracksPlaylistBody::empty : TopTracksPlaylistBody::list;
}

QString ArtistTopTracksPlaylistViewModel::title() const
{
    const std::optional<ArtistsTableData> current = row();
    return current ? thisIsArtistTitle(current->name) : QString();
}

// Empty both without a playlist cell and before its first value, so callers need no check of their
// own.
QList<ResolvedArtistTopTrack> ArtistTopTracksPlaylistViewModel::tracks() const
{
    return playlist_ && playlist_->state().value ? *playlist_->state().value : QList<ResolvedArtistTopTrack>();
}

QString ArtistTopTracksPlaylistViewModel::subtitle() const
{
    const std::optional<ArtistsTableData> current = row();
    if (!current) {
        return {};
    }
    // Counts every ranked track, matched or not: ten tracks with seven matches read as ten.
    return lookupAppLocalizations(QStringLiteral("en")).withSongCount(current->name, tracks().size());
}

QList<RankedTrackRow> ArtistTopTracksPlaylistViewModel::rows() const
{
    return RankedTrackRowsModel::rowsOf(tracks());
}

bool ArtistTopTracksPlaylistViewModel::canPlay() const
{
    return !rankedPlaylistSongs(tracks()).playable.isEmpty();
}

QStringList ArtistTopTracksPlaylistViewModel::coverArtIds() const
{
    return rankedPlaylistSongs(tracks()).coverArtIds;
}

QString ArtistTopTracksPlaylistViewModel::fallbackImage() const
{
    const auto& state = infoCell_->state();
    if (!state.value || !*state.value) {
        return {};
    }
    const ArtistInfo& info = **state.value;
    // A missing or blank large image falls back to the medium one, which may itself be empty.
    const QString chosen = info.largeImageUrl && !info.largeImageUrl->trimmed().isEmpty()
                               ? *info.largeImageUrl
                               : info.mediumImageUrl.value_or(QString());
    // Only a web address with a host that the integration policy allows.
    const IntegrationPolicy policy = deps_.integrations.policy().value();
    const QSet<QString> hosts = deps_.serverHosts.value();
    const QStringList allowed = allowedArtistImageUrls(QStringList{chosen.trimmed()}, [&](const QUrl& url) {
        return policy.allowsUrl(url, hosts);
    });
    return allowed.isEmpty() ? QString() : allowed.first();
}

void playRankedSongs(QueueController& controller, QList<Song> songs, int index, std::optional<QStringList> originalOrder)
{
    // The action holds its own copies of songs and options, so it does not lean on this call's
    // arguments. The guarded pointer is tested when the action starts; if the controller is gone
    // by then, nothing is played.
    QPointer<QueueController> queue(&controller);
    QueuePlayOptions options;
    options.startIndex = index;
    options.originalOrder = std::move(originalOrder);
    queue->runAction(
        [queue, songs, options]() -> QCoro::Task<void> {
            if (queue) {
                co_await queue->playRemoteSongs(songs, options);
            }
        },
        QStringLiteral("replace"));
}

void ArtistTopTracksPlaylistViewModel::playSongs(QList<Song> songs, int index, std::optional<QStringList> originalOrder)
{
    inputs_.playSongs(std::move(songs), index, std::move(originalOrder));
}

// Plays the matched songs from index 0. Shuffling reorders a copy and sends the ids in rank order
// alongside: A, B, C may go out as C, A, B with A, B, C as the original order. Plain play sends no
// original order.
void ArtistTopTracksPlaylistViewModel::play(bool shuffle)
{
    const QList<Song> playable = rankedPlaylistSongs(tracks()).playable;
    if (playable.isEmpty()) {
        return;
    }
    QList<Song> order = playable;
    std::optional<QStringList> original;
    if (shuffle) {
        std::mt19937 random(QRandomGenerator::global()->generate());
        std::shuffle(order.begin(), order.end(), random);
        QStringList ids;
        for (const Song& song : playable) {
            ids.append(song.id);
        }
        original = ids;
    }
    playSongs(order, 0, original);
}

// The row counts all ranked tracks, but the hook wants an index among the matched songs. With rows
// matched, unmatched, matched, rowToSong is 0, none, 1, so tapping row 2 plays song 1 and tapping
// row 1 does nothing.
void ArtistTopTracksPlaylistViewModel::tapRow(int row)
{
    const QList<ResolvedArtistTopTrack> list = tracks();
    const RankedPlaylistSongs ranked = rankedPlaylistSongs(list);
    if (row < 0 || row >= ranked.rowToSong.size() || !ranked.rowToSong.at(row)) {
        return;
    }
    inputs_.playTapped(ranked.playable, *ranked.rowToSong.at(row));
}

// Acts only on a row whose matching has ended without a song. Trimming leaves just the title when
// the artist is empty.
void ArtistTopTracksPlaylistViewModel::searchRow(int row)
{
    const QList<ResolvedArtistTopTrack> list = tracks();
    if (row < 0 || row >= list.size() || list.at(row).song || list.at(row).matching) {
        return;
    }
    inputs_.openSearch((list.at(row).title + QLatin1Char(' ') + list.at(row).artist).trimmed());
}

void ArtistTopTracksPlaylistViewModel::retry()
{
    artistCell_->invalidate();
}

// No playlist cell means no known artist; bodyState() reports tracksError only when the cell
// exists.
void ArtistTopTracksPlaylistViewModel::retryTracks()
{
    if (playlist_) {
        playlist_->start();
    }
}

void ArtistTopTracksPlaylistViewModel::download()
{
    const QStringList ids = rankedPlayableSongIds(tracks());
    // With nothing matched the hook is not called at all.
    if (ids.isEmpty()) {
        return;
    }
    launchDetached(inputs_.downloadSongs(ids), QStringLiteral("Top tracks download"));
}

void ArtistTopTracksPlaylistViewModel::openRowMenu(int row, const QVariant& anchor)
{
    launchDetached(prepareRowMenu(row, anchor), QStringLiteral("Top track menu"));
}

// The anchor is taken by value because the coroutine reads it after co_await, when a caller's
// reference could already be dead.
QCoro::Task<void> ArtistTopTracksPlaylistViewModel::prepareRowMenu(int row, QVariant anchor)
{
    const QList<ResolvedArtistTopTrack> list = tracks();
    if (row < 0 || row >= list.size() || !list.at(row).song) {
        co_return;
    }
    const Song song = *list.at(row).song;
    // The page may close while the song is being stored. The guard is checked before anything
    // touches this object again.
    const QPointer<ArtistTopTracksPlaylistViewModel> guard(this);
    const std::optional<SongsTableData> stored = co_await rankedRowMenuSong(deps_.database, song);
    if (!guard) {
        co_return;
    }
    if (!stored) {
        // The menu still opens, from what the search found.
        emit rowMenuFromFields(QVariant::fromValue(song.toTableData()), anchor);
        co_return;
    }
    emit rowMenuReady(song.id, anchor);
}

// Gap and padding change only at 760, while the artwork steps again at 960: 760 and 959 both give
// 200, 960 gives 260.
RankedHeaderMetrics rankedHeaderMetrics(double windowHeight)
{
    // The shell's desktop height classes.
    if (windowHeight < 760) {
        return {.artwork = 140, .gap = 16, .paddingTop = 12, .paddingBottom = 12};
    }
    return {.artwork = windowHeight >= 960 ? 260.0 : 200.0, .gap = 28, .paddingTop = 24, .paddingBottom = 20};
}

QStringList rankedPlayableSongIds(const QList<ResolvedArtistTopTrack>& tracks)
{
    QStringList ids;
    for (const Song& song : rankedPlaylistSongs(tracks).playable) {
        ids.append(song.id);
    }
    return ids;
}

} // namespace tarlo
