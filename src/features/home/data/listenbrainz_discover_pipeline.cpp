/*
 * Turns a user's ListenBrainz weekly playlists into lists of playable songs.
 * resolveListenBrainzDiscoverPlaylists drives a run: it fetches the listing, reuses the cached
 * playlists or fetches details, matches tracks against library rows, searches the server for what
 * is left, then saves the result. Searches run side by side in a SerialLane and report through a
 * SearchFinishQueue to one loop, which alone writes their results into the lists. Local matching,
 * searches and persisting share the match cache in context.state. The run checks context.current()
 * between its stages, so a superseded one can stop without delivering a list.
 */
#include "features/home/data/listenbrainz_discover_pipeline.h"

#include "api/external_http_client.h"
#include "api/listenbrainz_api_client.h"
#include "api/listenbrainz_weekly_playlists.h"
#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "common/serial_lane.h"
#include "database/daos/cache_dao.h"
#include "database/daos/library_dao.h"
#include "database/tables/songs_table.h"
#include "features/home/data/listenbrainz_discover_matching.h"
#include "utils/catalog_source.h"

#include <QSet>

#include <deque>
#include <vector>

namespace tarlo {

namespace {

using Status = ListenBrainzRecommendationMatchStatus;

QString patchOrUnknown(const ListenBrainzPlaylist& playlist)
{
    const QString patch = playlist.sourcePatch.value_or(QString()).trimmed();
    return patch.isEmpty() ? QStringLiteral("unknown") : patch;
}

QString statusText(std::optional<int> status)
{
    return status ? QString::number(*status) : QStringLiteral("unknown");
}

const char* statusName(Status status)
{
    switch (status) {
    case Status::pending:
        return "pending";
    case Status::matched:
        return "matched";
    case Status::unmatched:
        return "unmatched";
    case Status::ambiguous:
        return "ambiguous";
    }
    return "pending";
}

// A song id the server holds: no made-up id and no catalogue id
// ("ext-", "remote-", "pl-deezer-").
bool isServerSongId(const QString& id)
{
    return isServerItemId(id) && !isExternalCatalogId(id);
}

// A matched song the server does not hold.
bool isRemoteMatch(const ListenBrainzResolvedRecommendation& recommendation)
{
    return recommendation.status == Status::matched && recommendation.song
        && !isServerSongId(recommendation.song->id);
}

// Starts from a fresh recommendation, so a song or row held before is dropped and just the track
// is carried over.
ListenBrainzResolvedRecommendation unmatchedOf(const ListenBrainzPlaylistTrack& track)
{
    ListenBrainzResolvedRecommendation recommendation;
    recommendation.track = track;
    recommendation.status = Status::unmatched;
    return recommendation;
}

qsizetype playableIn(const ListenBrainzDiscoverPlaylists& playlists)
{
    qsizetype count = 0;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        count += std::count_if(playlist.recommendations.cbegin(), playlist.recommendations.cend(), isPlayable);
    }
    return count;
}

qsizetype recommendationsIn(const ListenBrainzDiscoverPlaylists& playlists)
{
    qsizetype count = 0;
    for (const ListenBrainzDiscoverPlaylist& playlist : playlists) {
        count += playlist.recommendations.size();
    }
    return count;
}

// A playable match on a server song is left alone in either mode. A playable remote match is
// searched again only with recheck set, to see whether the server holds the track by now.
bool needsSearch(const ListenBrainzResolvedRecommendation& recommendation, bool recheck)
{
    return !isPlayable(recommendation) || (recheck && isRemoteMatch(recommendation));
}

// The transport error, unless it is something else.
const ExternalHttpException* transportErrorOf(const std::exception_ptr& error, std::optional<ExternalHttpException>& held)
{
    // The caught exception may be gone once its handler ends, so it is copied into the caller's
    // `held`. The returned pointer points into that copy and is valid as long as the caller keeps
    // `held` unchanged.
    try {
        std::rethrow_exception(error);
    } catch (const ExternalHttpException& transport) {
        held.emplace(transport);
        return &*held;
    } catch (...) {
    }
    return nullptr;
}

// Searches done, in the order they finish.
struct SearchFinishQueue {
    // Results arrive in finishing order, not starting order, which is why each carries its
    // playlist and recommendation index.
    std::deque<ListenBrainzSearchTaskResult> ready;
    std::optional<Completer<Unit>> waiter;

