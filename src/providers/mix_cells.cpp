/*
 * Builds the three mixes and wires them to the rest of the graph, and answers whether a song can
 * seed a server mix. The constructor hands each notifier a set of callbacks that read the graph on
 * demand, then connects playback, queue replacement, reachability and client changes to the
 * coordinator and the notifiers. Where both hear of a change, the coordinator hears of it first.
 * Queue commands from the mixes go back through the nested port to the queue controller. Seed
 * answers live in one hash that views read, look-ups fill, and song or client changes empty; a
 * number on each entry ties it to its look-up.
 */
#include "providers/mix_cells.h"

#include "api/subsonic_api_client.h"
#include "common/detached_task.h"
#include "features/integrations/data/recommendation_service.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/server/domain/server_reachability_controller.h"
#include "features/player/data/playback_clock.h"
#include "utils/catalog_source.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "providers/download_cells.h"
#include "providers/library_cells.h"
#include "providers/rolling_cache_cells.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/task_timeout.h"
#include "common/error_description.h"
#include "providers/provider_retry.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/deezer_artist_resolver.h"
#include "features/mixes/domain/same_vibes_matching.h"

#include <QRandomGenerator>
#include <QTimer>

namespace tarlo {

namespace {

// Holds the client for as long as its lookup runs.
QCoro::Task<Song> fetchSong(std::shared_ptr<SubsonicApiClient> client, QString songId, CancellationToken token)
{
    // Thrown inside the coroutine, so the exception reaches the caller when it awaits the task,
    // not when it calls the function.
    if (!client) {
        throw SubsonicConnectionException(QStringLiteral("No server is signed in."));
    }
    // Named first: a braced temporary inside co_await is destroyed twice by g++ 12.
    SubsonicCallOptions options{token};
    const Song song = co_await client->getSong(songId, std::move(options));
    co_return song;
}

// None means no client. Having one optional key lets the coordinator compare signed-out and
// signed-in states in the same way.
std::optional<QString> clientIdentityOf(AppGraph& graph)
{
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    return client ? std::optional<QString>(client->identityKey()) : std::nullopt;
}

// The song keys of library rows; ids without a row give nothing.
QCoro::Task<QSet<QString>> queueSongKeysOf(LibraryDao* library, QStringList ids)
{
    QSet<QString> keys;
    // With no ids the database is not asked at all.
    if (ids.isEmpty()) {
        co_return keys;
    }
    QCoro::Task<QList<SongsTableData>> songsRead = library->getSongsByIds(std::move(ids));
    const QList<SongsTableData> rows = co_await std::move(songsRead);
    for (const SongsTableData& row : rows) {
        // A null artist name is read as an empty one, and rows for which no key can be made are
        // skipped. Two rows with the same key count once, so the set can be smaller than the id
        // list.
        if (const std::optional<QString> key = sameVibesSongKey(row.artistName.value_or(QString()), row.title)) {
            keys.insert(*key);
        }
    }
    co_return keys;
}

// Like the song keys above, an empty list is answered without a query. A count can itself be none,
// which is not the same as zero songs.
QCoro::Task<QHash<QString, std::optional<qint64>>> albumSongCountsOf(LibraryDao* library, QStringList albumIds)
{
    if (albumIds.isEmpty()) {
        co_return QHash<QString, std::optional<qint64>>();
    }
    QCoro::Task<QHash<QString, std::optional<qint64>>> countsRead = library->getAlbumSongCounts(std::move(albumIds));
    co_return co_await std::move(countsRead);
}

// A set cell's value now, else its value within 150 ms, else nothing; nothing
// too when the cell goes first.
QCoro::Task<QSet<QString>> readIdSet(QPointer<StreamCell<QSet<QString>>> cell)
{
    // Only a time-out is swallowed here; another exception passes to the caller. A slow cell and
    // an empty one both end as an empty set, so the caller cannot tell them apart.
    std::optional<QSet<QString>> value;
    try {
        QCoro::Task<std::optional<QSet<QString>>> loaded = withTimeout(loadedValueOf(cell), std::chrono::milliseconds(150));
        value = co_await std::move(loaded);
    } catch (const TimeoutException&) {
    }
    co_return value.value_or(QSet<QString>());
}

} // namespace

// The queue controller and the engine as the mixes use them.
class MixCells::QueuePort : public MixQueuePort {
public:
    // Keeps a reference only, so the queue cells must outlive this port.
    explicit QueuePort(QueueCells& queue)
        : queue_(queue)
    {
    }

