/*
 * Builds the per-artist cells of the catalogue sections: top tracks, their playlist form, and
 * Deezer details, albums and related artists. Two kinds of cell serve as shared inputs: seeds,
 * which a resolver pairs with library tracks, and the Deezer id, which the other sections load
 * from. A dependent cell notes which generation of its input it used and starts again once the
 * input settles on another. Each computation gets a fresh cancellation token, so a restart or a
 * disposal cancels the work before it. Changes of account, client, policy or library sync replace
 * the store or resolver, or restart the cells concerned.
 */
#include "providers/artist_catalogue_cells.h"
#include "common/state_cell_wait.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "common/cancellation_token.h"
#include "common/detached_task.h"
#include "common/operation_cancelled_exception.h"
#include "database/daos/library_artist_name_index_cache.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/library/data/artist_top_track_match_store.h"
#include "features/library/data/artist_top_track_resolver.h"
#include "features/library/data/artist_top_track_sources.h"
#include "features/library/domain/library_sync_state.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/domain/reachability_timer_source.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/library_sync_cells.h"
#include "utils/metadata_normalization.h"
#include "utils/title_match_key.h"

#include <QElapsedTimer>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace tarlo {

// Keeps the client and the store alive for the resolver, which receives only a raw pointer and a
// reference to them. Running coroutines share the bundle, so one that has been replaced lasts
// until they finish. Members are destroyed in reverse order: the resolver stands last and
// therefore goes first.
struct ArtistCatalogueCells::ResolverBundle {
    std::shared_ptr<SubsonicApiClient> client;
    std::shared_ptr<ArtistTopTrackMatchStore> store;
    LibraryDao* dao;
    std::unique_ptr<ArtistTopTrackResolver> resolver;
};

// Both fields take part, because the name steers the lookups as much as the id does.
size_t qHash(const ArtistDetailScreenKey& key, size_t seed)
{
    return qHashMulti(seed, key.artistId, key.name);
}

// Lists library matches first and the rest after them, each group in the order Deezer gave. With
// related artists A, B and C, of which only B is in the library, the result is B, A, C. The map
// must be keyed by the normalizeMetadata() form of the names.
QList<SimilarArtistEntry> mergeFansAlsoLike(const ArtistDetailScreenKey& key, const QList<DeezerArtist>& related,
                                            const QHash<QString, ArtistsTableData>& resolved)
{
    // Starting with the page's own name keeps the artist out of its own list. The id check further
    // down catches the same artist under a different spelling.
    QSet<QString> seen{titleMatchKey(key.name)};
    QList<SimilarArtistEntry> matched;
    QList<SimilarArtistEntry> unmatched;
    for (const DeezerArtist& artist : related) {
        const QString matchKey = titleMatchKey(artist.name);
        // A name that leaves no key cannot be compared and is skipped. Of several names with the
        // same key, the first one wins.
        if (matchKey.isEmpty() || seen.contains(matchKey)) {
            continue;
        }
        // Marked before the library lookup, so a name dropped as the page's own artist also blocks
        // its later repeats.
        seen.insert(matchKey);
        const auto found = resolved.constFind(normalizeMetadata(artist.name));
        if (found != resolved.cend()) {
            if (found->id == key.artistId) {
                continue;
            }
            // A library match takes its name and cover from the library row, and its Deezer id
            // stays unset.
            SimilarArtistEntry entry;
            entry.name = found->name;
            entry.artistId = found->id;
            entry.coverArtId = found->coverArt;
            matched.append(entry);
            continue;
        }
        SimilarArtistEntry entry;
        entry.name = artist.name;
        // Ids below 1 count as missing, and the field then stays empty.
        if (artist.id >= 1) {
            entry.deezerArtistId = artist.id;
        }
        entry.imageUrl = artist.pictureXl ? artist.pictureXl : artist.pictureBig;
        unmatched.append(entry);
    }
    return matched + unmatched;
}