    void push(ListenBrainzSearchTaskResult result)
    {
        ready.push_back(std::move(result));
        // A waiter exists while the consuming loop waits on an empty queue. Without one the result
        // stays in `ready` until the loop comes round to it, so the push has to come before the
        // wake-up.
        if (waiter) {
            waiter->complete();
        }
    }
};

// Takes its arguments by value because the task goes on after the loop pass that created it. The
// consumer counts results up to the number of tasks, so each task has to push one;
// searchListenBrainzRecommendation helps by turning a failed search into a result.
QCoro::Task<void> runSearchTask(std::shared_ptr<SerialLane> lane, std::shared_ptr<SearchFinishQueue> finished,
                                ListenBrainzDiscoverContext context, bool allowCachedMatches,
                                ListenBrainzPlaylist playlist, int playlistIndex,
                                ListenBrainzResolvedRecommendation recommendation, int recommendationIndex, int taskId)
{
    // Captures by reference are good here: they name this coroutine's own parameters, which live
    // in its frame until the lane has run the search.
    auto search = [&]() {
        return searchListenBrainzRecommendation(context, allowCachedMatches, playlist, playlistIndex, recommendation,
                                                recommendationIndex, taskId);
    };
    ListenBrainzSearchTaskResult result = co_await lane->run(search);
    finished->push(std::move(result));
}

// Unlike a search task, this lets exceptions through to the awaiting caller, which needs to see a
// refused token.
QCoro::Task<std::optional<ListenBrainzDiscoverPlaylist>> fetchTargetInLane(std::shared_ptr<SerialLane> lane,
                                                                          ListenBrainzDiscoverContext context,
                                                                          ListenBrainzPlaylist target, QString token)
{
    auto fetch = [&]() { return fetchListenBrainzDiscoverTarget(context, target, token); };
    co_return co_await lane->run(fetch);
}

// Holds its own copy of the context for the whole pass, since the callee takes the state by
// reference. Cached matches are allowed through the callee's default argument.
QCoro::Task<ListenBrainzDiscoverPlaylist> resolveOne(ListenBrainzDiscoverContext context, qint64 generation,
                                                     std::shared_ptr<const LocalTrackMatchSnapshot> snapshot,
                                                     ListenBrainzDiscoverPlaylist playlist)
{
    co_return co_await resolveListenBrainzDiscoverMatches(*context.state, generation, std::move(snapshot),
                                                          std::move(playlist));
}

} // namespace

std::optional<int> listenBrainzRejectedStatus(const std::exception_ptr& error)
{
    std::optional<ExternalHttpException> held;
    const ExternalHttpException* transport = transportErrorOf(error, held);
    if (!transport) {
        return std::nullopt;
    }
    const std::optional<int> status = transport->statusCode();
    // An error without a status compares unequal to both numbers and falls through. So 403 gives
    // 403, while 500, a transport error with no status and an exception of another type give
    // nullopt.
    if (status == 401 || status == 403) {
        return status;
    }
    return std::nullopt;
}