    QCoro::Task<QStringList> appendRecommendations(QList<Song> songs, std::function<bool()> isStillCurrent) override
    {
        // isStillCurrent goes along to the controller, and just the ids of the songs that were
        // added come back, which may be fewer than were offered.
        const RecommendationQueueResult result =
            co_await queue_.controller().appendRecommendations(std::move(songs), std::move(isStillCurrent));
        co_return result.addedSongIds;
    }

    QCoro::Task<void> restoreQueue(MixQueueRestore restore) override
    {
        // Match-flow expansion and the mix session reset notice are switched off for queues the
        // mixes set themselves, here and in playRemoteSongs. The index, the autoplay flag and the
        // original order are copied out before songIds is moved from the same struct.
        QueuePlayOptions options;
        options.startIndex = restore.startIndex;
        options.autoPlay = restore.autoPlay;
        options.expandMatchFlows = false;
        options.notifyMixSessionReset = false;
        options.originalOrder = restore.originalOrder;
        co_await queue_.controller().playSongIds(std::move(restore.songIds), std::move(options));
    }

    QCoro::Task<void> playRemoteSongs(QList<Song> songs, bool autoPlay) override
    {
        // The start index and original order keep their defaults, unlike in restoreQueue.
        QueuePlayOptions options;
        options.autoPlay = autoPlay;
        options.expandMatchFlows = false;
        options.notifyMixSessionReset = false;
        co_await queue_.controller().playRemoteSongs(std::move(songs), std::move(options));
    }

    QCoro::Task<void> skipToNext() override
    {
        // The local shared pointer keeps the handler alive while the coroutine is suspended, even
        // if the graph drops its own in the meantime. The same holds for retainCurrentQueueItem.
        const std::shared_ptr<TarloPlaybackHandler> handler = queue_.controller().requirePlaybackHandler();
        co_await handler->skipToNext();
    }

    QCoro::Task<void> retainCurrentQueueItem(QString songId) override
    {
        const std::shared_ptr<TarloPlaybackHandler> handler = queue_.controller().requirePlaybackHandler();
        co_await handler->retainCurrentQueueItem(std::move(songId));
    }

    void prewarmLyrics(QStringList ids, std::optional<QString> priority) override
    {
        queue_.controller().prewarmLyrics(ids, priority);
    }

    QCoro::Task<bool> hasStoredSong(QString songId) override
    {
        const bool stored = co_await queue_.queueSeedStoredLookup(std::move(songId));
        co_return stored;
    }

    QCoro::Task<void> persistProvisionalSongs(QList<Song> songs) override
    {
        co_await queue_.controller().persistProvisionalSongs(std::move(songs));
    }

