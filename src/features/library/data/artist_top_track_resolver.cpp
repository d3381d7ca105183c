/*
 * Finds a song for each outside track of a list, trying the cheapest source first: remembered
 * matches, then candidates from the library, then a server search. `resolve` runs these passes
 * over lists indexed by seed position, so rows keep their order however the searches finish. Seeds
 * left open go to a few `worker` coroutines that share one `Run` and draw from its cursor, and
 * `sharedSearch` lets equal searches use one request. Growing lists go out through `onList`; a
 * false return during the server pass ends the run. New decisions are handed to the match store
 * just before the final list.
 */
#include "features/library/data/artist_top_track_resolver.h"

#include "api/search_result3.h"
#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/library/data/local_track_matcher.h"
#include "utils/catalog_source.h"

#include <qcoro/qcorotimer.h>

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <chrono>

namespace tarlo {

namespace {

// Serves two limits: the age at which a remembered match is checked again, and how long a shared
// search can be joined.
constexpr qint64 kOneDaySeconds = 86400;

std::chrono::microseconds elapsedOf(const QElapsedTimer& timer)
{
    return std::chrono::microseconds(timer.nsecsElapsed() / 1000);
}

// The row's flag can only switch the external mark on; a mark set by the conversion itself stays.
Song songOfRow(const SongsTableData& row)
{
    Song song = TrackMatchCandidate::fromRow(row).song();
    if (row.isExternal) {
        song.isExternal = true;
    }
    return song;
}

bool isRemote(const Song& song) { return isExternalCatalogId(song.id, song.isExternal); }

} // namespace

// What the workers of one run share.
struct ArtistTopTrackResolver::Run {
    QString scopeKey;
    CancellationToken cancel;
    QList<ArtistTopTrackSeed> seeds;
    QStringList keys;
    // Returns false when nobody wants further lists.
    Emit onList;
    ArtistTopTrackResolveOptions options;
    QList<std::optional<Song>> songs;
    // True from the start of the server pass until the seed's own search has returned.
    QList<bool> matching;
    // Positions in `seeds`, not songs; `cursor` in turn is a position in this list.
    QList<qsizetype> unresolved;
    // Seeds that already show a song and are searched only for a better copy, so finding nothing
    // must not clear that song.
    QSet<qsizetype> upgradeChecks;
    ArtistTopTrackMatchStore::Entries newEntries;
    // Keyed by id, so a song matched by two seeds is written to the library once.
    QHash<QString, Song> serverSongs;
    qsizetype cursor = 0;
    qint64 search3Calls = 0;
    qint64 matched = 0;
    qint64 remoteHits = 0;
    qint64 upgraded = 0;
    int progress = 0;
    // Set by the worker whose list was refused, to stop the others before their next seed.
    bool listenerGone = false;
};

ArtistTopTrackResolver::ArtistTopTrackResolver(SubsonicApiClient* api, LibraryDao& library,
                                               IntegrationCallRecorder* recorder, ArtistTopTrackMatchStore& store,
                                               Clock clock)
    : api_(api)
    , library_(library)
    , recorder_(recorder)
    , store_(store)
    , clock_(std::move(clock))
{
}

QDateTime ArtistTopTrackResolver::now() const
{
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

QList<ResolvedArtistTopTrack> ArtistTopTrackResolver::pairSeeds(const QList<ArtistTopTrackSeed>& seeds,
                                                                const QList<std::optional<Song>>& songs,
                                                                const std::optional<QList<bool>>& matching)
{
    QList<ResolvedArtistTopTrack> rows;
    rows.reserve(seeds.size());
    for (qsizetype i = 0; i < seeds.size(); ++i) {
        const ArtistTopTrackSeed& seed = seeds.at(i);
        ResolvedArtistTopTrack row;
        row.rank = seed.rank;
        row.title = seed.title;
        row.artist = seed.artist;
        row.listeners = seed.listeners;
        row.source = seed.source;
        row.song = i < songs.size() ? songs.at(i) : std::nullopt;
        // A row with a song is not shown as matching, even while an upgrade check runs for it.
        // Without a `matching` list, as in the final call, no row is.
        row.matching = !row.song && matching && i < matching->size() && matching->at(i);
        rows.append(row);
    }
    return rows;
}

QCoro::Task<void> ArtistTopTrackResolver::resolve(QString scopeKey, CancellationToken cancel,
                                                  QList<ArtistTopTrackSeed> seeds, Emit onList,
                                                  ArtistTopTrackResolveOptions options)
{
    const qsizetype n = seeds.size();
    if (n == 0) {
        onList({});
        co_return;
    }
    auto run = std::make_shared<Run>();
    run->scopeKey = scopeKey;
    run->cancel = cancel;
    run->seeds = seeds;
    run->onList = onList;
    run->options = options;
    run->songs = QList<std::optional<Song>>(n);
    run->matching = QList<bool>(n, false);
    QList<bool> settled(n, false);
    QElapsedTimer stopwatch;
    stopwatch.start();
    for (const ArtistTopTrackSeed& seed : seeds) {
        run->keys.append(ArtistTopTrackMatchStore::seedKey(seed));
    }
    QSet<qsizetype> remote;
    qint64 cached = 0;

    // Remembered songs.
    const qint64 generation = store_.generation();
    const ArtistTopTrackMatchStore::Entries remembered = store_.load(scopeKey);
    QHash<QString, SongsTableData> rows;
    try {
        QStringList ids;
        for (const ArtistTopTrackMatchEntry& entry : remembered) {
            if (entry.songId) {
                ids.append(*entry.songId);
            }
        }
        for (const ArtistTopTrackSeed& seed : seeds) {
            // A seed with a Deezer id may already have a catalog row: 42 gives
            // "ext-deezer-song-42". Adding these ids here lets one read serve both lookups.
            if (seed.deezerTrackId) {
                ids.append(QStringLiteral("ext-deezer-song-") + QString::number(*seed.deezerTrackId));
            }
        }
        ids.removeDuplicates();
        if (!ids.isEmpty()) {
            const QList<SongsTableData> found = co_await library_.getSongsByIds(ids);
            for (const SongsTableData& row : found) {
                // A row deleted on the server counts as not found, so its seed goes on to the
                // later passes.
                if (!row.serverDeletedAt) {
                    rows.insert(row.id, row);
                }
            }
        }
    } catch (...) {
        AppLogger::debug(
            QStringLiteral("Top songs: remembered matches unreadable: %1").arg(errorText(std::current_exception())));
        // Without rows the run still works: the seeds stay open and are classified by their
        // remembered entries alone.
        rows.clear();
    }
    for (qsizetype i = 0; i < n; ++i) {
        const std::optional<ArtistTopTrackMatchEntry> entry =
            remembered.contains(run->keys.at(i)) ? std::optional(remembered.value(run->keys.at(i))) : std::nullopt;
        if (entry && entry->songId && rows.contains(*entry->songId)) {
            run->songs[i] = songOfRow(rows.value(*entry->songId));
            // A remote song fills the row but does not settle it, so the local pass can still
            // replace it with a library copy.
            if (isRemote(*run->songs[i])) {
                remote.insert(i);
            } else {
                settled[i] = true;
                ++cached;
            }
        } else if (const std::optional<qint64> deezerId = seeds.at(i).deezerTrackId) {
            // Reached also when a remembered song has no usable row any more, not only for seeds
            // without an entry.
            const QString id = QStringLiteral("ext-deezer-song-") + QString::number(*deezerId);
            if (rows.contains(id)) {
                run->songs[i] = songOfRow(rows.value(id));
                remote.insert(i);
            }
        }
    }
    QList<qsizetype> pending;
    for (qsizetype i = 0; i < n; ++i) {
        if (!settled[i]) {
            pending.append(i);
        }
    }

    // Local pass.
    qint64 candidates = 0;
    qint64 localHits = 0;
    if (!pending.isEmpty()) {
        try {
            QList<std::pair<QString, QString>> tracks;
            for (const qsizetype i : pending) {
                tracks.append({seeds.at(i).artist, seeds.at(i).title});
            }
            const QList<SongsTableData> loaded = co_await library_.loadTrackMatchCandidates(tracks);
            candidates = loaded.size();
            const std::shared_ptr<const LocalTrackMatchSnapshot> snapshot = co_await LocalTrackMatchSnapshot::load(loaded);
            for (qsizetype j = 0; j < pending.size(); ++j) {
                const qsizetype i = pending.at(j);
                const TrackMatchQuery query = TrackMatchQuery::fromSeed(seeds.at(i));
                QList<TrackMatchCandidate> usable;
                for (const TrackMatchCandidate& c : snapshot->candidatesFor(query)) {
                    // Only the library's own songs count here. Either sign of an external song,
                    // the row's flag or the id, rules it out.
                    if ((c.row() && c.row()->isExternal) || isRemote(c.song())) {
                        continue;
                    }
                    usable.append(c);
                }
                const TrackMatchResult result = matchTrack(query, usable);
                if (result.isMatched()) {
                    run->songs[i] = result.song;
                    settled[i] = true;
                    // With its remote mark gone and the seed settled, the classification below
                    // leaves it alone and no server search is made for it.
                    remote.remove(i);
                    ++localHits;
                    // Only the id is remembered, as the song can be read from its library row next
                    // time. If that row is missing then, the seed is searched again.
                    run->newEntries.insert(run->keys.at(i), ArtistTopTrackMatchEntry{result.song->id, std::nullopt, now()});
                }
                // Gives the event loop a turn after every fourth track (j = 3, 7, 11), so a long
                // list does not block it.
                if (j % 4 == 3) {
                    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                }
            }
        } catch (...) {
            // Matches made before the failure stay; the remaining seeds are classified as if the
            // pass had found nothing for them.
            AppLogger::debug(QStringLiteral("Top songs: local pass failed for %1: %2")
                                 .arg(scopeKey, errorText(std::current_exception())));
        }
    }

    // Classifying the rest.
    const QDateTime at = now();
    // Decides for each open seed whether its remembered answer is still good enough or a server
    // search is due. A seed settled here keeps what it has, which may be no song at all.
    for (const qsizetype i : pending) {
        if (settled[i]) {
            continue;
        }
        const auto it = remembered.constFind(run->keys.at(i));
        const bool hasEntry = it != remembered.cend();
        // When the store keeps entries for just one day, `load` has already dropped older ones, so
        // this is mostly met with a longer keeping time.
        const bool stale = hasEntry && it->checkedAt.secsTo(at) >= kOneDaySeconds;
        if (!remote.contains(i)) {
            // An entry with an id but no song pointed to a library row, and that row was not found
            // above; nothing can be shown from it.
            if (!hasEntry || (it->songId && !it->song)) {
                run->unresolved.append(i);
            } else if (!it->songId && !it->song) {
                // A remembered "no match" is an answer too, and spares the search until it is a
                // day old or the caller asks for another try.
                if (stale || options.researchUnmatched) {
                    run->unresolved.append(i);
                } else {
                    settled[i] = true;
                    ++cached;
                }
            } else {
                // The entry carries the whole song, so it can be shown without a library row. When
                // stale it stays visible while an upgrade is looked for.
                run->songs[i] = it->song;
                if (stale) {
                    run->unresolved.append(i);
                    run->upgradeChecks.insert(i);
                } else {
                    settled[i] = true;
                }
                ++cached;
            }
        } else {
            // The song shown came from a catalog row. It is accepted without a search only if a
            // fresh entry names a song; otherwise the server is asked once for a copy of its own.
            if (!hasEntry || !it->songId || stale) {
                run->unresolved.append(i);
                run->upgradeChecks.insert(i);
            } else {
                settled[i] = true;
            }
            ++cached;
        }
    }
    if (recorder_) {
        recorder_->record(options.spanPrefix + QStringLiteral(".localMatch"),
                          {{QStringLiteral("seeds"), n},
                           {QStringLiteral("cached"), cached},
                           {QStringLiteral("candidates"), candidates},
                           {QStringLiteral("localHits"), localHits}},
                          elapsedOf(stopwatch));
    }

    // Server pass.
    if (api_ && !run->unresolved.isEmpty() && !cancel.isCancelled()) {
        for (const qsizetype i : run->unresolved) {
            run->matching[i] = true;
        }
        bool anySong = false;
        for (const std::optional<Song>& song : run->songs) {
            anySong = anySong || song.has_value();
        }
        // With no song to show and pending rows unwanted, nothing is sent yet, and the first list
        // comes from a worker or from the end of the run.
        if (options.yieldPendingRows || anySong) {
            if (!onList(pairSeeds(seeds, run->songs, run->matching))) {
                // Leaves before the save below, so entries found by the local pass are not
                // remembered either.
                co_return;
            }
        }
        QElapsedTimer serverStopwatch;
        serverStopwatch.start();
        // At least one worker, and no more than there are seeds: 0 requested for five seeds gives
        // 1, and 8 requested for three gives 3.
        const int workers = int(std::min<qsizetype>(std::max(1, options.searchWorkers), run->unresolved.size()));
        std::vector<QCoro::Task<void>> running;
        for (int w = 0; w < workers; ++w) {
            // A QCoro task starts running when it is created, so creating all of them before
            // awaiting the first lets their searches overlap.
            running.push_back(worker(run));
        }
        for (QCoro::Task<void>& task : running) {
            co_await std::move(task);
        }
        if (run->listenerGone) {
            co_return;
        }
        // These songs came from the server and may have no library row yet. A failed write is only
        // logged, and the matches remain in the list.
        if (!run->serverSongs.isEmpty() && !cancel.isCancelled()) {
            try {
                QList<SongsTableCompanion> companions;
                for (const Song& song : run->serverSongs) {
                    companions.append(song.toSongsCompanion());
                }
                co_await library_.upsertProvisionalSongs(companions);
            } catch (...) {
                AppLogger::debug(
                    QStringLiteral("Top songs: server copies not stored: %1").arg(errorText(std::current_exception())));
            }
        }
        if (recorder_) {
            recorder_->record(options.spanPrefix + QStringLiteral(".serverMatch"),
                              {{QStringLiteral("unresolved"), run->unresolved.size()},
                               {QStringLiteral("search3Calls"), run->search3Calls},
                               {QStringLiteral("matched"), run->matched},
                               {QStringLiteral("remote"), run->remoteHits},
                               {QStringLiteral("upgradeChecks"), run->upgradeChecks.size()},
                               {QStringLiteral("upgraded"), run->upgraded}},
                              elapsedOf(serverStopwatch));
        }
    }

    // Not awaited, so the final list is not held up by the store. The generation was read before
    // the remembered matches were loaded, so an invalidation at any time during the run voids this
    // save.
    launchDetached(store_.save(scopeKey, run->newEntries, generation), QStringLiteral("Top songs: match store save"));
    // Also reached after a cancellation, with the songs found until then.
    onList(pairSeeds(seeds, run->songs));
}

QCoro::Task<void> ArtistTopTrackResolver::worker(std::shared_ptr<Run> run)
{
    while (run->cursor < run->unresolved.size() && !run->cancel.isCancelled() && !run->listenerGone) {
        // The cursor moves on before the first suspension, so two workers cannot take the same
        // seed.
        const qsizetype i = run->unresolved.at(run->cursor++);
        const bool upgrade = run->upgradeChecks.contains(i);
        // Asking for another try at unmatched seeds also rules out joining an earlier search,
        // which would only repeat the old answer.
        const SearchOutcome outcome = co_await sharedSearch(run->scopeKey, run->keys.at(i), run->seeds.at(i), upgrade,
                                                            !run->options.researchUnmatched, run->cancel);
        run->matching[i] = false;
        if (outcome.searched) {
            ++run->search3Calls;
        }
        // An unsettled outcome writes no entry, so the next run finds the seed as it was
        // remembered before.
        if (outcome.settled) {
            ArtistTopTrackMatchEntry entry;
            entry.checkedAt = now();
            if (!outcome.song) {
                // No better copy was found: the present song is remembered again with a new time,
                // which postpones the next check. Without a song, the entry stays empty and
                // records the lack of a match.
                if (upgrade && run->songs[i]) {
                    entry.songId = run->songs[i]->id;
                    entry.song = run->songs[i];
                }
            } else {
                const Song& song = *outcome.song;
                run->songs[i] = song;
                ++run->matched;
                if (upgrade) {
                    ++run->upgraded;
                }
                const bool external = catalogSourceFor(song.isExternal, song.id) != CatalogSource::onServer;
                if (external) {
                    ++run->remoteHits;
                }
                if (isServerItemId(song.id.trimmed().toLower())) {
                    run->serverSongs.insert(song.id, song);
                }
                entry.songId = song.id;
                // An external song may have no library row to be read from later, so it is stored
                // in full; for other songs the id is enough.
                if (external) {
                    entry.song = song;
                }
            }
            run->newEntries.insert(run->keys.at(i), entry);
        }
        if (run->options.progressEvery) {
            ++run->progress;
            // Once the last search is back, the final list follows anyway. With a step of 3 and
            // six seeds, a list goes out after the third search and none after the sixth.
            const bool stillMatching = std::find(run->matching.cbegin(), run->matching.cend(), true) != run->matching.cend();
            if (run->progress >= *run->options.progressEvery && stillMatching && !run->cancel.isCancelled()) {
                run->progress = 0;
                if (!run->onList(pairSeeds(run->seeds, run->songs, run->matching))) {
                    run->listenerGone = true;
                }
            }
        }
    }
}

// Finished searches stay in `shared_` too, so for a day a settled outcome answers later callers at
// once, not just those that arrive while the search is running.
QCoro::Task<ArtistTopTrackResolver::SearchOutcome>
ArtistTopTrackResolver::sharedSearch(QString scopeKey, QString seedKey, ArtistTopTrackSeed seed, bool upgrade,
                                     bool allowSharing, CancellationToken cancel)
{
    QString key = scopeKey + QChar(0x1F) + seedKey;
    // An upgrade search ignores remote hits, so its "nothing found" must not be handed to a caller
    // who would accept one.
    if (upgrade) {
        key += QChar(0x1F) + QStringLiteral("upgrade");
    }
    if (allowSharing) {
        const auto it = shared_.constFind(key);
        if (it != shared_.cend() && it->startedAt.secsTo(now()) < kOneDaySeconds) {
            // Copied out of the table, whose entry may be replaced or removed during the wait.
            const Completer<SearchOutcome> waiting = it->outcome;
            SearchOutcome outcome = co_await waiting.wait();
            // The request was made by someone else; clearing this keeps it from being counted
            // twice.
            outcome.searched = false;
            // The other search may have failed or been cancelled by its own caller. Unless this
            // caller is cancelled as well, it goes on to search for itself.
            if (outcome.settled || cancel.isCancelled()) {
                co_return outcome;
            }
        }
    }
    const Completer<SearchOutcome> outcome = share(serverSearch(seed, upgrade, cancel));
    // Stored before the wait so that others can join, and also when this caller did not want to
    // share; it then replaces the older search.
    shared_.insert(key, SharedSearch{outcome, now()});
    const SearchOutcome result = co_await outcome.wait();
    if (!result.settled) {
        const auto it = shared_.constFind(key);
        // Another caller may have started a newer search under this key meanwhile, and that one
        // must stay.
        if (it != shared_.cend() && it->outcome == outcome) {
            shared_.remove(key);
        }
    }
    co_return result;
}

QCoro::Task<ArtistTopTrackResolver::SearchOutcome>
ArtistTopTrackResolver::serverSearch(ArtistTopTrackSeed seed, bool upgrade, CancellationToken cancel)
{
    try {
        SubsonicCallOptions options;
        options.cancelToken = cancel;
        const QString text = (seed.title + QLatin1Char(' ') + seed.artist).trimmed();
        const SearchResult3 result = co_await api_->search3(text, 0, 0, 10, 0, options);
        // A reply that arrives after the cancellation is not matched at all.
        if (cancel.isCancelled()) {
            co_return SearchOutcome{std::nullopt, false, true};
        }
        const TrackMatchQuery query = TrackMatchQuery::fromSeed(seed);
        QList<Song> onServer;
        for (const Song& song : result.songs) {
            if (!isRemote(song)) {
                onServer.append(song);
            }
        }
        std::optional<Song> song;
        // Songs held by the server itself are tried alone first, so one that matches wins even
        // over a closer remote hit.
        if (!onServer.isEmpty()) {
            song = bestServerMatch(onServer, query);
        }
        // Remote hits are the second choice, and only for seeds without a song. An upgrade would
        // merely swap one remote song for another.
        if (!song && !upgrade) {
            song = bestServerMatch(result.songs, query);
        }
        co_return SearchOutcome{song, true, true};
    } catch (...) {
        // Failures become an outcome instead of an exception, so a single failed search does not
        // end the worker or the run.
        AppLogger::debug(QStringLiteral("Top songs: search3 failed for \"%1\" by \"%2\": %3")
                             .arg(seed.title, seed.artist, errorText(std::current_exception())));
        co_return SearchOutcome{std::nullopt, false, true};
    }
}

} // namespace tarlo