QCoro::Task<QList<ListenBrainzPlaylist>> fetchListenBrainzRecommendationPlaylists(ListenBrainzDiscoverContext context,
                                                                                 QString token, QString userName)
{
    QList<ListenBrainzPlaylist> playlists;
    try {
        QCoro::Task<QList<ListenBrainzPlaylist>> pending =
            context.listenBrainz->fetchRecommendationPlaylists(userName, token, context.cancel);
        playlists = co_await std::move(pending);
    } catch (const ExternalHttpException& error) {
        const std::optional<int> status = error.statusCode();
        // A refused token is left out of this log line but is rethrown below like the other
        // errors.
        if (status != 401 && status != 403) {
            AppLogger::debug(QStringLiteral("ListenBrainz discover recommendations fetch failed: status=%1.")
                                 .arg(statusText(status)));
        }
        // Not an empty list: that would read as "no weekly playlists" and
        // remove the cached ones.
        throw;
    }
    // Collected for the log line alone: blank patches are left out and repeated ones are listed
    // once.
    QStringList patches;
    for (const ListenBrainzPlaylist& playlist : std::as_const(playlists)) {
        const QString patch = playlist.sourcePatch.value_or(QString()).trimmed();
        if (!patch.isEmpty() && !patches.contains(patch)) {
            patches.append(patch);
        }
    }
    AppLogger::debug(QStringLiteral("ListenBrainz discover recommendations fetched count=%1.").arg(playlists.size()));
    AppLogger::debug(QStringLiteral("ListenBrainz discover recommendation sourcePatches=%1.")
                         .arg(patches.isEmpty() ? QStringLiteral("none") : patches.join(u',')));
    co_return playlists;
}

// Gives nullopt where one target can be skipped without harm to the others: a blank identifier, an
// ordinary HTTP failure or a playlist without tracks. Errors that concern the whole run are
// thrown.
QCoro::Task<std::optional<ListenBrainzDiscoverPlaylist>> fetchListenBrainzDiscoverTarget(
    ListenBrainzDiscoverContext context, ListenBrainzPlaylist target, QString token)
{
    const QString id = target.identifier.trimmed();
    if (id.isEmpty()) {
        co_return std::nullopt;
    }
    ListenBrainzPlaylist detail;
    try {
        QCoro::Task<ListenBrainzPlaylist> pending = context.listenBrainz->fetchPlaylist(id, token, context.cancel);
        detail = co_await std::move(pending);
    } catch (const ExternalHttpException& error) {
        const std::optional<int> status = error.statusCode();
        // A refused token or a cancel would hit the other targets too, so it ends the run. With
        // 404 or 500 just this target is missing from the result.
        if (status == 401 || status == 403 || error.kind() == ExternalHttpException::Kind::cancel) {
            throw;
        }
        AppLogger::debug(QStringLiteral("ListenBrainz discover skipped target detail fetch: title=\"%1\" status=%2.")
                             .arg(target.title, statusText(status)));
        co_return std::nullopt;
    }
    // The detail reply may lack the patch that the listing had; carrying it over keeps it with the
    // stored playlist.
    if (detail.sourcePatch.value_or(QString()).trimmed().isEmpty()) {
        detail.sourcePatch = target.sourcePatch;
    }
    if (detail.tracks.isEmpty()) {
        AppLogger::debug(QStringLiteral("ListenBrainz discover removed target: sourcePatch=\"%1\" title=\"%2\" "
                                        "reason=zero_tracks.")
                             .arg(patchOrUnknown(target), detail.title));
        co_return std::nullopt;
    }
    ListenBrainzDiscoverPlaylist discover;
    discover.playlist = detail;
    // The limit cuts the recommendations but not detail.tracks, so the detailTracks and tracks
    // numbers logged at the end of a run can differ.
    const qsizetype count = std::min<qsizetype>(detail.tracks.size(), kListenBrainzDiscoverTrackLimit);
    discover.recommendations.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        ListenBrainzResolvedRecommendation recommendation;
        recommendation.track = detail.tracks.at(i);
        discover.recommendations.append(std::move(recommendation));
    }
    // Stays false until resolveListenBrainzDiscoverPlaylists has finished its local pass and any
    // search.
    discover.matchingComplete = false;
    co_return discover;
}

