/*
 * Picks songs for a personal radio and for a mix around one seed song, using the user's library as
 * the pool for the radio. personalRadioBatch gets the filtered library from eligibleLibrary, sets
 * played and excluded songs aside, draws a seed, and asks the Subsonic server, Deezer and Last.fm
 * in turn until it has enough outside suggestions that match the library. interleaveRadio then
 * mixes these with the user's taste and the remaining songs. The filtered library is kept between
 * calls and reused while filters, offline state and table revision agree and its age is below the
 * limit. Songs are compared by id and also by an identity key, so that two copies of one recording
 * count as one.
 */
#include "features/integrations/data/recommendation_service.h"
#include "features/integrations/domain/same_vibes_ranking.h"

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/on_worker.h"
#include "common/task_timeout.h"
#include "common/timeout_exception.h"
#include "database/daos/cache_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "utils/catalog_source.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaEnum>

#include <algorithm>

namespace tarlo {

namespace {

// Matches interleaveRadio, where seven of the ten rounds (0, 1, 3, 4, 6, 7 and 9) look at the
// external songs first. Once this many are found, no further service is asked.
constexpr int kExternalTarget = 7;
constexpr int kRadioSize = 10;

// Builds texts such as "RecommendationSource.server". The enum must be registered with Qt's
// meta-object system.
template <typename E>
QString enumText(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + u'.' + QString::fromLatin1(meta.valueToKey(int(value)));
}

QString withoutSpaces(QString text)
{
    return text.remove(u' ');
}

// The recording MBID decides when there is one, so copies with differently written titles still
// match. Otherwise the artist and title key is used and remembered by row id. The cache holds
// artist and title keys only, never "mbid:" ones, and lastFmRadioLeg relies on that.
QString songIdentityKey(const SongsTableData& row, RecommendationService::IdentityCache& identities)
{
    const QString mbid = row.recordingMbid.value_or(QString()).trimmed().toLower();
    if (!mbid.isEmpty()) {
        return QStringLiteral("mbid:") + mbid;
    }
    auto found = identities.constFind(row.id);
    if (found == identities.constEnd()) {
        found = identities.insert(row.id, artistTitleIdentityKey(row.artistName, row.title));
    }
    return *found;
}

// Must follow the same rule as the overload for rows: personalRadioBatch compares rows,
// interleaveRadio compares the songs made from them.
QString songIdentityKey(const Song& song)
{
    const QString mbid = song.musicBrainzId.value_or(QString()).trimmed().toLower();
    return mbid.isEmpty() ? artistTitleIdentityKey(song.artist, song.title) : QStringLiteral("mbid:") + mbid;
}

// Appends candidates not yet present, up to the cap.
void appendUnique(QList<Song>& target, const QList<Song>& candidates, const std::optional<QSet<QString>>& allowedIds,
                  const QString& seedId, int cap, const std::optional<QString>& alsoExcluded = std::nullopt)
{
    // Starts from what the target already holds plus the seed, so neither is added again. The cap
    // applies to the whole target: with five songs in it and a cap of seven, at most two are
    // appended.
    QSet<QString> seen;
    for (const Song& song : target) {
        seen.insert(song.id);
    }
    seen.insert(seedId);
    if (alsoExcluded) {
        seen.insert(*alsoExcluded);
    }
    for (const Song& candidate : candidates) {
        if (target.size() >= cap) {
            return;
        }
        // No set at all means every id is allowed, while an empty set allows none.
        if (allowedIds && !allowedIds->contains(candidate.id)) {
            continue;
        }
        if (!seen.contains(candidate.id)) {
            seen.insert(candidate.id);
            target.append(candidate);
        }
    }
}

// Rethrows to inspect the type, so the pointer must hold an exception. serverMixBatch ensures this
// by leaving its loop after a successful call.
bool isSubsonicNotFound(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicNotFoundException&) {
        return true;
    } catch (...) {
        return false;
    }
}

bool isSubsonicConnection(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicConnectionException&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Cancels from the event loop, not from inside the timer that ended the
// race: the cancelled request may finish at once and free that timer.
void cancelLater(const CancellationToken& token)
{
    QTimer::singleShot(0, QCoreApplication::instance(), [token] { token.cancel(); });
}

} // namespace

QString toString(RecommendationSource source)
{
    return enumText(source);
}

QString toString(RecommendationIssue issue)
{
    return enumText(issue);
}

// Spaces go before the key is made, so "Daft Punk" and "DaftPunk" give the same key. A missing
// artist counts as an empty one.
QString artistTitleIdentityKey(const std::optional<QString>& artist, const QString& title)
{
    return editionTitleKey(withoutSpaces(artist.value_or(QString()))) + u':' + editionTitleKey(withoutSpaces(title));
}

RecommendationIssue issueFromLastFm(const LastFmTrackFetchResult& result)
{
    switch (result.outcome) {
    case LastFmFetchOutcome::success:
        return RecommendationIssue::none;
    case LastFmFetchOutcome::noResults:
    case LastFmFetchOutcome::notConfigured:
        return RecommendationIssue::empty;
    case LastFmFetchOutcome::networkError:
        return RecommendationIssue::networkFailure;
    case LastFmFetchOutcome::apiError:
        // The service's own error codes are looked at before the HTTP status, so code 10 sent with
        // status 429 is reported as an invalid key, not as rate limiting. An API error that
        // matches none of these checks counts as a network failure.
        if (result.errorCode == 6) {
            return RecommendationIssue::empty;
        }
        if (result.errorCode == 10) {
            return RecommendationIssue::invalidKey;
        }
        if (result.statusCode == 429) {
            return RecommendationIssue::rateLimited;
        }
        return RecommendationIssue::networkFailure;
    case LastFmFetchOutcome::parseError:
        return RecommendationIssue::networkFailure;
    }
    // Reached only if the outcome holds a value outside the enumerators listed above.
    return RecommendationIssue::networkFailure;
}

// Copies what the radio needs from a library row; other fields keep the defaults of Song. The
// recording MBID must come along, or songIdentityKey would give the song a different key from its
// row.
Song recommendationSong(const SongsTableData& row)
{
    Song song;
    song.id = row.id;
    song.title = row.title;
    song.album = row.albumName;
    song.albumId = row.albumId;
    song.artist = row.artistName;
    song.artistId = row.artistId;
    song.coverArt = row.coverArt;
    song.starred = row.starred;
    song.musicBrainzId = row.recordingMbid;
    return song;
}

// A given random seed makes the shuffles and draws repeatable; otherwise each service starts from
// a random one. The expiry timer frees the kept library even when nobody asks for it again.
RecommendationService::RecommendationService(RecommendationServiceInputs inputs, RecommendationServiceOptions options)
    : inputs_(std::move(inputs))
    , options_(options)
    , random_(options.randomSeed ? *options.randomSeed : std::random_device{}())
{
    expiry_.setSingleShot(true);
    connect(&expiry_, &QTimer::timeout, this, [this] { entry_.reset(); });
}

RecommendationService::~RecommendationService()
{
    dispose();
}

// Can be called more than once, and the destructor calls it too. The flag is what stops a library
// build still in progress from storing its result and restarting the timer, and watchLibrary from
// subscribing again.
void RecommendationService::dispose()
{
    disposed_ = true;
    expiry_.stop();
    entry_.reset();
    libraryWatch_.reset();
}

template <typename T>
void RecommendationService::shuffle(QList<T>& list)
{
    std::shuffle(list.begin(), list.end(), random_);
}

void RecommendationService::watchLibrary()
{
    if (libraryWatch_ || disposed_) {
        return;
    }
    // The query result is a dummy 0: only the notice that one of the two tables changed matters,
    // and it raises revision_. Started on first use and kept until dispose().
    libraryWatch_ = inputs_.database->watch<int>(WatchedTables{SongsTable::info(), CachedTracksTable::info()},
                                                 [](Connection&) { return 0; }, WatchOptions{});
    connect(libraryWatch_.get(), &WatchQuery::updated, this, [this] { ++revision_; });
}

// Returns the library rows that pass the filters and can be played now, together with their artist
// and title keys. Reads run one after the other through the DAOs, and the filtering runs on a
// worker.
QCoro::Task<RecommendationService::Eligible> RecommendationService::eligibleLibrary(RadioFilters filters)
{
    watchLibrary();
    const bool offline = inputs_.networkType() == NetworkType::offline;
    // Offline is part of the key because it changes which songs qualify: going on or off line
    // makes the kept list unusable even if the filters stay the same.
    const std::tuple<bool, bool, bool> key{filters.likedOnly, filters.downloadedOnly, offline};
    if (entry_ && entry_->key == key && entry_->revision == revision_ &&
        entry_->builtAt.msecsTo(QDateTime::currentDateTime()) < options_.eligibleLibraryMaxAge.count()) {
        co_return Eligible{entry_->identities, entry_->songs};
    }
    // Taken before the first read. If a table changes while the list is being built, say from
    // revision 4 to 5, the entry is stored as 4 and the next call rebuilds it.
    const qint64 revision = revision_;
    QCoro::Task<QList<SongsTableData>> activeTask = inputs_.library->getActiveSongs();
    QList<SongsTableData> active = co_await std::move(activeTask);
    QCoro::Task<QList<CachedTracksTableData>> cachedTask = inputs_.cache->getAllCachedTracks();
    QList<CachedTracksTableData> cachedRows = co_await std::move(cachedTask);
    QStringList cachedIds;
    {
        // The same song can have several cache rows, so its id is asked for only once.
        QSet<QString> seen;
        for (const auto& row : cachedRows) {
            if (!seen.contains(row.songId)) {
                seen.insert(row.songId);
                cachedIds.append(row.songId);
            }
        }
    }
    QCoro::Task<QList<SongsTableData>> cachedSongsTask = inputs_.library->getSongsByIds(cachedIds, true);
    QList<SongsTableData> cachedSongs = co_await std::move(cachedSongsTask);

    // Plain work on values, on a pool thread: a large library never holds
    // the event loop (the rows are also freed there).
    auto build = [active = std::move(active), cachedRows = std::move(cachedRows), cachedSongs = std::move(cachedSongs),
                  filters, offline, fileExists = inputs_.cachedFileExists] {
        QHash<QString, CachedTracksTableData> cached;
        for (const auto& row : cachedRows) {
            cached.insert(row.songId, row);
        }
        // One entry per id in first-seen order; a cached song's row replaces
        // the active one. Pointers into the two lists, which outlive this.
        QList<const SongsTableData*> merged;
        QHash<QString, qsizetype> position;
        merged.reserve(active.size() + cachedSongs.size());
        position.reserve(active.size() + cachedSongs.size());
        // The active rows come first, then the cached ones. Active A, B with cached B, C gives A,
        // B, C, where B points to the cached row but keeps its earlier place.
        for (const auto* rows : {&active, &cachedSongs}) {
            for (const SongsTableData& row : *rows) {
                const auto found = position.constFind(row.id);
                if (found == position.constEnd()) {
                    position.insert(row.id, merged.size());
                    merged.append(&row);
                } else {
                    merged[*found] = &row;
                }
            }
        }
        QList<SongsTableData> kept;
        kept.reserve(merged.size());
        for (const SongsTableData* entry : merged) {
            const SongsTableData& row = *entry;
            if (row.isExternal || row.isProvisional) {
                continue;
            }
            if (filters.likedOnly && !row.starred) {
                continue;
            }
            // Online and without the downloads filter, a song the server still has needs no local
            // file. In the other cases a completely downloaded one is required.
            if (offline || filters.downloadedOnly || row.serverDeletedAt) {
                const auto cache = cached.constFind(row.id);
                // Being offline alone accepts any complete download, but the downloads filter and
                // songs deleted on the server both demand a permanent one. The file check comes
                // last, so it runs only for rows that passed the rest. It is called on the pool
                // thread and must work there.
                const bool usable = cache != cached.constEnd() && cache->downloadStatus == DownloadStatus::complete &&
                                    (!filters.downloadedOnly || cache->cacheType == CacheType::permanent) &&
                                    (!row.serverDeletedAt || cache->cacheType == CacheType::permanent) &&
                                    fileExists(*cache);
                if (!usable) {
                    continue;
                }
            }
            kept.append(row);
        }
        // Filled for rows with an MBID as well: songIdentityKey would not need those keys, but the
        // Last.fm match works by artist and title alone.
        IdentityCache identities;
        identities.reserve(kept.size());
        for (const SongsTableData& row : kept) {
            if (!identities.contains(row.id)) {
                identities.insert(row.id, artistTitleIdentityKey(row.artistName, row.title));
            }
        }
        return Eligible{identities, kept};
    };
    const Eligible built = co_await onWorker(std::move(build));
    const IdentityCache& identities = built.identities;
    const QList<SongsTableData>& kept = built.songs;
    if (!disposed_) {
        entry_ = EligibleEntry{QDateTime::currentDateTime(), identities, key, revision, kept};
        expiry_.start(options_.eligibleLibraryMaxAge);
    }
    co_return Eligible{identities, kept};
}

// Fills up to ten places from the three lists without repeating an id or an identity key. The
// lists may hold duplicates, as the weighted taste list does, because every pick is checked
// against what was used. With plenty of songs by different artists the result is external,
// external, taste, repeated, with an external song in tenth place.
QList<Song> RecommendationService::interleaveRadio(const QSet<QString>& used, const QList<Song>& taste,
                                                   const QList<Song>& external, const QList<Song>& others)
{
    QSet<QString> usedIds = used;
    QSet<QString> usedKeys;
    // Remembers the keys by song id, since the same songs are examined again in each round.
    QHash<QString, QString> keys;
    const auto keyOf = [&keys](const Song& song) {
        auto found = keys.constFind(song.id);
        if (found == keys.constEnd()) {
            found = keys.insert(song.id, songIdentityKey(song));
        }
        return *found;
    };
    ArtistSpacing spacing;
    const QList<Song>* sources[] = {&external, &taste, &others};
    QList<Song> out;
    for (int round = 0; round < kRadioSize; ++round) {
        // Rounds 2, 5 and 8 try the taste list first, the others the external list. The starting
        // list appears twice in the order below, which changes nothing: if it had no fitting song
        // the first time, it has none the second.
        const int first = round % 3 == 2 ? 1 : 0;
        const int order[] = {first, 0, 1, 2};
        // The limit of two is handed to the spacing check for the first eight picks and dropped
        // for the last two.
        const std::optional<int> maximum = out.size() < 8 ? std::optional<int>(2) : std::nullopt;
        std::optional<Song> taken;
        for (const int source : order) {
            for (const Song& song : *sources[source]) {
                const QString artist = song.artist.value_or(QString()).toLower();
                if (!usedIds.contains(song.id) && !usedKeys.contains(keyOf(song)) &&
                    spacing.allows(artist, maximum)) {
                    taken = song;
                    break;
                }
            }
            if (taken) {
                break;
            }
        }
        // When artist spacing rejects everything left, the place is filled without regard to it;
        // the checks for repeated ids and keys still hold.
        if (!taken) {
            for (const auto* source : sources) {
                for (const Song& song : *source) {
                    if (!usedIds.contains(song.id) && !usedKeys.contains(keyOf(song))) {
                        taken = song;
                        break;
                    }
                }
                if (taken) {
                    break;
                }
            }
        }
        // All lists are used up, so the radio ends with fewer than ten songs.
        if (!taken) {
            break;
        }
        out.append(*taken);
        usedIds.insert(taken->id);
        usedKeys.insert(keyOf(*taken));
        spacing.record(taken->artist.value_or(QString()).toLower());
    }
    return out;
}

// Excluded songs stay out in every case, while played ones are avoided only as long as something
// unplayed is left. The source in the result names the first outside service that contributed, or
// local taste or shuffle if none did.
QCoro::Task<RecommendationBatch> RecommendationService::personalRadioBatch(RadioFilters filters,
                                                                          CancellationToken cancelToken,
                                                                          QSet<QString> excludedIds)
{
    QCoro::Task<Eligible> building = eligibleLibrary(filters);
    Eligible library = co_await std::move(building);
    IdentityCache& identities = library.identities;
    const QList<SongsTableData>& eligible = library.songs;

    // Excluding an id also excludes other copies of the same recording in the library. Ids that
    // are not among the eligible rows have no key to add.
    QSet<QString> excludedKeys;
    for (const auto& row : eligible) {
        if (excludedIds.contains(row.id)) {
            excludedKeys.insert(songIdentityKey(row, identities));
        }
    }
    auto historyRead = [](Connection& connection) { return HistoryDao::playHistory(connection); };
    QCoro::Task<QList<PlayHistoryTableData>> playsTask = inputs_.database->read(std::move(historyRead));
    const QList<PlayHistoryTableData> plays = co_await std::move(playsTask);
    // Played songs join the excluded ones here, and the keys below extend the block to their other
    // copies.
    QSet<QString> blocked = excludedIds;
    for (const auto& play : plays) {
        blocked.insert(play.songId);
    }
    QSet<QString> blockedKeys;
    for (const auto& row : eligible) {
        if (blocked.contains(row.id)) {
            blockedKeys.insert(songIdentityKey(row, identities));
        }
    }
    QList<SongsTableData> fresh;
    for (const auto& row : eligible) {
        if (!blocked.contains(row.id) && !blockedKeys.contains(songIdentityKey(row, identities))) {
            fresh.append(row);
        }
    }
    QSet<QString> used = blocked;
    // Everything eligible has been played or excluded: start over with the played songs and keep
    // only the exclusions.
    if (fresh.isEmpty()) {
        for (const auto& row : eligible) {
            if (!excludedIds.contains(row.id) && !excludedKeys.contains(songIdentityKey(row, identities))) {
                fresh.append(row);
            }
        }
        // Must shrink along with the pool: interleaveRadio rejects ids in this set and would
        // otherwise throw out the played songs just let back in.
        used = excludedIds;
    }
    if (fresh.isEmpty()) {
        co_return RecommendationBatch{{}, RecommendationSource::shuffle, RecommendationIssue::empty,
                                      RecommendationIssue::none};
    }
    auto recentRead = [](Connection& connection) { return HistoryDao::recentlyPlayedSongs(connection, 60); };
    QCoro::Task<QList<SongsTableData>> recentTask = inputs_.database->read(std::move(recentRead));
    const QList<SongsTableData> recentRows = co_await std::move(recentTask);
    QSet<QString> recent;
    for (const auto& row : recentRows) {
        recent.insert(row.id);
    }
    // Repeats rows to weight them. A starred song played recently goes in four times (once here,
    // twice in the next loop, once in the last), a song only starred twice, one only recently
    // played once, and any other song not at all.
    const auto tastePool = [&recent](const QList<SongsTableData>& rows) {
        QList<SongsTableData> pool;
        for (const auto& row : rows) {
            if (row.starred && recent.contains(row.id)) {
                pool.append(row);
            }
        }
        for (int twice = 0; twice < 2; ++twice) {
            for (const auto& row : rows) {
                if (row.starred) {
                    pool.append(row);
                }
            }
        }
        for (const auto& row : rows) {
            if (recent.contains(row.id)) {
                pool.append(row);
            }
        }
        return pool;
    };
    // The seed may be any eligible song, even a played or excluded one, because it only steers the
    // search. The songs offered from the taste pool come from the fresh ones.
    QList<SongsTableData> seedPool = tastePool(eligible);
    shuffle(seedPool);
    QList<SongsTableData> tastePoolRows = tastePool(fresh);
    shuffle(tastePoolRows);
    // Taking the first of a shuffled weighted pool is a weighted draw: with weights 4, 2 and 1 the
    // chances are 4/7, 2/7 and 1/7. Without a pool any fresh song may be the seed; the early
    // return above guarantees there is one.
    const SongsTableData seed = !seedPool.isEmpty()
                                    ? seedPool.first()
                                    : fresh[std::uniform_int_distribution<qsizetype>(0, fresh.size() - 1)(random_)];

    QList<Song> external;
    RecommendationSource source = RecommendationSource::localTaste;
    RecommendationIssue issue = RecommendationIssue::none;
    const bool offline = inputs_.networkType() == NetworkType::offline;
    if (!offline) {
        // Limits the outside answers to fresh library songs, so filters, exclusions and play
        // history apply to them too.
        QSet<QString> freshIds;
        for (const auto& row : fresh) {
            freshIds.insert(row.id);
        }
        QCoro::Task<RecommendationBatch> serverTask = serverMixBatch(seed.id, cancelToken, kExternalTarget);
        const RecommendationBatch server = co_await std::move(serverTask);
        for (const Song& song : server.songs) {
            if (freshIds.contains(song.id)) {
                external.append(song);
            }
        }
        // Songs removed by the fresh check do not count: if none of the server's answers survive,
        // the credit stays open for the next service.
        source = external.isEmpty() ? RecommendationSource::localTaste : server.source;
        const Song seedSong = recommendationSong(seed);
        // Deezer is asked only for what is missing: after four songs from the server, its limit is
        // three.
        if (external.size() < kExternalTarget) {
            QCoro::Task<QList<Song>> deezerTask =
                deezerRadioLeg(seedSong, fresh, cancelToken, kExternalTarget - int(external.size()));
            const QList<Song> deezer = co_await std::move(deezerTask);
            appendUnique(external, deezer, freshIds, seed.id, kExternalTarget);
            // Changes the source only while no earlier service has contributed, so Deezer songs
            // added to server songs leave the server as the source.
            if (source == RecommendationSource::localTaste && !external.isEmpty()) {
                source = RecommendationSource::deezer;
            }
        }
        if (external.size() < kExternalTarget) {
            QCoro::Task<RecommendationBatch> lastFmTask =
                lastFmRadioLeg(seedSong, fresh, kExternalTarget - int(external.size()), identities);
            const RecommendationBatch last = co_await std::move(lastFmTask);
            // A rejected key is passed on only when the key is not the bundled one; other Last.fm
            // problems are dropped here. It goes into the last field of the batch, apart from the
            // issue that says whether there are songs.
            issue = last.issue == RecommendationIssue::invalidKey && !inputs_.lastFmBundledKey
                        ? RecommendationIssue::invalidKey
                        : RecommendationIssue::none;
            appendUnique(external, last.songs, freshIds, seed.id, kExternalTarget);
            if (source == RecommendationSource::localTaste && !external.isEmpty()) {
                source = RecommendationSource::lastFm;
            }
        }
    }
    QList<Song> taste;
    for (const auto& row : tastePoolRows) {
        taste.append(recommendationSong(row));
    }
    QList<Song> others;
    for (const auto& row : fresh) {
        others.append(recommendationSong(row));
    }
    // The fresh rows arrive in library order; without this the filler songs would tend to come
    // from the same end of the library.
    shuffle(others);
    const QList<Song> songs = interleaveRadio(used, taste, external, others);
    // Local taste is claimed only if there were starred or recently played songs to draw on.
    if (source == RecommendationSource::localTaste && tastePoolRows.isEmpty()) {
        source = RecommendationSource::shuffle;
    }
    co_return RecommendationBatch{songs, source,
                                  songs.isEmpty() ? RecommendationIssue::empty : RecommendationIssue::none, issue};
}

namespace {

// The caller keeps the client alive until this completes.
QCoro::Task<std::optional<QString>> resolveSeedWith(SubsonicApiClient& client, QString songId,
                                                    SubsonicCallOptions options)
{
    try {
        QCoro::Task<Song> lookup = client.getSong(songId, std::move(options));
        const Song song = co_await std::move(lookup);
        const QString id = song.id.trimmed();
        // Counts only when the server answers with a different id that has the server's form. The
        // same id back, or a SubsonicException, means nothing was resolved; other exceptions go on
        // to the caller.
        if (id != songId && isServerItemId(id)) {
            co_return id;
        }
    } catch (const SubsonicException&) {
    }
    co_return std::nullopt;
}

} // namespace

// Takes the client as a parameter instead of asking inputs_ for one. Being held by value, it lives
// as long as this coroutine does, which resolveSeedWith needs since it receives only a reference.
QCoro::Task<std::optional<QString>> RecommendationService::resolveServerSeedId(std::shared_ptr<SubsonicApiClient> client,
                                                                               QString songId,
                                                                               std::optional<CancellationToken> cancelToken)
{
    if (!client) {
        co_return std::nullopt;
    }
    SubsonicCallOptions options;
    options.cancelToken = std::move(cancelToken);
    QCoro::Task<std::optional<QString>> resolving = resolveSeedWith(*client, std::move(songId), std::move(options));
    const std::optional<QString> resolved = co_await std::move(resolving);
    co_return resolved;
}

// The same lookup with the current client from inputs_; without a client there is no result.
QCoro::Task<std::optional<QString>> RecommendationService::resolveServerSongId(QString seedId,
                                                                               CancellationToken cancelToken)
{
    // Held for the whole request: a changed address replaces the graph's client.
    const std::shared_ptr<SubsonicApiClient> client = inputs_.subsonic();
    if (!client) {
        co_return std::nullopt;
    }
    SubsonicCallOptions options;
    options.cancelToken = std::move(cancelToken);
    QCoro::Task<std::optional<QString>> resolving = resolveSeedWith(*client, std::move(seedId), std::move(options));
    const std::optional<QString> resolved = co_await std::move(resolving);
    co_return resolved;
}

// Asks up to three endpoints of the server for songs like the seed. Only "not found" leads on to
// the next one; an answer ends the search even when it is empty.
QCoro::Task<RecommendationBatch> RecommendationService::serverMixBatch(QString seedId, CancellationToken cancelToken,
                                                                      int count)
{
    // Held for the whole request: a changed address replaces the graph's client.
    const std::shared_ptr<SubsonicApiClient> client = inputs_.subsonic();
    if (!client) {
        co_return RecommendationBatch{{}, RecommendationSource::server, RecommendationIssue::networkFailure,
                                      RecommendationIssue::none};
    }
    QString id = seedId;
    // If the id cannot be resolved, the requests go out with the original one.
    if (!isServerItemId(seedId)) {
        QCoro::Task<std::optional<QString>> resolving = resolveServerSongId(seedId, cancelToken);
        if (const auto resolved = co_await std::move(resolving)) {
            id = *resolved;
        }
    }
    QList<Song> songs;
    RecommendationSource source = RecommendationSource::server;
    RecommendationIssue issue = RecommendationIssue::empty;
    // With a count of zero or less no endpoint is called and the batch is empty with the issue
    // "empty".
    if (count > 0) {
        using Endpoint = QCoro::Task<QList<Song>> (SubsonicApiClient::*)(QString, int, SubsonicCallOptions);
        // Tried in this order.
        const Endpoint endpoints[] = {&SubsonicApiClient::getSimilarSongs2, &SubsonicApiClient::getSimilarSongs,
                                      &SubsonicApiClient::getInstantMix};
        for (int step = 0; step < 3; ++step) {
            std::exception_ptr error;
            try {
                QCoro::Task<QList<Song>> call = ((*client).*endpoints[step])(id, count, SubsonicCallOptions{cancelToken});
                const QList<Song> answer = co_await std::move(call);
                // Leaves out the seed under both its ids, the resolved one and the one passed in.
                appendUnique(songs, answer, std::nullopt, id, count, seedId);
                source = step == 2 && !songs.isEmpty() ? RecommendationSource::instantMix : RecommendationSource::server;
                break;
            } catch (...) {
                error = std::current_exception();
            }
            // Only the first endpoint turns a lost connection into a reported issue. From the
            // second on it meets the check below like any other error.
            if (step == 0 && isSubsonicConnection(error)) {
                issue = RecommendationIssue::networkFailure;
                break;
            }
            // Anything other than "not found" goes to the caller, so a failure of another kind is
            // not taken for a missing endpoint.
            if (!isSubsonicNotFound(error)) {
                std::rethrow_exception(error);
            }
            // All three endpoints answered "not found".
            if (step == 2) {
                issue = RecommendationIssue::unsupported;
            }
        }
    }
    co_return RecommendationBatch{songs, source, songs.isEmpty() ? issue : RecommendationIssue::none,
                                  RecommendationIssue::none};
}

// Optional part of the radio: it gives an empty list when the policy forbids it, a Deezer helper
// is absent, or the steps fail with a std::exception or run past their time limit. The rest of the
// batch then goes on without it.
QCoro::Task<QList<Song>> RecommendationService::deezerRadioLeg(Song seed, QList<SongsTableData> fresh,
                                                               CancellationToken cancelToken, int limit)
{
    if (!inputs_.policy().allowsFeature(IntegrationFeature::deezerRadio) || !inputs_.deezerResolver ||
        !inputs_.deezerCatalog) {
        co_return QList<Song>{};
    }
    // A token of its own lets this leg be cancelled after a timeout without cancelling the
    // caller's token. A cancel from the caller is still passed along.
    CancellationToken own;
    const QMetaObject::Connection follow = cancelToken.onCancelled(this, [own] { own.cancel(); });
    QList<Song> result;
    try {
        QCoro::Task<QList<Song>> steps = deezerRadioSteps(seed, fresh, own, limit);
        QCoro::Task<QList<Song>> limited =
            withTimeout(std::move(steps), options_.deezerLegTimeout, QStringLiteral("Personal Radio Deezer leg"));
        result = co_await std::move(limited);
    } catch (const std::exception&) {
        cancelLater(own);
        AppLogger::debug(QStringLiteral("Personal Radio Deezer leg skipped: ") + errorText(std::current_exception()));
        result.clear();
    }
    // Ends the forwarding once the leg is over, so that repeated legs under one caller token do
    // not pile up handlers.
    QObject::disconnect(follow);
    co_return result;
}

// Goes from the seed's artist to its Deezer artist, to related artists, to library artists with
// those names, and finally to their fresh songs. Each early return is a link of that chain that
// found nothing.
QCoro::Task<QList<Song>> RecommendationService::deezerRadioSteps(Song seed, QList<SongsTableData> fresh,
                                                                 CancellationToken token, int limit)
{
    const QString seedArtistId = seed.artistId.value_or(QString());
    DeezerArtistResolver::AlbumTitleLoader loader = artistAlbumTitlesLoader(*inputs_.library, seedArtistId);
    QCoro::Task<std::optional<qint64>> resolving = inputs_.deezerResolver->resolveArtistId(
        seedArtistId, token, seed.artist.value_or(QString()), loader, true, false);
    const std::optional<qint64> deezerId = co_await std::move(resolving);
    QList<Song> result;
    if (!deezerId) {
        co_return result;
    }
    QCoro::Task<QList<DeezerArtist>> relatedTask = inputs_.deezerCatalog->relatedArtists(*deezerId, token, true, false);
    const QList<DeezerArtist> related = co_await std::move(relatedTask);
    if (related.isEmpty()) {
        co_return result;
    }
    QStringList names;
    for (const auto& artist : related) {
        names.append(artist.name);
    }
    QCoro::Task<QHash<QString, QString>> naming = inputs_.libraryArtistsByName(names);
    const QHash<QString, QString> libraryIds = co_await std::move(naming);
    // Groups fresh rows by artist id. Rows without one cannot be matched, and the seed's own
    // artist is left out, since related artists are wanted.
    QHash<QString, QList<SongsTableData>> byArtist;
    for (const auto& row : fresh) {
        if (row.artistId && !row.artistId->isEmpty() && *row.artistId != seedArtistId) {
            byArtist[*row.artistId].append(row);
        }
    }
    const QString seedKey = titleMatchKey(seed.artist.value_or(QString()));
    for (const auto& artist : related) {
        const QString key = titleMatchKey(artist.name);
        // Comparing names as well catches the seed's artist when the library lists it under
        // another id. The remaining checks skip artists the library lacks or that have no fresh
        // songs.
        if (key == seedKey || !libraryIds.contains(key) || !byArtist.contains(libraryIds[key])) {
            continue;
        }
        // Starred songs first, then the others, each in the order of the fresh list.
        QList<SongsTableData> ordered;
        for (const auto& row : byArtist[libraryIds[key]]) {
            if (row.starred) {
                ordered.append(row);
            }
        }
        for (const auto& row : byArtist[libraryIds[key]]) {
            if (!row.starred) {
                ordered.append(row);
            }
        }
        // At most two songs per artist, taken in the order Deezer returned them. With a limit of
        // three, the first artist can give two and the next one, after which the function returns.
        int taken = 0;
        for (const auto& row : ordered) {
            if (row.id == seed.id) {
                continue;
            }
            if (taken == 2) {
                break;
            }
            if (result.size() >= limit) {
                co_return result;
            }
            result.append(recommendationSong(row));
            ++taken;
        }
    }
    co_return result;
}

// Matches Last.fm's similar tracks to fresh library songs by artist and title. A limit of at least
// 1 is expected, because it is checked only after a song was added; the radio calls this leg only
// while songs are missing.
QCoro::Task<RecommendationBatch> RecommendationService::lastFmRadioLeg(Song seed, QList<SongsTableData> fresh,
                                                                      int limit, IdentityCache identities)
{
    LastFmApiClient* lastFm = inputs_.lastFm();
    if (!inputs_.policy().allowsFeature(IntegrationFeature::lastFmRadio) || !lastFm) {
        co_return RecommendationBatch{{}, RecommendationSource::lastFm, RecommendationIssue::empty,
                                      RecommendationIssue::none};
    }
    // Bounded by the Last.fm client's own request limits; neither a limit of
    // the leg nor the caller's token cuts it short.
    const LastFmTrackFetchResult result = co_await lastFm->similarTracks(seed.artist.value_or(QString()), seed.title);
    const RecommendationIssue issue = issueFromLastFm(result);
    // Several rows can share one artist and title key, such as a song on an album and on a
    // compilation, so each key keeps a list.
    QHash<QString, QList<SongsTableData>> byKey;
    for (const auto& row : fresh) {
        // Uses the artist and title key even for rows with an MBID, because the tracks below are
        // looked up by artist and title. The cache saves building it again for the whole library.
        const QString key = identities.contains(row.id) ? identities[row.id]
                                                         : artistTitleIdentityKey(row.artistName, row.title);
        byKey[key].append(row);
    }
    QList<Song> songs;
    QSet<QString> taken;
    // Only the first ten suggestions are considered, whether or not they match something.
    for (const auto& recommendation : result.tracks.mid(0, 10)) {
        const auto rows = byKey.value(artistTitleIdentityKey(recommendation.artist, recommendation.title));
        if (rows.isEmpty()) {
            continue;
        }
        // Of several copies the first starred one wins, otherwise the first in the list.
        const auto starred = std::find_if(rows.begin(), rows.end(), [](const SongsTableData& r) { return r.starred.has_value(); });
        const SongsTableData& pick = starred != rows.end() ? *starred : rows.first();
        if (pick.id == seed.id || taken.contains(pick.id)) {
            continue;
        }
        taken.insert(pick.id);
        songs.append(recommendationSong(pick));
        if (songs.size() >= limit) {
            break;
        }
    }
    // The issue from Last.fm is reported only when no song came out; with songs in the batch it is
    // dropped.
    co_return RecommendationBatch{songs, RecommendationSource::lastFm,
                                  songs.isEmpty() ? issue : RecommendationIssue::none, RecommendationIssue::none};
}

} // namespace tarlo
