#include "providers/mix_cells.h"

#include "api/subsonic_api_client.h"
#include "common/detached_task.h"
#include "features/integrations/data/recommendation_service.h"
#include "features/player/data/playback_clock.h"
#include "utils/catalog_source.h"
#include "providers/app_graph.h"
#include "providers/integration_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"

namespace tarlo {

namespace {

// Holds the client for as long as its lookup runs.
QCoro::Task<Song> fetchSong(std::shared_ptr<SubsonicApiClient> client, QString songId, CancellationToken token)
{
    if (!client) {
        throw SubsonicConnectionException(QStringLiteral("No server is signed in."));
    }
    const Song song = co_await client->getSong(songId, SubsonicCallOptions{token});
    co_return song;
}

std::optional<QString> clientIdentityOf(AppGraph& graph)
{
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    return client ? std::optional<QString>(client->identityKey()) : std::nullopt;
}

} // namespace

// The queue controller and the engine as the mixes use them.
class MixCells::QueuePort : public MixQueuePort {
public:
    explicit QueuePort(QueueCells& queue)
        : queue_(queue)
    {
    }

    QCoro::Task<QStringList> appendRecommendations(QList<Song> songs, std::function<bool()> isStillCurrent) override
    {
        const RecommendationQueueResult result =
            co_await queue_.controller().appendRecommendations(std::move(songs), std::move(isStillCurrent));
        co_return result.addedSongIds;
    }

    QCoro::Task<void> restoreQueue(MixQueueRestore restore) override
    {
        QueuePlayOptions options;
        options.startIndex = restore.startIndex;
        options.autoPlay = restore.autoPlay;
        options.expandMatchFlows = false;
        options.notifyMixSessionReset = false;
        options.originalOrder = restore.originalOrder;
        co_await queue_.controller().playSongIds(std::move(restore.songIds), std::move(options));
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

MixCells::MixCells(AppGraph& graph)
    : graph_(graph)
    , clock_(std::make_unique<SystemPlaybackClock>())
    , queuePort_(std::make_unique<QueuePort>(graph.queue()))
    , coordinator_(std::make_unique<RecommendationSessionCoordinator>())
    , seedAvailability_(std::make_unique<StateCell>(QStringLiteral("serverMixSeedAvailableProvider")))
{
    InstantMixInputs inputs;
    inputs.coordinator = coordinator_.get();
    inputs.queue = queuePort_.get();
    inputs.clock = clock_.get();
    EventStreamCell<PlaybackSnapshot>& snapshots = graph.playbackState().playbackSnapshot();
    inputs.readSnapshot = [&snapshots] { return snapshots.latest().value_or(PlaybackSnapshot{}); };
    inputs.serverMix = [&graph](QString seedId, CancellationToken token, int count) {
        return graph.integrations().recommendationService().serverMixBatch(std::move(seedId), std::move(token), count);
    };
    inputs.loadSong = [&graph](QString songId, CancellationToken token) {
        return fetchSong(graph.subsonicApi(), std::move(songId), std::move(token));
    };
    instantMix_ = std::make_unique<InstantMixNotifier>(std::move(inputs));

    // Where each watch starts: its first value is no change.
    RecommendationSessionCoordinator* coordinator = coordinator_.get();
    InstantMixNotifier* instantMix = instantMix_.get();
    lastSnapshot_ = snapshots.latest().value_or(PlaybackSnapshot{});
    coordinator->observePlayback(lastSnapshot_);
    RegularQueueReplacementEpoch& epoch = graph.queue().regularQueueReplacementEpoch();
    coordinator->observeQueueReplacementEpoch(epoch.value());
    coordinator->observeClientIdentity(clientIdentityOf(graph));

    QObject::connect(&snapshots, &StateCell::changed, coordinator, [this, &snapshots, coordinator, instantMix] {
        const PlaybackSnapshot next = snapshots.latest().value_or(PlaybackSnapshot{});
        const PlaybackSnapshot previous = std::exchange(lastSnapshot_, next);
        coordinator->observePlayback(next);
        instantMix->onSnapshotChanged(previous, next);
    });
    QObject::connect(&epoch, &StateCell::changed, coordinator, [&epoch, coordinator, instantMix] {
        coordinator->observeQueueReplacementEpoch(epoch.value());
        instantMix->onQueueReplaced();
    });
    QObject::connect(&graph.subsonicApiCell(), &StateCell::changed, coordinator, [this, &graph, coordinator] {
        coordinator->observeClientIdentity(clientIdentityOf(graph));
        // Answers were the old client's.
        ++seedGeneration_;
        seedAnswers_.clear();
        emit seedAvailability_->changed();
    });
}

std::optional<bool> MixCells::serverMixSeedAvailable(const QString& songId)
{
    if (isServerItemId(songId)) {
        return true;
    }
    const auto known = seedAnswers_.constFind(songId);
    if (known != seedAnswers_.constEnd()) {
        return *known;
    }
    const std::shared_ptr<SubsonicApiClient> client = graph_.subsonicApi();
    if (!client) {
        return false;
    }
    seedAnswers_.insert(songId, std::nullopt);
    const quint64 generation = seedGeneration_;
    StateCell* cell = seedAvailability_.get();
    const std::weak_ptr<void> live = cell->liveToken();
    auto answer = [](MixCells* self, std::weak_ptr<void> live, quint64 generation, std::shared_ptr<SubsonicApiClient> client,
                     QString songId) -> QCoro::Task<void> {
        QCoro::Task<std::optional<QString>> resolving = RecommendationService::resolveServerSeedId(client, songId);
        const std::optional<QString> resolved = co_await std::move(resolving);
        if (live.expired() || self->seedGeneration_ != generation) {
            co_return;
        }
        self->seedAnswers_.insert(songId, resolved.has_value());
        emit self->seedAvailability_->changed();
    };
    launchDetached(answer(this, live, generation, client, songId), QStringLiteral("Server mix seed lookup"));
    return std::nullopt;
}

bool MixCells::watchServerMixSeedAvailable(const QString& songId)
{
    return serverMixSeedAvailable(songId).value_or(isServerItemId(songId));
}

MixCells::~MixCells() = default;

} // namespace tarlo