// Gives a result for a failed search too. Its indexes are copied from the arguments so that the
// consumer can put the result back in the right place.
QCoro::Task<ListenBrainzSearchTaskResult> searchListenBrainzRecommendation(
    ListenBrainzDiscoverContext context, bool allowCachedMatches, ListenBrainzPlaylist playlist, int playlistIndex,
    ListenBrainzResolvedRecommendation recommendation, int recommendationIndex, int taskId)
{
    ListenBrainzSearchTaskResult result{playlistIndex, recommendation, recommendationIndex, taskId};
    // Recheck follows from the recommendation itself: a track that already has a remote match is
    // here to be upgraded to a server song, and must not lose that match if the upgrade fails.
    const bool recheck = isRemoteMatch(recommendation);
    const QString key = context.state->trackMatchKey(context.generation(), playlist, recommendation.track);
    if (allowCachedMatches) {
        const auto cached = context.state->matchCache.constFind(key);
        // On a recheck a cached remote match is no answer, as it says nothing about what the
        // server holds now. A cached server match ends the search early in both cases.
        if (cached != context.state->matchCache.cend() && isPlayable(*cached) && !(recheck && isRemoteMatch(*cached))) {
            result.recommendation = *cached;
            co_return result;
        }
    }
    const ListenBrainzPlaylistTrack& track = recommendation.track;
    // Missing or empty parts are left out rather than joined as blanks: title "Song", creator
    // "Band" and no album give "Song Band".
    QStringList parts;
    parts.append(track.title);
    if (track.creator && !track.creator->isEmpty()) {
        parts.append(*track.creator);
    }
    if (track.album && !track.album->isEmpty()) {
        parts.append(*track.album);
    }
    const QString query = parts.join(u' ');
    try {
        // Thrown inside the try so that a missing client takes the same way out as a failed
        // request.
        if (!context.subsonic) {
            throw std::runtime_error("no server client");
        }
        SubsonicCallOptions options;
        options.cancelToken = context.cancel;
        QCoro::Task<SearchResult3> pending = context.subsonic->search3(query, 0, 0, 8, 0, options);
        const SearchResult3 found = co_await std::move(pending);
        QList<TrackMatchCandidate> all;
        // Songs the server holds go into both lists; catalogue and made-up ids go into `all`
        // alone.
        QList<TrackMatchCandidate> onServer;
        for (const Song& song : found.songs) {
            TrackMatchCandidate candidate = TrackMatchCandidate::fromSong(song);
            if (isServerSongId(song.id)) {
                onServer.append(candidate);
            }
            all.append(std::move(candidate));
        }
        std::optional<ListenBrainzResolvedRecommendation> match;
        if (!onServer.isEmpty()) {
            // Server songs are scored on their own first, so a catalogue entry among the results
            // cannot win over a playable server match.
            ListenBrainzResolvedRecommendation first = resolveListenBrainzTrackMatch(track, onServer);
            if (isPlayable(first)) {
                match = std::move(first);
            }
        }
        if (!match) {
            // With no playable server song, a recheck keeps the remote match it came with. A first
            // search scores the full list instead, and may end up matched, unmatched or ambiguous.
            match = recheck ? recommendation : resolveListenBrainzTrackMatch(track, all);
        }
        AppLogger::debug(QStringLiteral("ListenBrainz discover search3 result: query=\"%1\" returned=%2 status=%3 "
                                        "playable=%4.")
                             .arg(query, QString::number(found.songs.size()),
                                  QLatin1String(statusName(match->status)),
                                  isPlayable(*match) ? QStringLiteral("true") : QStringLiteral("false")));
        // Results that cannot be played are not cached, so a later search for the same track asks
        // the server again.
        if (isPlayable(*match)) {
            context.state->matchCache.insert(key, *match);
        }
        result.recommendation = std::move(*match);
    } catch (...) {
        AppLogger::debug(QStringLiteral("ListenBrainz discover search3 failed: query=\"%1 %2\". error=%3")
                             .arg(track.title, track.creator.value_or(QString()), errorText(std::current_exception())));
        // Nothing is cached after a failure. A recheck falls back to its remote match; a first
        // search reports the track as unmatched.
        result.recommendation = recheck ? recommendation : unmatchedOf(track);
    }
    co_return result;
}

