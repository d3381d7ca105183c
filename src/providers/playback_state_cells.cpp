#include "providers/playback_state_cells.h"

#include "features/player/data/tarlo_playback_handler.h"
#include "providers/app_graph.h"
#include "providers/audio_bootstrap.h"

namespace tarlo {

PlaybackStateCells::PlaybackStateCells(AppGraph& graph)
    : handlers_(graph.audioHandlerState())
{
    snapshot_ = graph.add(std::make_unique<EventStreamCell<PlaybackSnapshot>>(QStringLiteral("playbackSnapshotProvider")));
    context_ = snapshot_;
    playerState_ = graph.add(
        std::make_unique<ValueCell<PlaybackSnapshot>>(QStringLiteral("playerStateProvider"), PlaybackSnapshot{}));
    QObject::connect(snapshot_, &StateCell::changed, playerState_, [snapshot = snapshot_, state = playerState_] {
        state->setValue(snapshot->latest().value_or(PlaybackSnapshot{}));
    });
    currentItem_ = graph.add(std::make_unique<EventStreamCell<std::optional<PlaybackQueueItem>>>(
        QStringLiteral("currentQueueItemProvider")));
    position_ = graph.add(std::make_unique<EventStreamCell<Micros>>(QStringLiteral("playbackPositionProvider")));
    selectionStalled_ = graph.add(
        std::make_unique<EventStreamCell<SelectionDropped>>(QStringLiteral("playbackSelectionStalledProvider")));
    songsDropped_ =
        graph.add(std::make_unique<EventStreamCell<QueueSongsDropped>>(QStringLiteral("queueSongsDroppedProvider")));
    visualCue_ =
        graph.add(std::make_unique<EventStreamCell<TransportVisualCue>>(QStringLiteral("transportVisualCueProvider")));
    radioStationId_ = graph.add(
        std::make_unique<ValueCell<std::optional<QString>>>(QStringLiteral("currentRadioStationIdProvider")));
    radioStationId_->setBinding([state = playerState_]() -> std::optional<QString> {
        const PlaybackSnapshot snapshot = state->bindable().value();
        if (!snapshot.radioStation) {
            return std::nullopt;
        }
        return snapshot.radioStation->stationId;
    });

    QObject::connect(&handlers_, &StateCell::changed, context_, [this] {
        if (!context_->isDisposed() && (!following_ || handlers_.handler().get() != followed_)) {
            follow(handlers_.handler());
        }
    });
    // The first cell goes last of these: no event reaches a disposed cell.
    context_->onDispose([this] { unfollow(); });
    follow(handlers_.handler());
}

PlaybackStateCells::~PlaybackStateCells()
{
    unfollow();
}

void PlaybackStateCells::unfollow()
{
    for (const QMetaObject::Connection& connection : std::exchange(subscriptions_, {})) {
        QObject::disconnect(connection);
    }
    followed_ = nullptr;
    following_ = false;
}

void PlaybackStateCells::follow(const std::shared_ptr<TarloPlaybackHandler>& handler)
{
    unfollow();
    following_ = true;
    followed_ = handler.get();
    position_->reset();
    selectionStalled_->reset();
    songsDropped_->reset();
    visualCue_->reset();
    if (!handler) {
        snapshot_->push(PlaybackSnapshot{});
        currentItem_->push(std::nullopt);
        currentItem_->push(std::nullopt);
        position_->push(Micros(0));
        return;
    }
    TarloPlaybackHandler* source = handler.get();
    // Subscribed before the current values are read, so nothing published
    // in between is lost.
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::snapshotChanged, context_,
                                       [cell = snapshot_](const PlaybackSnapshot& s) { cell->push(s); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::currentQueueItemChanged, context_,
                                       [cell = currentItem_](const std::optional<PlaybackQueueItem>& item) {
                                           cell->push(item);
                                       });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::positionChanged, context_,
                                       [cell = position_](Micros position) { cell->push(position); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::selectionDropped, context_,
                                       [cell = selectionStalled_](QString songId, std::optional<QString> title) {
                                           cell->push(SelectionDropped{std::move(songId), std::move(title)});
                                       });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::queueSongsDropped, context_,
                                       [cell = songsDropped_](const QueueSongsDropped& d) { cell->push(d); });
    subscriptions_ << QObject::connect(source, &TarloPlaybackHandler::transportVisualCue, context_,
                                       [cell = visualCue_](const TransportVisualCue& cue) { cell->push(cue); });
    snapshot_->push(source->playbackSnapshot());
    currentItem_->push(std::nullopt);
    currentItem_->push(source->currentQueueItem());
}

} // namespace tarlo