    void relinkExternalCopies(QStringList songIds) override { queue_.controller().relinkExternalCopies(std::move(songIds)); }

private:
    QueueCells& queue_;
};

// The notifiers get raw pointers to the coordinator, the port and the clock. Those members are
// declared before the notifiers in the class, so they are built earlier and destroyed later; keep
// that order when adding members.
MixCells::MixCells(AppGraph& graph, SeedLookup seedLookup)
    : graph_(graph)
    , clock_(std::make_unique<SystemPlaybackClock>())
    , queuePort_(std::make_unique<QueuePort>(graph.queue()))
    , coordinator_(std::make_unique<RecommendationSessionCoordinator>())
    , seedAvailability_(std::make_unique<StateCell>(QStringLiteral("serverMixSeedAvailableProvider")))
    , seedLookup_(seedLookup ? std::move(seedLookup) : SeedLookup([](std::shared_ptr<SubsonicApiClient> client, QString songId) {
        return RecommendationService::resolveServerSeedId(std::move(client), std::move(songId));
    }))
{
    EventStreamCell<PlaybackSnapshot>& snapshots = graph.playbackState().playbackSnapshot();
    // Before the first playback event the mixes see a default snapshot rather than none, so their
    // code needs no empty case.
    const std::function<PlaybackSnapshot()> readSnapshot = [&snapshots] {
        return snapshots.latest().value_or(PlaybackSnapshot{});
    };
    InstantMixInputs inputs{
        .coordinator = coordinator_.get(),
        .queue = queuePort_.get(),
        .clock = clock_.get(),
        .readSnapshot = readSnapshot,
        .serverMix =
            [&graph](QString seedId, CancellationToken token, int count) {
                // The service is asked of the graph at each call instead of being captured once,
                // and the same goes for the client in loadSong. A batch started later therefore
                // uses whatever the graph holds then.
                return graph.integrations().recommendationService().serverMixBatch(std::move(seedId), std::move(token),
                                                                                   count);
            },
        .loadSong =
            [&graph](QString songId, CancellationToken token) {
                return fetchSong(graph.subsonicApi(), std::move(songId), std::move(token));
            },
    };
    instantMix_ = std::make_unique<InstantMixNotifier>(std::move(inputs));

    PersonalRadioInputs radio{
        .coordinator = coordinator_.get(),
        .queue = queuePort_.get(),
        .clock = clock_.get(),
        .readSnapshot = readSnapshot,
        .readEngineSnapshot = [&graph]() -> std::optional<PlaybackSnapshot> {
            // Reads the engine directly, unlike readSnapshot, which gives the last snapshot
            // published through the cell. None means there is no handler yet.
            const std::shared_ptr<TarloPlaybackHandler> handler = graph.audioHandler();
            return handler ? std::optional<PlaybackSnapshot>(handler->playbackSnapshot()) : std::nullopt;
        },
        .personalRadioBatch =
            [&graph](RadioFilters filters, CancellationToken token, QSet<QString> excluded) {
                return graph.integrations().recommendationService().personalRadioBatch(filters, std::move(token),
                                                                                       std::move(excluded));
            },
    };
    personalRadio_ = std::make_unique<PersonalRadioNotifier>(std::move(radio));

    libraryDao_ = &graph.database().libraryDao();
    // A local copy of the pointer lets the callbacks below capture it by value instead of
    // capturing this.
    LibraryDao* library = libraryDao_;
    IntegrationCells& integrations = graph.integrations();
    EventStreamCell<std::optional<PlaybackQueueItem>>& currentItem = graph.playbackState().currentMediaItem();
    DownloadCells::SongIdsCell* downloaded = &graph.downloads().downloadedSongIds();
    RollingCacheCells::SongIdsCell* cached = &graph.rollingCache().cachedSongIds();
    SameVibesInputs vibes{
        .coordinator = coordinator_.get(),
        .queue = queuePort_.get(),
        .clock = clock_.get(),
        .readSnapshot = readSnapshot,
        .readEngineQueueIds = [&graph]() -> std::optional<QStringList> {
            const std::shared_ptr<TarloPlaybackHandler> handler = graph.audioHandler();
            return handler ? std::optional<QStringList>(handler->playbackSnapshot().queueSongIds) : std::nullopt;
        },
        .readCurrentItem = [&currentItem]() -> std::optional<PlaybackQueueItem> {
            // latest() is empty before the first event, and the event itself may hold no item.
            // Both cases become a plain none here.
            return currentItem.latest().value_or(std::nullopt);
        },
        .client = [&graph] { return graph.subsonicApi(); },
        .readMode = [&integrations] { return integrations.preferredMixMode().value(); },
        .allowsFeature =
            [&integrations](IntegrationFeature feature) { return integrations.policy().value().allowsFeature(feature); },
        .lastFm = [&integrations] { return integrations.lastFmApiClient(); },
        .lastFmBundledKey = [&integrations] { return integrations.lastFmBundledKey(); },
        .queueSongKeys = [library](QStringList ids) { return queueSongKeysOf(library, std::move(ids)); },
        .albumSongCounts = [library](QStringList albumIds) { return albumSongCountsOf(library, std::move(albumIds)); },
        .downloadedIds = [downloaded] { return readIdSet(QPointer<StreamCell<QSet<QString>>>(downloaded)); },
        .cachedIds = [cached] { return readIdSet(QPointer<StreamCell<QSet<QString>>>(cached)); },
        .makeDeezerPool =
            [&integrations, library](SameVibesDeezerPool::LegRunner runner, std::optional<QString> libraryArtistId) {
                // Stays an empty function when the seed artist has no library id, so the pool gets
                // no album titles to compare with in that case.
                DeezerArtistResolver::AlbumTitleLoader albumNames;
                if (libraryArtistId) {
                    albumNames = artistAlbumTitlesLoader(*library, *libraryArtistId);
                }
                return std::make_unique<SameVibesDeezerPool>(integrations.deezerCatalog(), integrations.deezerApiClient(),
                                                             std::move(albumNames), integrations.deezerArtistResolver(),
                                                             std::move(runner));
            },
        .random = [](int bound) { return int(QRandomGenerator::global()->bounded(bound)); },
    };
    sameVibes_ = std::make_unique<SameVibesNotifier>(std::move(vibes));

    // Where each watch starts: its first value is no change.
    RecommendationSessionCoordinator* coordinator = coordinator_.get();
    InstantMixNotifier* instantMix = instantMix_.get();
    PersonalRadioNotifier* personalRadio = personalRadio_.get();
    SameVibesNotifier* sameVibes = sameVibes_.get();
    // Both copies start from the present snapshot, so the first signal is compared with what was
    // already playing. The observe calls below give the coordinator the same starting point before
    // a signal is connected.
    lastSnapshot_ = snapshots.latest().value_or(PlaybackSnapshot{});
    lastMixSnapshot_ = lastSnapshot_;
    coordinator->observePlayback(lastSnapshot_);
    RegularQueueReplacementEpoch& epoch = graph.queue().regularQueueReplacementEpoch();
    coordinator->observeQueueReplacementEpoch(epoch.value());
    coordinator->observeClientIdentity(clientIdentityOf(graph));

    // The coordinator sees each snapshot, while the mixes are called only when mixFieldsChanged
    // says so. If three snapshots arrive that differ only in fields it ignores, the coordinator is
    // called three times and the mixes not at all. The coordinator goes first so that the mixes
    // react with the session already up to date.
    QObject::connect(&snapshots, &StateCell::changed, coordinator,
                     [this, &snapshots, coordinator, instantMix, personalRadio, sameVibes] {
        const PlaybackSnapshot next = snapshots.latest().value_or(PlaybackSnapshot{});
        if (next.currentSongId != lastSnapshot_.currentSongId) {
            // The views ask about the playing song only: the others' answers
            // are watched by nothing now.
            seedAnswers_.removeIf([&next](const auto& entry) { return entry.key() != next.currentSongId; });
        }
        lastSnapshot_ = next;
        coordinator->observePlayback(next);
        if (!mixFieldsChanged(lastMixSnapshot_, next)) {
            return;
        }
        // The stored snapshot is replaced before the mixes are called. If one of them causes
        // another snapshot while reacting, that nested call compares with the new value and does
        // not report the same change twice.
        const PlaybackSnapshot previous = std::exchange(lastMixSnapshot_, next);
        instantMix->onSnapshotChanged(previous, next);
        personalRadio->onSnapshot(previous, next);
        sameVibes->onSnapshotChanged(previous, next);
    });
    EventStreamCell<Micros>& position = graph.playbackState().playbackPosition();
    // An empty position is skipped. Same vibes is the only mix here that follows the position, so
    // this connection is separate from the snapshot one and does not pass through the field check.
    QObject::connect(&position, &StateCell::changed, sameVibes, [&position, sameVibes] {
        if (position.latest()) {
            sameVibes->onPosition(*position.latest());
        }
    });
    // As with snapshots, the coordinator takes the new epoch before the mixes are told that the
    // queue was replaced.
    QObject::connect(&epoch, &StateCell::changed, coordinator,
                     [&epoch, coordinator, instantMix, personalRadio, sameVibes] {
        coordinator->observeQueueReplacementEpoch(epoch.value());
        instantMix->onQueueReplaced();
        personalRadio->onQueueReplaced();
        sameVibes->onQueueReplaced();
    });
    ServerReachabilityController& reachability = graph.serverReachability();
    {
        // stateChanged reports only later changes, so the present state is handed over once by
        // hand. The time of the last check goes along with the online flag.
        const ServerReachabilityState& now = reachability.state();
        personalRadio->onReachability(now.status == ServerReachabilityStatus::online, now.lastCheckedAt);
    }
    QObject::connect(&reachability, &ServerReachabilityController::stateChanged, personalRadio,
                     [personalRadio](const ServerReachabilityState& state) {
                         personalRadio->onReachability(state.status == ServerReachabilityStatus::online,
                                                       state.lastCheckedAt);
                     });
    QObject::connect(&graph.subsonicApiCell(), &StateCell::changed, coordinator, [this, &graph, coordinator] {
        coordinator->observeClientIdentity(clientIdentityOf(graph));
        // Answers were the old client's.
        seedAnswers_.clear();
        // Tells the views to ask again, which starts new look-ups with the new client. It comes
        // after the clear, or they would be given the old answers.
        emit seedAvailability_->changed();
    });
}

std::optional<bool> MixCells::serverMixSeedAvailable(const QString& songId)
{
    // Ids of server items need no look-up, with or without a client.
    if (isServerItemId(songId)) {
        return true;
    }
    const auto known = seedAnswers_.constFind(songId);
    if (known != seedAnswers_.constEnd()) {
        // An entry without a value also ends here and gives none. Asking repeatedly while a
        // look-up runs, or after it failed, therefore starts no second one.
        return known->value;
    }
    if (!graph_.subsonicApi()) {
        // This answer is not stored, so an ask after signing in starts a look-up as usual.
        return false;
    }
    // The number tells apart two look-ups of the same song. If song A gets number 1, is dropped
    // and is asked about again, it gets number 2; when the first answer arrives it finds 2 in the
    // entry and is ignored.
    const quint64 lookup = ++seedLookups_;
    // The entry must exist before the look-up starts, since the task runs at once up to its first
    // suspension and answerSeed discards an answer that has no entry.
    seedAnswers_.insert(songId, SeedAnswer{.lookup = lookup});
    lookUpSeed(songId, lookup);
    return std::nullopt;
}

void MixCells::lookUpSeed(QString songId, quint64 lookup)
{
    // The client is fetched anew for each try, so a retry uses the present one. Without a client
    // the entry simply stays unanswered until it is dropped.
    std::shared_ptr<SubsonicApiClient> client = graph_.subsonicApi();
    if (!client) {
        return;
    }
    launchDetached(answerSeed(std::move(client), std::move(songId), lookup), QStringLiteral("Server mix seed lookup"));
}

QCoro::Task<void> MixCells::answerSeed(std::shared_ptr<SubsonicApiClient> client, QString songId, quint64 lookup)
{
    // This object may be destroyed while the look-up is suspended. The token is taken beforehand
    // and checked before a member is touched again; the song id and number are by-value
    // parameters, so they stay valid in the coroutine frame.
    const std::weak_ptr<void> live = seedAvailability_->liveToken();
    std::optional<QString> resolved;
    std::exception_ptr failure;
    try {
        QCoro::Task<std::optional<QString>> resolving = seedLookup_(std::move(client), songId);
        resolved = co_await std::move(resolving);
    } catch (...) {
        // Kept instead of handled on the spot, so that a failure passes the same liveness and
        // ownership checks as an answer. A failure of a dropped look-up is neither logged nor
        // retried.
        failure = std::current_exception();
    }
    if (live.expired()) {
        co_return;
    }
    // Searched for only after the await, because the hash may have changed in the meantime and an
    // earlier iterator could be invalid.
    const auto entry = seedAnswers_.find(songId);
    if (entry == seedAnswers_.end() || entry->lookup != lookup) {
        // Dropped or found afresh meanwhile.
        co_return;
    }
    if (failure) {
        // The graph's retry rule; a failure that will not pass leaves the
        // song unknown (the views fall back) until its entry is dropped.
        const std::optional<std::chrono::milliseconds> delay = tarloProviderRetry(entry->retries, failure);
        if (!delay) {
            AppLogger::warning(QStringLiteral("Server mix seed lookup failed: ") + typeNameOf(failure));
            co_return;
        }
        ++entry->retries;
        // With the cell as context the timer does not fire into a destroyed object. The retry
        // keeps its look-up number, so it runs only if the same entry is still there, and that
        // entry goes on counting its retries.
        QTimer::singleShot(*delay, seedAvailability_.get(), [this, songId, lookup] {
            const auto again = seedAnswers_.constFind(songId);
            if (again != seedAnswers_.constEnd() && again->lookup == lookup) {
                lookUpSeed(songId, lookup);
            }
        });
        co_return;
    }
    // No server id is a definite false, unlike an entry without a value, which means not known.
    entry->value = resolved.has_value();
    emit seedAvailability_->changed();
}

// Until the first ask, mode changes reach no controller, so it starts from the mode of that
// moment. Its stop callbacks hold raw notifier pointers; reconciliation_ is declared after the
// notifiers and so is destroyed before them.
MixModeReconciliationController& MixCells::mixModeReconciliation()
{
    if (!reconciliation_) {
        ValueCell<PreferredMixMode>& mode = graph_.integrations().preferredMixMode();
        SameVibesNotifier* sameVibes = sameVibes_.get();
        InstantMixNotifier* instantMix = instantMix_.get();
        reconciliation_ = std::make_unique<MixModeReconciliationController>(
            mode.value(), [sameVibes] { sameVibes->stop(); }, [instantMix] { instantMix->stop(); });
        MixModeReconciliationController* controller = reconciliation_.get();
        QObject::connect(&mode, &StateCell::changed, controller,
                         [&mode, controller] { controller->onModeChanged(mode.value()); });
    }
    return *reconciliation_;
}

bool MixCells::watchServerMixSeedAvailable(const QString& songId)
{
    // Asking also starts the look-up if none has run. Server ids already come back as true from
    // the inner call, so an outside id that is still unknown gives false here and may turn true at
    // a later change.
    return serverMixSeedAvailable(songId).value_or(isServerItemId(songId));
}

// Defined here because the header only forward-declares the port and the clock, and their unique
// pointers need the complete types to delete them.
MixCells::~MixCells() = default;

} // namespace tarlo