namespace {

// Failures reach the page as they are: its sections hide, nothing retries.
std::optional<std::chrono::milliseconds> noRetry(int, const std::exception_ptr&)
{
    return std::nullopt;
}

// A token per computation: the next one, or the cell's end, cancels the last.
class TokenSlot {
public:
    // Cancels the token handed out last before making the next. Of two overlapping computations,
    // only the later one keeps a live token.
    CancellationToken renew()
    {
        token_.cancel(QStringLiteral("superseded"));
        token_ = CancellationToken();
        return token_;
    }
    void cancel() { token_.cancel(QStringLiteral("disposed")); }

private:
    CancellationToken token_;
};

// Until the cell has a settled state: its value, or its failure rethrown.
template <typename T>
QCoro::Task<T> settledValue(std::shared_ptr<AsyncCell<T>> cell)
{
    // The state is checked again after each change, since a change can also mean that the cell has
    // begun loading once more. The shared pointer is a by-value parameter, so the coroutine's
    // frame keeps the cell alive across each wait.
    while (cell->state().loading && !cell->isDisposed()) {
        co_await nextChangeOf(cell.get());
    }
    // A value wins over an error stored beside it. It is copied out, so a later restart of the
    // cell does not affect the caller.
    if (cell->state().value) {
        co_return T(*cell->state().value);
    }
    if (cell->state().error) {
        std::rethrow_exception(cell->state().error);
    }
    // Reached when the cell was disposed, or settled, with neither value nor error. The waiting
    // caller sees this as a cancellation.
    throw OperationCancelledException(QStringLiteral("The cell went away."));
}

// Success and failure give the recorder the same seven keys. No set means the fetch threw:
// "failed" is 1 and the rest are 0. Ten uncached seeds that start with one from Deezer give failed
// 0, seeds 10, cacheHit 0 and deezer 1.
QMap<QString, qint64> seedCounts(const std::optional<ArtistTopTrackSeedSet>& set)
{
    QMap<QString, qint64> counts{{QStringLiteral("failed"), set ? 0 : 1}, {QStringLiteral("seeds"), 0},
                                 {QStringLiteral("cacheHit"), 0},      {QStringLiteral("deezer"), 0},
                                 {QStringLiteral("top"), 0},           {QStringLiteral("searchFill"), 0},
                                 {QStringLiteral("lastFm"), 0}};
    if (set) {
        counts[QStringLiteral("seeds")] = set->seeds.size();
        counts[QStringLiteral("cacheHit")] = set->cacheHit ? 1 : 0;
        // A flag, not a count. It looks at the first seed alone, so a list that begins with
        // another source gives 0 even if Deezer seeds follow.
        counts[QStringLiteral("deezer")] =
            !set->seeds.isEmpty() && set->seeds.first().source == ArtistTopTrackSource::deezer ? 1 : 0;
        counts[QStringLiteral("top")] = set->fromTop;
        counts[QStringLiteral("searchFill")] = set->fromSearch;
        counts[QStringLiteral("lastFm")] = set->fromLastFm;
    }
    return counts;
}

QCoro::Task<QList<ArtistTopTrackSeed>> fetchSeeds(AppGraph* graph, ArtistDetailScreenKey key, CancellationToken cancel)
{
    IntegrationCells& integrations = graph->integrations();
    // Taken as a copy, so both flags describe the same moment even if the policy changes during
    // the fetch.
    const IntegrationPolicy policy = integrations.policy().value();
    const bool deezerAllowed = policy.allowsFeature(IntegrationFeature::deezerTopSongs);
    const bool lastFmAllowed = policy.allowsFeature(IntegrationFeature::lastFmTopSongs);
    // With both services switched off, or a blank name, the result is an empty list and not an
    // error, and nothing goes to the recorder.
    if ((!deezerAllowed && !lastFmAllowed) || key.name.trimmed().isEmpty()) {
        co_return QList<ArtistTopTrackSeed>();
    }
    // A local of the coroutine, so it stays in the frame until the awaited fetch has ended.
    ArtistTopTrackSources sources(integrations.jsonCache(), &integrations.deezerApiClient(),
                                  &integrations.deezerArtistResolver(), integrations.lastFmApiClient());
    LibraryDao& dao = graph->database().libraryDao();
    IntegrationCallRecorder& recorder = integrations.callRecorder();
    QPointer<AppGraph> guard(graph);
    // Lets the fetch ask again while it is under way, as the switch can go off or the graph can go
    // away during a wait. The guard is tested first because it turns null when the graph is
    // deleted.
    std::function<bool()> stillAllowed = [guard, cancel] {
        return guard && !cancel.isCancelled()
            && guard->integrations().policy().value().allowsFeature(IntegrationFeature::lastFmTopSongs);
    };
    ArtistTopTrackSources::AlbumTitles titles = artistAlbumTitlesLoader(dao, key.artistId);
    QElapsedTimer stopwatch;
    stopwatch.start();
    std::optional<ArtistTopTrackSeedSet> set;
    try {
        QCoro::Task<ArtistTopTrackSeedSet> fetching = sources.fetchSeeds(
            key.artistId, key.name, cancel, deezerAllowed, lastFmAllowed, std::move(stillAllowed), std::move(titles));
        set = co_await std::move(fetching);
    } catch (...) {
        // A failed fetch is recorded with its duration too. The exception is then passed on, so
        // that the seeds cell shows the failure.
        recorder.record(QStringLiteral("topSongs.sourceFetch"), seedCounts(std::nullopt),
                        std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000));
        throw;
    }
    recorder.record(QStringLiteral("topSongs.sourceFetch"), seedCounts(set),
                    std::chrono::microseconds(stopwatch.nsecsElapsed() / 1000));
    co_return QList<ArtistTopTrackSeed>(set->seeds);
}