// Stores matched server songs in the library and gives their recommendations a row. Works in two
// passes around the write: the first collects songs, the second marks the recommendations. Lists
// keep their length and order, which the search loop relies on for its indexes.
QCoro::Task<ListenBrainzDiscoverPlaylists> persistListenBrainzServerMatches(ListenBrainzDiscoverContext context,
                                                                           ListenBrainzDiscoverPlaylists playlists)
{
    QList<SongsTableCompanion> songs;
    QSet<QString> seen;
    QHash<QString, QString> mbids;
    for (const ListenBrainzDiscoverPlaylist& playlist : std::as_const(playlists)) {
        for (const ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
            // Skips what has a row already, has no song, or has a song the server does not hold.
            // Since the first pass sets rows, calling this again with its own result writes no
            // song twice.
            if (recommendation.localSong || !recommendation.song || !isServerSongId(recommendation.song->id)) {
                continue;
            }
            const QString& id = recommendation.song->id;
            // One song recommended in two playlists is written once. Its MBID is handled outside
            // this check, so the second occurrence can supply one that the first lacked; of two
            // different MBIDs the later one stays.
            if (!seen.contains(id)) {
                seen.insert(id);
                songs.append(recommendation.song->toSongsCompanion());
            }
            const QString mbid = recommendation.track.recordingMbid.value_or(QString()).trimmed();
            if (!mbid.isEmpty()) {
                mbids.insert(id, mbid);
            }
        }
    }
    if (songs.isEmpty()) {
        co_return playlists;
    }
    // Comes before the rows are set below: if the write throws, no recommendation and no cache
    // entry claims a row that was not stored.
    co_await context.library->upsertProvisionalSongs(std::move(songs), std::move(mbids));
    const qint64 generation = context.generation();
    for (ListenBrainzDiscoverPlaylist& playlist : playlists) {
        for (ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
            // `seen` still holds the ids after `songs` was moved away, so every occurrence of a
            // stored song gets its row, not just the first.
            if (recommendation.localSong || !recommendation.song || !seen.contains(recommendation.song->id)) {
                continue;
            }
            recommendation.localSong = recommendation.song->toTableData();
            // Replaces the entry that the search cached without a row, so that the local pass can
            // take the match from the cache next time.
            context.state->matchCache.insert(
                context.state->trackMatchKey(generation, playlist.playlist, recommendation.track), recommendation);
        }
    }
    co_return playlists;
}

