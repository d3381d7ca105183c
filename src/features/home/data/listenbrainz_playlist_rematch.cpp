/*
 * Rematches one weekly playlist on request and queues the songs of such a list for download. The
 * controller's rematch() admits one run per source patch and hands over to work(), which reads the
 * credentials and starts rematchListenBrainzPlaylist(). That coroutine fetches the tracks, forgets
 * their old matches, matches locally, then on the server, and stores the row. The result then
 * replaces the playlist in the shared state before the feed is invalidated. Controller members are
 * keyed by the trimmed patch and, after a suspension, touched only while the alive_ token exists.
 */
#include "features/home/data/listenbrainz_playlist_rematch.h"

#include "api/listenbrainz_weekly_playlists.h"
#include "common/app_logger.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "features/home/data/listenbrainz_discover_matching.h"

namespace tarlo {

namespace {

constexpr char kMissingPatch[] = "ListenBrainz playlist is missing a source patch.";

// A missing patch and a blank one both come back empty, which the callers refuse. The trimming
// matches isMatching(), so both look up the same key.
QString patchOf(const ListenBrainzDiscoverPlaylist& playlist)
{
    return playlist.playlist.sourcePatch.value_or(QString()).trimmed();
}

} // namespace

// The state, library and cache pointers of the context are used without a null check, so the
// caller must set all three.
QCoro::Task<ListenBrainzDiscoverPlaylist> rematchListenBrainzPlaylist(ListenBrainzDiscoverContext context,
                                                                     ListenBrainzDiscoverPlaylist playlist,
                                                                     QString token, QString userName,
                                                                     ListenBrainzDiscoverProgress progress)
{
    // Trimming comes before the check, so credentials of nothing but spaces count as missing.
    token = token.trimmed();
    userName = userName.trimmed();
    if (token.isEmpty() || userName.isEmpty()) {
        throw ListenBrainzRematchException("ListenBrainz credentials are unavailable.");
    }
    const QString patch = patchOf(playlist);
    if (patch.isEmpty()) {
        throw ListenBrainzRematchException(kMissingPatch);
    }
    // A refused token leaves here as an exception, before the old matches are forgotten or the
    // stored row is touched. The other failures give an empty optional and lead to the fallback
    // below.
    std::optional<ListenBrainzDiscoverPlaylist> fetched =
        co_await fetchListenBrainzDiscoverTarget(context, playlist.playlist, token);
    ListenBrainzDiscoverPlaylist target;
    if (fetched) {
        target = std::move(*fetched);
    } else {
        target = playlist;
        target.recommendations.clear();
        // The fallback obeys the same limit as a fetch: 50 known tracks give 35 recommendations,
        // 12 give 12. Each starts with nothing but its track, so no earlier match is carried over.
        const qsizetype count = std::min<qsizetype>(playlist.playlist.tracks.size(), kListenBrainzDiscoverTrackLimit);
        for (qsizetype i = 0; i < count; ++i) {
            ListenBrainzResolvedRecommendation recommendation;
            recommendation.track = playlist.playlist.tracks.at(i);
            target.recommendations.append(std::move(recommendation));
        }
        target.matchingComplete = false;
    }
    // Stopping here, before anything is forgotten or saved, keeps the previous matches and row for
    // a playlist without tracks.
    if (target.recommendations.isEmpty()) {
        throw ListenBrainzRematchException("ListenBrainz playlist has no tracks to match.");
    }
    ListenBrainzDiscoverState& state = *context.state;
    // Read once, so that forgetting, the snapshot and the local matching all use the same
    // generation even if the library changes during a suspension.
    const qint64 generation = context.generation();
    state.forgetDiscoverMatchesOf(generation, target.playlist);

    // Only rows that can match this playlist's artist and title pairs are asked for. The key
    // function takes a list of playlists, hence the list of one.
    QList<std::pair<QString, QString>> keys;
    ListenBrainzDiscoverPlaylists one;
    one.append(target);
    for (const ListenBrainzMatchQueryKey& key : listenBrainzMatchQueryKeys(one)) {
        keys.append({key.artist, key.title});
    }
    QList<SongsTableData> rows = co_await context.library->loadTrackMatchCandidates(std::move(keys));
    std::shared_ptr<const LocalTrackMatchSnapshot> snapshot =
        co_await loadLocalTrackMatchSnapshot(state, generation, std::move(rows));
    target = co_await resolveListenBrainzDiscoverMatches(state, generation, snapshot, target, false);

    // The sink holds its own reference to this slot and overwrites it with each list, so the last
    // one wins. Returning true tells the search that its listener is still there.
    auto last = std::make_shared<std::optional<ListenBrainzDiscoverPlaylist>>();
    ListenBrainzDiscoverListSink keep = [last](ListenBrainzDiscoverPlaylists lists) {
        if (!lists.isEmpty()) {
            *last = lists.front();
        }
        return true;
    };
    ListenBrainzDiscoverPlaylists searched;
    searched.append(target);
    // The flags ask for no interim lists, a recheck of remote matches and no use of cached ones,
    // with up to six searches at once.
    co_await searchListenBrainzDiscoverMatches(context, false, kListenBrainzDiscoverForegroundSearches, searched, true,
                                               false, progress, keep);
    // Without a list from the search, the result of the local matching stands.
    if (*last) {
        target = std::move(**last);
    }
    // Both fields are set before the row is built from the target, so the stored row is made from
    // the finished state. Tracks left unmatched do not keep the playlist incomplete.
    target.matchingComplete = true;
    target.searchedAt = context.currentTime();

    // Only this playlist's row: the other weekly row stays, whatever the
    // kept lists hold.
    const QString userKey = userName.toLower();
    co_await context.cache->saveWeeklyPlaylist(userKey, weeklyCacheRowOf(target, userKey, context.currentTime()));
    const qsizetype playable =
        std::count_if(target.recommendations.cbegin(), target.recommendations.cend(), isPlayable);
    AppLogger::debug(QStringLiteral("ListenBrainz manual rematch complete: sourcePatch=\"%1\" matched=%2 total=%3.")
                         .arg(patch, QString::number(playable), QString::number(target.recommendations.size())));
    co_return target;
}

ListenBrainzPlaylistRematchController::ListenBrainzPlaylistRematchController(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

ListenBrainzPlaylistRematchController::~ListenBrainzPlaylistRematchController() = default;

QCoro::Task<ListenBrainzDiscoverPlaylist> ListenBrainzPlaylistRematchController::rematch(
    ListenBrainzDiscoverPlaylist playlist)
{
    const QString patch = patchOf(playlist);
    if (patch.isEmpty()) {
        throw ListenBrainzRematchException(kMissingPatch);
    }
    // There is no suspension between this check and the insert below, so a second call for the
    // same patch is refused, while other patches can run alongside.
    if (matching_.contains(patch)) {
        throw ListenBrainzRematchException("ListenBrainz playlist is already matching.");
    }
    matching_.insert(patch);
    emit changed();
    // This copy lives in the coroutine frame and can be asked after the controller itself is gone.
    const std::weak_ptr<int> alive = alive_;
    std::exception_ptr failure;
    ListenBrainzDiscoverPlaylist result;
    try {
        result = co_await work(playlist, patch);
    } catch (...) {
        // The failure is held back so that success and failure share the cleanup below; it is
        // thrown again at the end.
        failure = std::current_exception();
    }
    // After dispose() or destruction no member is touched and the shared lists stay as they are,
    // but the caller still gets the result or the failure.
    if (!alive.expired()) {
        progress_.remove(patch);
        matching_.remove(patch);
        if (!failure) {
            ListenBrainzDiscoverState& state = *inputs_.context().state;
            // Both lists are updated before the feed is invalidated, so a feed that reads them
            // again finds the new matches.
            state.lastPresented = replaceDiscoverPlaylistBySourcePatch(state.lastPresented, result);
            state.lastResolved = replaceDiscoverPlaylistBySourcePatch(state.lastResolved, result);
            inputs_.invalidateFeed();
        }
        emit changed();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<ListenBrainzDiscoverPlaylist> ListenBrainzPlaylistRematchController::work(
    ListenBrainzDiscoverPlaylist playlist, QString patch)
{
    const std::weak_ptr<int> alive = alive_;
    QCoro::Task<std::optional<QString>> reading = inputs_.readToken();
    const QString token = (co_await std::move(reading)).value_or(QString());
    // The controller may have gone while the token was read, so this check must come before the
    // next use of inputs_.
    if (alive.expired()) {
        throw ListenBrainzRematchException("ListenBrainz credentials are unavailable.");
    }
    const QString userName = inputs_.userName().value_or(QString());
    // Progress can arrive after the controller is gone, so the token is tested before anything is
    // reached through the captured pointer. A new report replaces the patch's earlier one.
    ListenBrainzDiscoverProgress report = [this, alive, patch](int done, int total) {
        if (!alive.expired()) {
            progress_.insert(patch, ListenBrainzRematchProgress{done, total});
            emit changed();
        }
    };
    co_return co_await rematchListenBrainzPlaylist(inputs_.context(), std::move(playlist), token, userName, report);
}

// Waits for one song before starting the next and adds up what enqueue returns. With ids a, b, a
// and 1 returned for each, the count is 2. Sharing one set between calls extends the skipping
// across them.
QCoro::Task<int> queueVirtualAlbumDownloads(QList<SongsTableData> songs, DownloadQualityChoice choice,
                                            EnqueueSongDownload enqueue, std::shared_ptr<QSet<QString>> queued)
{
    int count = 0;
    for (const SongsTableData& song : songs) {
        if (queued->contains(song.id)) {
            continue;
        }
        // Marked before the wait, so another call sharing the set skips the song while it is still
        // being queued. The mark stays when queueing fails.
        queued->insert(song.id);
        try {
            QCoro::Task<int> pending = enqueue(song.id, choice.format, choice.maxBitRate, song.albumId);
            count += co_await std::move(pending);
        } catch (...) {
            AppLogger::warning(QStringLiteral("Weekly playlist download: a song could not be queued: %1")
                                   .arg(errorText(std::current_exception())));
        }
    }
    co_return count;
}

} // namespace tarlo