using ResolverBundle = ArtistCatalogueCells::ResolverBundle;

// Publishes each set of rows into the cell as the resolver delivers it. It runs detached with no
// one awaiting it, so a failure has to be stored in the cell instead of leaving the coroutine.
QCoro::Task<void> resolveInto(std::shared_ptr<ResolverBundle> bundle, QString artistId, CancellationToken cancel,
                              QList<ArtistTopTrackSeed> seeds, QPointer<ArtistCatalogueCells::TopTracksCell> cell)
{
    ArtistTopTrackResolver::Emit onRows = [cell, cancel](const QList<ResolvedArtistTopTrack>& rows) {
        // All three checks are needed: the cell may be deleted, be disposed but not yet deleted,
        // or belong to a newer run by now. False reports that the rows were not taken.
        if (!cell || cell->isDisposed() || cancel.isCancelled()) {
            return false;
        }
        cell->publish(rows);
        return true;
    };
    try {
        QCoro::Task<void> running = bundle->resolver->resolve(artistId, cancel, std::move(seeds), std::move(onRows));
        co_await std::move(running);
    } catch (...) {
        // A cancelled run keeps quiet. A newer run may already be filling the same cell, and a
        // late failure would replace its rows.
        if (cell && !cancel.isCancelled()) {
            cell->fail(std::current_exception());
        }
    }
}

// The playlist's counterpart to resolveInto(): it waits for the seeds itself and returns one final
// list instead of publishing steps.
QCoro::Task<QList<ResolvedArtistTopTrack>> resolveAll(std::shared_ptr<ResolverBundle> bundle,
                                                      std::shared_ptr<ArtistCatalogueCells::SeedsCell> seedsCell,
                                                      QString artistId, CancellationToken cancel)
{
    // A failure of the seeds is rethrown here and becomes the failure of the playlist cell.
    const QList<ArtistTopTrackSeed> seeds = co_await settledValue(seedsCell);
    // Shared between this frame and the callback. Each delivery replaces the one before, so the
    // last one is the result; with no delivery the list is empty.
    auto last = std::make_shared<QList<ResolvedArtistTopTrack>>();
    ArtistTopTrackResolver::Emit onRows = [last, cancel](const QList<ResolvedArtistTopTrack>& rows) {
        *last = rows;
        return !cancel.isCancelled();
    };
    QCoro::Task<void> running = bundle->resolver->resolve(artistId, cancel, seeds, std::move(onRows));
    co_await std::move(running);
    co_return QList<ResolvedArtistTopTrack>(*last);
}