// onProgress may be empty, but onList is called without a check and must be set. With interimLists
// matches are stored and handed over in batches, otherwise once at the end. If no track needs a
// search, neither callback is called.
QCoro::Task<void> searchListenBrainzDiscoverMatches(ListenBrainzDiscoverContext context, bool interimLists,
                                                    int concurrency, ListenBrainzDiscoverPlaylists playlists,
                                                    bool recheckRemoteMatches, bool allowCachedMatches,
                                                    ListenBrainzDiscoverProgress onProgress,
                                                    ListenBrainzDiscoverListSink onList)
{
    if (!context.subsonic) {
        for (ListenBrainzDiscoverPlaylist& playlist : playlists) {
            for (ListenBrainzResolvedRecommendation& recommendation : playlist.recommendations) {
                // Without a server client no search can run. Playable matches, remote ones
                // included, stay as they are and the rest is settled as unmatched.
                if (!isPlayable(recommendation)) {
                    recommendation = unmatchedOf(recommendation.track);
                }
            }
        }
        onList(std::move(playlists));
        co_return;
    }
    // A concurrency of zero or less is raised to one, as a lane without room could not run the
    // searches.
    auto lane = std::make_shared<SerialLane>(std::size_t(std::max(1, concurrency)));
    auto finished = std::make_shared<SearchFinishQueue>();
    std::vector<QCoro::Task<void>> running;
    int taskId = 0;
    for (int p = 0; p < int(playlists.size()); ++p) {
        const ListenBrainzDiscoverPlaylist& playlist = playlists.at(p);
        for (int r = 0; r < int(playlist.recommendations.size()); ++r) {
            const ListenBrainzResolvedRecommendation& recommendation = playlist.recommendations.at(r);
            if (!needsSearch(recommendation, recheckRemoteMatches)) {
                continue;
            }
            // QCoro tasks start when they are created, so the lane, not this loop, holds back the
            // number of searches at work. taskId doubles as the count: three tasks get ids 0, 1
            // and 2 and leave it at 3.
            running.push_back(runSearchTask(lane, finished, context, allowCachedMatches, playlist.playlist, p,
                                            recommendation, r, taskId++));
        }
    }
    const int total = taskId;
    if (total == 0) {
        co_return;
    }
    if (onProgress) {
        onProgress(0, total);
    }
    int done = 0;
    // Once onList returns false, no further interim list is stored or delivered, but the loop goes
    // on until the results of all searches are in.
    bool listening = true;
    while (done < total) {
        if (finished->ready.empty()) {
            // Set up just before waiting and removed after it. The loop then looks at the queue
            // afresh, because more than one result may have arrived by the time it resumes.
            finished->waiter.emplace();
            co_await finished->waiter->wait();
            finished->waiter.reset();
            continue;
        }
        ListenBrainzSearchTaskResult result = std::move(finished->ready.front());
        finished->ready.pop_front();
        ++done;
        if (onProgress) {
            onProgress(done, total);
        }
        // The indexes taken at the start still fit, since nothing in this loop adds, removes or
        // reorders entries.
        playlists[result.playlistIndex].recommendations[result.recommendationIndex] = std::move(result.recommendation);
        // With 14 searches, lists go out after 6, 12 and 14; with 12, after 6 and 12. The second
        // condition makes sure that the last results are not left out.
        if (interimLists && listening && (done % 6 == 0 || done == total)) {
            ListenBrainzDiscoverPlaylists stored = co_await persistListenBrainzServerMatches(context, playlists);
            // Keeps the rows just set, so the next batch does not store the same songs again.
            // Results that finish during the wait above gather in the queue and are not lost.
            playlists = stored;
            listening = onList(std::move(stored));
        }
    }
    // Every search has ended here, so none is left running with this frame's
    // lane and queue.
    for (QCoro::Task<void>& task : running) {
        co_await std::move(task);
    }
    if (!interimLists) {
        onList(co_await persistListenBrainzServerMatches(context, std::move(playlists)));
    }
}

// The caller's onList gets one final list at most; it gets none when the run is superseded at a
// check or an error is thrown. Fetch errors, a refused token among them, reach the caller.
QCoro::Task<void> resolveListenBrainzDiscoverPlaylists(ListenBrainzDiscoverContext context, bool background,
                                                      ListenBrainzDiscoverPlaylists cached, bool interimLists,
                                                      QString userKey, QString token, QString userName,
                                                      ListenBrainzDiscoverListSink onList)
{
    ListenBrainzDiscoverState& state = *context.state;
    const QList<ListenBrainzPlaylist> fetched =
        co_await fetchListenBrainzRecommendationPlaylists(context, token, userName);
    // The run may have been superseded during the wait. Leaving here, and at the same check after
    // later stages, keeps an old run from overwriting the weekly cache and the shared state with
    // its result.
    if (!context.current()) {
        co_return;
    }
    const QList<ListenBrainzPlaylist> targets = selectListenBrainzDiscoverTargets(fetched);
    AppLogger::debug(QStringLiteral("ListenBrainz discover metadata fetched count=%1 selectedTargets=%2.")
                         .arg(fetched.size())
                         .arg(targets.size()));

    ListenBrainzDiscoverPlaylists work;
    bool runSearch = true;
    bool recheckRemote = false;
    if (!cached.isEmpty() && sameListenBrainzDiscoverTargets(targets, cached)) {
        // Counts the tracks without a confirmed local match, which are the ones the local pass
        // still has to try.
        qsizetype local = 0;
        for (const ListenBrainzDiscoverPlaylist& playlist : std::as_const(cached)) {
            local += std::count_if(playlist.recommendations.cbegin(), playlist.recommendations.cend(),
                                   [](const ListenBrainzResolvedRecommendation& r) { return !isConfirmedLocalMatch(r); });
        }
        const bool searchDue = listenBrainzDiscoverSearchDue(cached, context.currentTime());
        AppLogger::debug(QStringLiteral("ListenBrainz discover metadata check result=unchanged count=%1.")
                             .arg(targets.size()));
        AppLogger::debug(QStringLiteral("ListenBrainz discover cached recheck: local=%1 searchDue=%2.")
                             .arg(local)
                             .arg(searchDue ? QStringLiteral("true") : QStringLiteral("false")));
        // Every track has its local match and no search is due, so the cached lists are handed on
        // as they are and the weekly cache is not rewritten.
        if (local == 0 && !searchDue) {
            state.lastResolved = cached;
            state.rematchPending = false;
            onList(std::move(cached));
            co_return;
        }
        // Unchanged targets reuse the cached playlists without fetching details. When no search is
        // due only the local pass runs, and searchedAt keeps its old time, so the next search is
        // not put off.
        work = cached;
        runSearch = searchDue;
        recheckRemote = true;
    } else {
        if (!cached.isEmpty()) {
            AppLogger::debug(QStringLiteral("ListenBrainz discover metadata check result=changed count=%1.")
                                 .arg(targets.size()));
        }
        // A failed fetch has thrown before this point, so an empty list means that there are no
        // weekly playlists to show. Saving it replaces the stored ones, which would otherwise come
        // back on the next start from the cache.
        if (targets.isEmpty()) {
            state.lastPresented = ListenBrainzDiscoverPlaylists{};
            state.lastResolved = ListenBrainzDiscoverPlaylists{};
            co_await saveWeeklyDiscoverPlaylists(*context.cache, userKey, ListenBrainzDiscoverPlaylists(),
                                                  context.currentTime());
            onList(ListenBrainzDiscoverPlaylists());
            co_return;
        }
        auto lane = std::make_shared<SerialLane>(std::size_t(kListenBrainzDiscoverDetailConcurrency));
        std::vector<QCoro::Task<std::optional<ListenBrainzDiscoverPlaylist>>> details;
        for (const ListenBrainzPlaylist& target : targets) {
            details.push_back(fetchTargetInLane(lane, context, target, token));
        }
        // Every detail is awaited, so a refused token in one does not leave
        // the other running after this frame.
        std::exception_ptr failure;
        // Awaited in the order of the targets, so `work` keeps that order whichever detail
        // finishes first. Skipped targets leave no gap.
        for (auto& detail : details) {
            try {
                std::optional<ListenBrainzDiscoverPlaylist> playlist = co_await std::move(detail);
                if (playlist) {
                    work.append(std::move(*playlist));
                }
            } catch (...) {
                // Keeps the first failure in target order; later ones are dropped. It is rethrown
                // even when other details arrived, so a partial set is not taken for the full one.
                if (!failure) {
                    failure = std::current_exception();
                }
            }
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        if (!context.current()) {
            co_return;
        }
    }

    // Limits the library query to the artists and titles that occur in these playlists.
    QList<std::pair<QString, QString>> keys;
    for (const ListenBrainzMatchQueryKey& key : listenBrainzMatchQueryKeys(work)) {
        keys.append({key.artist, key.title});
    }
    QList<SongsTableData> rows = co_await context.library->loadTrackMatchCandidates(std::move(keys));
    if (!context.current()) {
        co_return;
    }
    // Read once after the waits above and passed to both the snapshot and the passes, so all of
    // them work under the same generation.
    const qint64 generation = context.generation();
    std::shared_ptr<const LocalTrackMatchSnapshot> snapshot =
        co_await loadLocalTrackMatchSnapshot(state, generation, std::move(rows));

    // Kept for the log: 10 playable before and 14 after give matched=4. A remote match replaced by
    // a local one was playable already and does not add to it.
    const qsizetype before = playableIn(work);
    std::vector<QCoro::Task<ListenBrainzDiscoverPlaylist>> passes;
    for (const ListenBrainzDiscoverPlaylist& playlist : std::as_const(work)) {
        // Each pass works on its own copy of a playlist and they take turns at their pauses.
        // Awaiting them by index puts the results back in the same positions.
        passes.push_back(resolveOne(context, generation, snapshot, playlist));
    }
    for (qsizetype i = 0; i < work.size(); ++i) {
        work[i] = co_await std::move(passes[std::size_t(i)]);
    }
    if (!context.current()) {
        co_return;
    }
    const qsizetype after = playableIn(work);
    AppLogger::debug(QStringLiteral("ListenBrainz discover local pass matched=%1 totalMatched=%2.")
                         .arg(after - before)
                         .arg(after));

    if (runSearch) {
        qsizetype count = 0;
        for (const ListenBrainzDiscoverPlaylist& playlist : std::as_const(work)) {
            count += std::count_if(playlist.recommendations.cbegin(), playlist.recommendations.cend(),
                                   [recheckRemote](const ListenBrainzResolvedRecommendation& r) {
                                       return needsSearch(r, recheckRemote);
                                   });
        }
        if (count > 0) {
            const int concurrency =
                background ? kListenBrainzDiscoverBackgroundSearches : kListenBrainzDiscoverForegroundSearches;
            AppLogger::debug(QStringLiteral("ListenBrainz discover search3 start: tracks=%1 recheckRemote=%2 "
                                            "concurrency=%3.")
                                 .arg(count)
                                 .arg(recheckRemote ? QStringLiteral("true") : QStringLiteral("false"))
                                 .arg(concurrency));
            // The optional tells "no list delivered" from an empty list. The sink holds the latest
            // list here and returns whether the run still counts, which ends interim storing for a
            // superseded run.
            auto last = std::make_shared<std::optional<ListenBrainzDiscoverPlaylists>>();
            ListenBrainzDiscoverListSink keep = [last, context](ListenBrainzDiscoverPlaylists lists) {
                *last = std::move(lists);
                return context.current();
            };
            ListenBrainzDiscoverProgress noProgress;
            co_await searchListenBrainzDiscoverMatches(context, interimLists, concurrency, work, recheckRemote, true,
                                                       noProgress, keep);
            if (!context.current()) {
                co_return;
            }
            // Without a delivered list, `work` keeps the outcome of the local pass.
            if (*last) {
                work = std::move(**last);
            }
        }
        const QDateTime now = context.currentTime();
        // One time for all playlists, set even when no track needed a search, so that the next
        // search counts from this run. A run with just a local pass does not get here.
        for (ListenBrainzDiscoverPlaylist& playlist : work) {
            playlist.searchedAt = now;
        }
    }
    for (ListenBrainzDiscoverPlaylist& playlist : work) {
        playlist.matchingComplete = true;
        const qsizetype playable =
            std::count_if(playlist.recommendations.cbegin(), playlist.recommendations.cend(), isPlayable);
        AppLogger::debug(QStringLiteral("ListenBrainz discover target ready: sourcePatch=\"%1\" title=\"%2\" "
                                        "detailTracks=%3 tracks=%4 matched=%5.")
                             .arg(patchOrUnknown(playlist.playlist), playlist.playlist.title,
                                  QString::number(playlist.playlist.tracks.size()),
                                  QString::number(playlist.recommendations.size()), QString::number(playable)));
        if (playable == 0) {
            AppLogger::debug(QStringLiteral("ListenBrainz discover kept target without playable matches: "
                                            "sourcePatch=\"%1\" title=\"%2\".")
                                 .arg(patchOrUnknown(playlist.playlist), playlist.playlist.title));
        }
    }
    ListenBrainzDiscoverPlaylists result = withoutEmptyListenBrainzPlaylists(work);
    // Shared state is updated before the save, so it already holds the result while the write is
    // under way. If the save throws, the error reaches the caller and onList is not called.
    state.lastPresented = result;
    state.lastResolved = result;
    state.rematchPending = false;
    co_await saveWeeklyDiscoverPlaylists(*context.cache, userKey, result, context.currentTime());
    AppLogger::debug(QStringLiteral("ListenBrainz discover weekly cache saved: matched=%1 total=%2.")
                         .arg(playableIn(result))
                         .arg(recommendationsIn(result)));
    onList(std::move(result));
}

} // namespace tarlo