QCoro::Task<std::optional<qint64>> resolveDeezerId(AppGraph* graph, ArtistDetailScreenKey key, CancellationToken cancel)
{
    // A blank name ends without a lookup. The sections that depend on the id then come out empty
    // and not failed.
    if (key.name.trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    LibraryDao& dao = graph->database().libraryDao();
    DeezerArtistResolver::AlbumTitleLoader titles = artistAlbumTitlesLoader(dao, key.artistId);
    QCoro::Task<std::optional<qint64>> resolving =
        graph->integrations().deezerArtistResolver().resolveArtistId(key.artistId, cancel, key.name, titles);
    co_return co_await std::move(resolving);
}

QCoro::Task<std::optional<DeezerArtist>> loadDeezerDetails(AppGraph* graph,
                                                           std::shared_ptr<ArtistCatalogueCells::DeezerIdCell> idCell,
                                                           CancellationToken cancel)
{
    // The switch is checked before the wait for the id, so a disabled feature settles at once,
    // however long the id takes.
    if (!graph->integrations().policy().value().allowsFeature(IntegrationFeature::deezerArtistImages)) {
        co_return std::nullopt;
    }
    const std::optional<qint64> id = co_await settledValue(idCell);
    if (!id) {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<DeezerArtist>> loading = graph->integrations().deezerCatalog().artistDetails(*id, cancel);
    co_return co_await std::move(loading);
}

// An empty list stands for three cases alike: the feature is off, the artist has no Deezer id, or
// Deezer lists no albums.
QCoro::Task<QList<DeezerAlbum>> loadDeezerAlbums(AppGraph* graph,
                                                 std::shared_ptr<ArtistCatalogueCells::DeezerIdCell> idCell,
                                                 CancellationToken cancel)
{
    if (!graph->integrations().policy().value().allowsFeature(IntegrationFeature::deezerMissingAlbums)) {
        co_return QList<DeezerAlbum>();
    }
    const std::optional<qint64> id = co_await settledValue(idCell);
    if (!id) {
        co_return QList<DeezerAlbum>();
    }
    QCoro::Task<QList<DeezerAlbum>> loading = graph->integrations().deezerCatalog().artistAlbums(*id, cancel);
    co_return co_await std::move(loading);
}

// Fetches the related artists by Deezer id and then matches their names against the library, so
// that known artists link to their library pages' ids.
QCoro::Task<QList<SimilarArtistEntry>> loadFansAlsoLike(AppGraph* graph, ArtistDetailScreenKey key,
                                                        std::shared_ptr<ArtistCatalogueCells::DeezerIdCell> idCell,
                                                        CancellationToken cancel)
{
    if (!graph->integrations().policy().value().allowsFeature(IntegrationFeature::deezerSimilarArtists)) {
        co_return QList<SimilarArtistEntry>();
    }
    const std::optional<qint64> id = co_await settledValue(idCell);
    if (!id) {
        co_return QList<SimilarArtistEntry>();
    }
    QCoro::Task<QList<DeezerArtist>> fetching = graph->integrations().deezerCatalog().relatedArtists(*id, cancel);
    const QList<DeezerArtist> related = co_await std::move(fetching);
    // Ends before the name index is asked for, which spares that work when there is nothing to
    // match.
    if (related.isEmpty()) {
        co_return QList<SimilarArtistEntry>();
    }
    LibraryDao& dao = graph->database().libraryDao();
    QCoro::Task<ArtistNameIndexPtr> indexing = dao.artistNameIndex().current();
    const ArtistNameIndexPtr index = co_await std::move(indexing);
    QStringList names;
    for (const DeezerArtist& artist : related) {
        names.append(artist.name);
    }
    // Without an index the map is empty, so each related artist counts as not in the library and
    // the section still shows.
    co_return mergeFansAlsoLike(key, related, index ? index->resolveAll(names) : QHash<QString, ArtistsTableData>());
}

// Restarts `dependent` whenever `source` settles on a computation it has not
// used yet.
template <typename Dependent, typename Source>
void followSettled(Dependent* dependent, std::shared_ptr<Source> source, std::shared_ptr<quint64> used,
                   std::function<void()> restart)
{
    // The signal also comes for changes that bring no new result, hence the two checks. A
    // dependent that used generation 3 ignores later signals for 3 and restarts once 4 has
    // settled. The lambda's shared pointer keeps the source alive as long as the connection, which
    // ends with the dependent.
    QObject::connect(source.get(), &StateCell::changed, dependent, [source, used, restart] {
        if (!source->state().loading && source->generation() != *used) {
            restart();
        }
    });
}

} // namespace

ArtistCatalogueCells::ArtistCatalogueCells(AppGraph& graph, Inputs inputs, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , inputs_(std::move(inputs))
    , topTracks_([this](const ArtistDetailScreenKey& key) { return makeTopTracks(key); },
                 [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , playlists_([this](const ArtistDetailScreenKey& key) { return makePlaylist(key); },
                 [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , deezerIds_([this](const ArtistDetailScreenKey& key) { return makeDeezerId(key); },
                 [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , details_([this](const ArtistDetailScreenKey& key) { return makeDetails(key); },
               [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , fans_([this](const ArtistDetailScreenKey& key) { return makeFans(key); },
            [&graph](StateCell& cell) { graph.adoptMember(cell); })
    , albums_([this](const ArtistDetailScreenKey& key) { return makeAlbums(key); },
              [&graph](StateCell& cell) { graph.adoptMember(cell); })
{
    // letGoOfSeeds() uses the timer source without a check, so a missing one is filled in here.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    // Saved matches belong to one account, so a change of scope replaces the store and the
    // resolver built on it.
    connect(&graph_.integrations().accountScope(), &StateCell::changed, this, [this] { rebuildStore(); });
    connect(&graph_.subsonicApiCell(), &StateCell::changed, this, [this] {
        // The cell can signal without having a new client, so the pointers are compared. A
        // resolver that does not exist yet needs nothing: it takes the current client when first
        // used.
        if (resolver_ && resolver_->client != graph_.subsonicApi()) {
            rebuildResolver();
        }
    });
    LibrarySyncController& sync = graph_.librarySync().controller();
    // Noted before connecting, so a status reached earlier does not look like a change and start a
    // rematch.
    lastSyncStatus_ = int(sync.state().status);
    connect(&graph_.librarySync().controllerCell(), &StateCell::changed, this,
            [this, &sync] { onLibrarySyncState(sync.state()); });
}

ArtistCatalogueCells::~ArtistCatalogueCells()
{
    dispose();
}

void ArtistCatalogueCells::dispose()
{
    if (disposed_) {
        return;
    }
    // Set before the cells go: their dispose handlers call letGoOfSeeds(), which would otherwise
    // start keep-alive timers in the middle of the teardown. It also makes a second call, such as
    // the destructor's, do nothing.
    disposed_ = true;
    // Dependent cells go first and their inputs, the Deezer ids and the seeds, last, so no input
    // goes away under a cell that still follows it.
    topTracks_.disposeAll();
    playlists_.disposeAll();
    details_.disposeAll();
    fans_.disposeAll();
    albums_.disposeAll();
    deezerIds_.disposeAll();
    // The counts of dependents no longer matter here. Each slot's timer is dropped before its
    // cell, so no release remains pending for it.
    for (SeedsSlot& slot : seeds_) {
        slot.release.reset();
        slot.cell->dispose();
    }
    seeds_.clear();
}

// One allowed service is enough, which matches the condition under which fetchSeeds() does any
// work.
bool ArtistCatalogueCells::topSongsAllowed() const
{
    const IntegrationPolicy policy = graph_.integrations().policy().value();
    return policy.allowsFeature(IntegrationFeature::deezerTopSongs)
        || policy.allowsFeature(IntegrationFeature::lastFmTopSongs);
}

// Made on first use for the account in force at that moment. rebuildStore() only drops it, so the
// next call here reads the scope again. Without an account the fixed name "signed-out" is the
// scope.
ArtistTopTrackMatchStore& ArtistCatalogueCells::matchStore()
{
    if (!store_) {
        const std::optional<QString> scope = graph_.integrations().accountScope().value();
        store_ = std::make_shared<ArtistTopTrackMatchStore>(scope.value_or(QStringLiteral("signed-out")),
                                                             graph_.integrations().jsonCache());
        // Captured as a plain pointer, so the cache must outlive the store, a retired one
        // included.
        IntegrationJsonCache* cache = &graph_.integrations().jsonCache();
        store_->setNamespaceClearer([cache](const QString& nameSpace) { cache->clear(nameSpace); });
    }
    return *store_;
}

// Starts only the two shared inputs. The sections built on them follow through followSettled()
// once the new ids and seeds have settled.
void ArtistCatalogueCells::refreshIntegrationResults()
{
    for (const QPointer<DeezerIdCell>& cell : liveIds_) {
        if (cell) {
            cell->start();
        }
    }
    for (SeedsSlot& slot : seeds_) {
        slot.cell->start();
    }
}

// Clears the store of the current account. Lists already open are not restarted from here.
QCoro::Task<void> ArtistCatalogueCells::clearMatches()
{
    co_await matchStore().clear();
}

void ArtistCatalogueCells::rebuildStore()
{
    // Without a store there is no resolver either, since resolver() creates the store first.
    // Nothing has to be replaced then.
    if (!store_) {
        return;
    }
    // Saves still pending from the old account are dropped.
    store_->invalidate();
    // Kept alive after its replacement, because a clear() still being awaited works on this
    // object.
    retired_.push_back(store_);
    store_.reset();
    // Comes after the reset: the lists restarted in here call resolver(), which must find no store
    // and make the new account's one.
    rebuildResolver();
}

ArtistTopTrackResolver& ArtistCatalogueCells::resolver()
{
    if (!resolver_) {
        auto bundle = std::make_shared<ResolverBundle>();
        bundle->client = graph_.subsonicApi();
        // Called for its effect: it fills store_, which the next line copies.
        matchStore();
        bundle->store = store_;
        bundle->dao = &graph_.database().libraryDao();
        // The raw client pointer and the store reference stay valid because the same bundle holds
        // shared pointers to both.
        bundle->resolver = std::make_unique<ArtistTopTrackResolver>(
            bundle->client.get(), *bundle->dao, &graph_.integrations().callRecorder(), *store_);
        resolver_ = bundle;
    }
    return *resolver_->resolver;
}

void ArtistCatalogueCells::rebuildResolver()
{
    // Emptied before any list restarts, as their runs call resolver() and would otherwise get the
    // old one. Runs under way keep their own reference to it.
    if (resolver_) {
        retired_.push_back(resolver_);
        resolver_.reset();
    }
    // Open lists pair their tracks again with the new resolver.
    for (const QPointer<TopTracksCell>& cell : liveResolved_) {
        if (cell) {
            cell->invalidate();
        }
    }
    for (const QPointer<PlaylistCell>& cell : livePlaylists_) {
        if (cell) {
            cell->start();
        }
    }
}

// Counts the caller as a user of the artist's seeds and makes the cell for the first one. Each
// call needs one matching letGoOfSeeds(); the top-track and playlist cells make it when they are
// disposed.
void ArtistCatalogueCells::holdSeeds(const ArtistDetailScreenKey& key)
{
    SeedsSlot& slot = seeds_[key];
    if (!slot.cell) {
        // The deleter disposes first, so whichever owner lets go last, the slot or a running
        // coroutine, the fetch is cancelled before the cell is deleted.
        slot.cell = std::shared_ptr<SeedsCell>(makeSeeds(key).release(), [](SeedsCell* cell) {
            cell->dispose();
            delete cell;
        });
        graph_.adoptMember(*slot.cell);
    }
    ++slot.dependents;
    // Stops a release that is waiting, so a return within the keep-alive time finds the same cell
    // with its seeds.
    slot.release.reset();
}

void ArtistCatalogueCells::letGoOfSeeds(const ArtistDetailScreenKey& key)
{
    const auto it = seeds_.find(key);
    // During dispose() the slots are torn down together, so no counting and no timer is needed.
    if (it == seeds_.end() || disposed_) {
        return;
    }
    // Others still use the seeds. When the playlist closes while the top tracks stay open, 2
    // becomes 1 and nothing more happens.
    if (--it->dependents > 0) {
        return;
    }
    // Kept a while, so coming back to the artist reuses the fetched seeds.
    std::weak_ptr<void> alive = alive_;
    it->release = inputs_.timers->start(kSeedsKeepAlive, false, [this, alive, key] {
        if (alive.expired()) {
            return;
        }
        // Looked up again by key, because the iterator from outside may be stale after other
        // artists came or went. The count is checked again too, so seeds back in use are kept.
        const auto found = seeds_.find(key);
        if (found != seeds_.end() && found->dependents == 0) {
            // The cell is taken out of the slot and let go only after the erase, so its dispose
            // handlers run when the map no longer lists it.
            std::shared_ptr<SeedsCell> cell = found->cell;
            std::shared_ptr<ScheduledTimer> timer = found->release;
            seeds_.erase(found);
            cell.reset();
            // The timer goes after its callback has returned.
            QMetaObject::invokeMethod(this, [timer] {}, Qt::QueuedConnection);
        }
    });
}

// Only looks the cell up: null when no slot exists, and the caller is not counted as a user. A
// caller that needs the cell to stay has to keep the pointer.
std::shared_ptr<ArtistCatalogueCells::SeedsCell> ArtistCatalogueCells::seeds(const ArtistDetailScreenKey& key)
{
    const auto it = seeds_.constFind(key);
    return it == seeds_.cend() ? nullptr : it->cell;
}

// The compute function and the dispose handler share one token slot, so disposing the cell cancels
// the fetch that is running.
std::unique_ptr<ArtistCatalogueCells::SeedsCell> ArtistCatalogueCells::makeSeeds(const ArtistDetailScreenKey& key)
{
    AppGraph* graph = &graph_;
    auto tokens = std::make_shared<TokenSlot>();
    auto cell = std::make_unique<SeedsCell>(
        QStringLiteral("artistTopTrackSeedsProvider"),
        [graph, key, tokens] { return fetchSeeds(graph, key, tokens->renew()); }, nullptr, noRetry);
    SeedsCell* raw = cell.get();
    raw->onDispose([tokens] { tokens->cancel(); });
    auto allowed = [graph] {
        const IntegrationPolicy policy = graph->integrations().policy().value();
        return std::make_pair(policy.allowsFeature(IntegrationFeature::deezerTopSongs),
                              policy.allowsFeature(IntegrationFeature::lastFmTopSongs));
    };
    // Remembers both switches separately. Going from (true, true) to (true, false) fetches again,
    // although top songs as a whole stay allowed; a policy change that touches neither switch does
    // not.
    auto last = std::make_shared<std::pair<bool, bool>>(allowed());
    connect(&graph_.integrations().policy(), &StateCell::changed, raw, [raw, allowed, last] {
        const auto now = allowed();
        if (now != *last) {
            *last = now;
            raw->start();
        }
    });
    raw->start();
    return cell;
}

std::unique_ptr<ArtistCatalogueCells::TopTracksCell>
ArtistCatalogueCells::makeTopTracks(const ArtistDetailScreenKey& key)
{
    // Has to come first: it creates the slot and the cell that the next line reads.
    holdSeeds(key);
    std::shared_ptr<SeedsCell> seedsCell = seeds_[key].cell;
    auto cell = std::make_unique<TopTracksCell>(QStringLiteral("artistTopTracksProvider"));
    TopTracksCell* raw = cell.get();
    auto tokens = std::make_shared<TokenSlot>();
    auto used = std::make_shared<quint64>(0);
    QPointer<TopTracksCell> guard(raw);
    // One run cancels the run before it, checks the seeds and starts the resolver on them. It is
    // called at creation, on newly settled seeds and through the cell's restart handler.
    std::function<void()> run = [this, guard, seedsCell, tokens, used, key] {
        if (!guard || guard->isDisposed()) {
            return;
        }
        // Renewed before the loading check, so rows from the old seeds stop at once. The early
        // return leaves the used generation as it was, so followSettled() calls again when the
        // seeds have settled.
        const CancellationToken token = tokens->renew();
        const AsyncValue<QList<ArtistTopTrackSeed>>& seeds = seedsCell->state();
        if (seeds.loading) {
            return;
        }
        *used = seedsCell->generation();
        // Settled without a value means the fetch failed, and its error becomes this cell's own.
        if (!seeds.value) {
            guard->fail(seeds.error);
            return;
        }
        // Makes sure resolver_ is set before it is copied into the coroutine. The section resolves
        // only the first kSectionLimit seeds, while the playlist takes the complete list.
        resolver();
        launchDetached(resolveInto(resolver_, key.artistId, token,
                                   seeds.value->mid(0, kSectionLimit), guard),
                       QStringLiteral("Artist top tracks"));
    };
    followSettled(raw, seedsCell, used, run);
    // Forgets the used generation first, so if the seeds are still loading at this moment, their
    // settling triggers another run.
    raw->setRestart([run, used] {
        *used = 0;
        run();
    });
    liveResolved_.append(raw);
    // Undoes what this method set up: the running work, the entry in the live list and the hold on
    // the seeds.
    raw->onDispose([this, tokens, key, raw] {
        tokens->cancel();
        liveResolved_.removeAll(raw);
        letGoOfSeeds(key);
    });
    // Seeds kept from an earlier visit are already settled and may raise no signal, so the first
    // run is made by hand.
    run();
    return cell;
}

std::unique_ptr<ArtistCatalogueCells::PlaylistCell> ArtistCatalogueCells::makePlaylist(const ArtistDetailScreenKey& key)
{
    holdSeeds(key);
    std::shared_ptr<SeedsCell> seedsCell = seeds_[key].cell;
    auto tokens = std::make_shared<TokenSlot>();
    auto used = std::make_shared<quint64>(0);
    // The generation is noted when a computation starts, while the seeds may still be loading.
    // resolveAll() waits for them itself, so their settling on that same generation must not start
    // it again.
    auto cell = std::make_unique<PlaylistCell>(
        QStringLiteral("artistTopTracksPlaylistProvider"),
        [this, seedsCell, tokens, used, key] {
            *used = seedsCell->generation();
            // Called for its effect, as in makeTopTracks(): the next line copies the shared
            // bundle, not the resolver.
            resolver();
            return resolveAll(resolver_, seedsCell, key.artistId,
                              tokens->renew());
        },
        nullptr, noRetry);
    PlaylistCell* raw = cell.get();
    followSettled(raw, seedsCell, used, [raw] { raw->start(); });
    raw->onDispose([this, tokens, key] {
        tokens->cancel();
        letGoOfSeeds(key);
    });
    livePlaylists_.append(raw);
    raw->onDispose([this, raw] { livePlaylists_.removeAll(raw); });
    // Started after the handlers are in place, so a change of the seeds during the first
    // computation is not missed.
    raw->start();
    return cell;
}

// This cell does not look at the feature switches. Each section that uses the id checks its own
// switch before it waits here.
std::unique_ptr<ArtistCatalogueCells::DeezerIdCell> ArtistCatalogueCells::makeDeezerId(const ArtistDetailScreenKey& key)
{
    AppGraph* graph = &graph_;
    auto tokens = std::make_shared<TokenSlot>();
    auto cell = std::make_unique<DeezerIdCell>(
        QStringLiteral("artistDeezerIdProvider"), [graph, key, tokens] { return resolveDeezerId(graph, key, tokens->renew()); },
        nullptr, noRetry);
    cell->onDispose([tokens] { tokens->cancel(); });
    // Listed so that refreshIntegrationResults() can start it again; the entry goes away when the
    // cell is disposed.
    liveIds_.append(cell.get());
    DeezerIdCell* raw = cell.get();
    raw->onDispose([this, raw] { liveIds_.removeAll(raw); });
    raw->start();
    return cell;
}

namespace {

// A cell of one catalogue feature over the artist's Deezer id: it follows
// the id and the feature's switch.
template <typename Cell, typename Load>
std::unique_ptr<Cell> featureCell(AppGraph& graph, QString name, IntegrationFeature feature,
                                  std::shared_ptr<ArtistCatalogueCells::DeezerIdCell> idCell, Load load)
{
    // Shared by the compute function and the handlers below, which outlive this call. The id cell
    // is held by shared pointer as well, so it lasts as long as a section follows it.
    auto tokens = std::make_shared<TokenSlot>();
    auto used = std::make_shared<quint64>(0);
    AppGraph* g = &graph;
    auto cell = std::make_unique<Cell>(
        std::move(name),
        [g, idCell, tokens, used, load] {
            *used = idCell->generation();
            return load(g, idCell, tokens->renew());
        },
        nullptr, noRetry);
    Cell* raw = cell.get();
    raw->onDispose([tokens] { tokens->cancel(); });
    followSettled(raw, idCell, used, [raw] { raw->start(); });
    // The policy covers more features than this one, so only a flip of this switch starts the cell
    // again. Switched on, it loads; switched off, the load function returns its empty result at
    // once.
    auto last = std::make_shared<bool>(graph.integrations().policy().value().allowsFeature(feature));
    QObject::connect(&graph.integrations().policy(), &StateCell::changed, raw, [g, raw, feature, last] {
        const bool now = g->integrations().policy().value().allowsFeature(feature);
        if (now != *last) {
            *last = now;
            raw->start();
        }
    });
    raw->start();
    return cell;
}

} // namespace

std::unique_ptr<ArtistCatalogueCells::DeezerDetailsCell>
ArtistCatalogueCells::makeDetails(const ArtistDetailScreenKey& key)
{
    return featureCell<DeezerDetailsCell>(graph_, QStringLiteral("artistDeezerDetailsProvider"),
                                          IntegrationFeature::deezerArtistImages, deezerId(key), loadDeezerDetails);
}

std::unique_ptr<ArtistCatalogueCells::DeezerAlbumsCell>
ArtistCatalogueCells::makeAlbums(const ArtistDetailScreenKey& key)
{
    return featureCell<DeezerAlbumsCell>(graph_, QStringLiteral("artistDeezerAlbumsProvider"),
                                         IntegrationFeature::deezerMissingAlbums, deezerId(key), loadDeezerAlbums);
}

std::unique_ptr<ArtistCatalogueCells::FansCell> ArtistCatalogueCells::makeFans(const ArtistDetailScreenKey& key)
{
    // Merging needs the page's name and artist id, which featureCell() does not pass on, so the
    // key is bound here.
    auto load = [key](AppGraph* graph, std::shared_ptr<DeezerIdCell> idCell, CancellationToken cancel) {
        return loadFansAlsoLike(graph, key, std::move(idCell), std::move(cancel));
    };
    return featureCell<FansCell>(graph_, QStringLiteral("artistFansAlsoLikeProvider"),
                                 IntegrationFeature::deezerSimilarArtists, deezerId(key), load);
}

// Starts a rematch when the status turns to succeeded or partial. Repeated signals with the same
// status are ignored, so two reports of succeeded in a row start one rematch and not two.
void ArtistCatalogueCells::onLibrarySyncState(const LibrarySyncState& state)
{
    const int status = int(state.status);
    const bool changed = !lastSyncStatus_ || *lastSyncStatus_ != status;
    // Stored before the early return, so the next call compares with the latest status in each
    // case.
    lastSyncStatus_ = status;
    if (!changed || disposed_) {
        return;
    }
    if (state.status == LibrarySyncStatus::succeeded || state.status == LibrarySyncStatus::partial) {
        launchDetached(rematchAfterSync(), QStringLiteral("Top-track rematch"));
    }
}

QCoro::Task<void> ArtistCatalogueCells::rematchAfterSync()
{
    // Taken before the first wait, since this object may be destroyed while the store is being
    // cleared.
    std::weak_ptr<void> alive = alive_;
    resolver().clearPendingSearches();
    // The store is empty before any list resolves again, so no fresh list
    // reads a pairing from before the sync.
    QCoro::Task<void> clearing = matchStore().clear();
    co_await std::move(clearing);
    // The token is tested first: disposed_ is a member and must not be read once the object is
    // gone.
    if (alive.expired() || disposed_) {
        co_return;
    }
    // Also finds the artist ids and top-track seeds again.
    graph_.integrations().refreshIntegrationLibraryResults();
    for (const QPointer<TopTracksCell>& cell : liveResolved_) {
        if (cell) {
            cell->invalidate();
        }
    }
    for (const QPointer<PlaylistCell>& cell : livePlaylists_) {
        if (cell) {
            cell->start();
        }
    }
    // Sent after the restarts have been requested. Lists may still be resolving at this point, so
    // a listener should follow the cells for the new rows.
    emit rematched();
}

} // namespace tarlo
