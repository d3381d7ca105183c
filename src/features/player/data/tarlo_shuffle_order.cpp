/*
 * Keeps the repeat, shuffle, play-intent and focus-retry state, and carries order changes over to
 * the queue and decks. A shuffle change and the next pass both build a list of entries for
 * applyQueueOrder(), which edits around the current song and puts the old queue back on a timeout.
 * Code that waits holds a QPointer or compares generation numbers, because the object can go or a
 * newer command can arrive meanwhile. Deck events feed the index record and the healthy-play
 * measure.
 */
#include "features/player/data/tarlo_shuffle_order.h"

#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/domain/playback_types.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"
#include "common/startup_timeline.h"

#include <QHash>
#include <QPair>

#include <algorithm>
#include <numeric>

namespace tarlo {

namespace {

using Key = QPair<QString, int>;

} // namespace

// Takes the known songs in their original order, then works the new ones in. For play order A, X,
// C, B, Y and original A, B, C the last known entry is B, so X goes in after A and Y is appended.
// That gives ids A, X, B, C, Y and places 0, 1, 3, 2, 4. Songs that left the play order drop out.
UnshuffledOrder mergeUnshuffledOrder(const QStringList& playOrder, const QStringList& originalOrder)
{
    const QList<Key> play = occurrenceKeys(playOrder);
    QHash<Key, bool> inPlay;
    for (const auto& k : play) {
        inPlay.insert(k, true);
    }
    QList<Key> merged;
    QHash<Key, bool> known;
    for (const auto& k : occurrenceKeys(originalOrder)) {
        if (inPlay.contains(k)) {
            merged.append(k);
            known.insert(k, true);
        }
    }
    int tailStart = 0;
    for (int i = 0; i < play.size(); ++i) {
        if (known.contains(play[i])) {
            tailStart = i + 1;
        }
    }
    // Runs from left to right so that the predecessor is already in merged when it is looked up,
    // whether known or inserted a round earlier.
    for (int i = 0; i < tailStart; ++i) {
        if (known.contains(play[i])) {
            continue;
        }
        const int at = i == 0 ? 0 : int(merged.indexOf(play[i - 1])) + 1;
        merged.insert(at, play[i]);
        known.insert(play[i], true);
    }
    for (int i = tailStart; i < play.size(); ++i) {
        if (!known.contains(play[i])) {
            merged.append(play[i]);
        }
    }
    QHash<Key, int> placeOf;
    for (int p = 0; p < merged.size(); ++p) {
        placeOf.insert(merged[p], p);
    }
    UnshuffledOrder out;
    for (const auto& k : play) {
        out.places.append(placeOf.value(k));
    }
    QList<int> byPlace(play.size());
    std::iota(byPlace.begin(), byPlace.end(), 0);
    std::stable_sort(byPlace.begin(), byPlace.end(), [&](int a, int b) { return out.places[a] < out.places[b]; });
    for (int i : byPlace) {
        out.ids.append(playOrder[i]);
    }
    return out;
}

TransportState::TransportState(Deps deps)
    : QObject(nullptr)
    , deps_(std::move(deps))
    , focusRetryTimer_(deps_.clock->createTimer())
{
}

// Defaulted here because the header only forward-declares PlaybackTimer, and unique_ptr needs the
// complete type to delete it.
TransportState::~TransportState() = default;

void TransportState::startFocusRetryTimer(std::chrono::milliseconds delay, std::function<void()> retry)
{
    focusRetryTimer_->start(delay, std::move(retry));
}

void TransportState::cancelFocusRetryTimer()
{
    focusRetryTimer_->cancel();
}

int TransportState::begin(std::optional<bool> shouldPlay)
{
    lastTransportChange_ = QDateTime::currentDateTime();
    resetFocusRetry();
    if (shouldPlay) {
        shouldPlay_ = shouldPlay;
    }
    return ++generation_;
}

// The first refusal fixes the start of the budget and later ones only use it up: with 120000 ms, a
// first refusal at 10000 and another at 40000, 90000 ms are left.
qint64 TransportState::noteFocusDenial(int generation, std::chrono::milliseconds budget)
{
    focusRetryGeneration_ = generation;
    const qint64 now = deps_.clock->nowMs();
    if (!firstFocusDenialMs_) {
        firstFocusDenialMs_ = now;
    }
    return budget.count() - (now - *firstFocusDenialMs_);
}

void TransportState::giveUpFocus()
{
    focusRetryGeneration_.reset();
    firstFocusDenialMs_.reset();
    shouldPlay_ = false;
}

// The shift is held between 0 and 3, so the waits run 1000, 2000, 4000 and then 8000 ms. On the
// third attempt with 3000 ms left, 4000 would overrun, so the result is 3000 and true.
std::pair<std::chrono::milliseconds, bool> TransportState::focusRetryDelay(qint64 remainingMs) const
{
    const qint64 backoff = qint64(1000) << std::min(std::max(focusAttempts_ - 1, 0), 3);
    const bool last = backoff >= remainingMs;
    return {std::chrono::milliseconds(last ? remainingMs : backoff), last};
}

void TransportState::resetFocusRetry()
{
    focusRetryTimer_->cancel();
    focusRetryGeneration_.reset();
    firstFocusDenialMs_.reset();
    focusAttempts_ = 0;
}

void TransportState::resetIndexEvent()
{
    indexEvent_.reset();
    indexEventStamp_ = QDateTime::currentDateTime();
}

// The step is taken against the previous update even when the entry changed, so going from the end
// of one song to the start of the next gives a negative step, which accountProgress() discards.
Micros TransportState::trackUpdate(Micros u, const std::optional<QString>& songId, std::optional<int> deckIndex)
{
    const auto previous = std::exchange(lastUpdatePosition_, u);
    if (songId != trackedSongId_ || deckIndex != trackedDeckIndex_) {
        trackedSongId_ = songId;
        trackedDeckIndex_ = deckIndex;
        healthyPlayTime_ = Micros(0);
    }
    return previous ? u - *previous : Micros(0);
}

// ---------------------------------------------------------------- repeat and shuffle

LoopMode TransportState::deckLoopMode() const
{
    // On the deck, repeat all wraps only what the deck holds. It stays on only when nothing is in
    // the head or tail, no load is pending and no shuffle of two or more entries needs a new
    // order.
    LoopMode mode = loopMode_;
    if (mode == LoopMode::all
        && ((shuffleEnabled_ && deps_.queue.length() >= 2) || deps_.loadPending() || !deps_.queue.tail().isEmpty()
            || !deps_.queue.head().isEmpty())) {
        mode = LoopMode::off;
    }
    return mode;
}

QCoro::Task<void> TransportState::applyLoopMode()
{
    const LoopMode mode = deckLoopMode();
    // A deck held for a sidecar start repeats its song rather than run on.
    const LoopMode activeMode = deps_.holdDeckOnLoadingSong() ? LoopMode::one : mode;
    // The object can be destroyed during the first wait; self is then null and the second deck is
    // left alone. That deck gets the plain mode, not the one of a held main deck.
    const QPointer<TransportState> self(this);
    if (deps_.mainDeck()->loopMode() != activeMode) {
        co_await deps_.setMainDeckLoopMode(activeMode);
    }
    PlaybackDeck* second = self ? deps_.secondDeck() : nullptr;
    if (second && second->loopMode() != mode) {
        co_await deps_.commandInactiveDeck(second, [&] { return second->setLoopMode(mode); }, QString::fromUtf8("loop mode"));
    }
}

// Only records the mode; the decks follow when applyLoopMode() runs.
void TransportState::setRepeatMode(RepeatModeValue mode)
{
    switch (mode) {
    case RepeatModeValue::one:
        loopMode_ = LoopMode::one;
        break;
    case RepeatModeValue::all:
        loopMode_ = LoopMode::all;
        break;
    case RepeatModeValue::none:
        loopMode_ = LoopMode::off;
        break;
    }
}

bool TransportState::isLastOfShufflePass()
{
    const auto current = deps_.currentLogicalIndex();
    return shuffleEnabled_ && loopMode_ == LoopMode::all && deps_.queue.length() >= 2 && current
        && *current == deps_.queue.length() - 1;
}

QCoro::Task<void> TransportState::applyShuffle(bool requested, OperationToken token)
{
    if (requested == shuffleEnabled_) {
        co_return;
    }
    deps_.cancelCrossfade();
    const auto entries = deps_.queue.entries();
    const auto current = deps_.currentLogicalIndex();
    // Without entries or a current one there is nothing to move on the deck, so only the flag and
    // the order to return to are recorded.
    if (entries.isEmpty() || !current) {
        shuffleEnabled_ = requested;
        if (requested) {
            QStringList ids;
            for (const auto& e : entries) {
                ids << e.songId;
            }
            originalOrder_ = ids;
        } else {
            originalOrder_.reset();
        }
        co_return;
    }
    const bool previousShuffle = shuffleEnabled_;
    const auto previousOrder = originalOrder_;
    QStringList ids;
    for (const auto& e : entries) {
        ids << e.songId;
    }
    QList<DeferredQueueEntry> order;
    int newCurrent = 0;
    if (requested) {
        originalOrder_ = ids;
        shuffleEnabled_ = true;
        order = shuffledWithFirst(entries, *current, deps_.random);
    } else {
        // Each value is an old index, listed at its new position. For entries C, A, B with C
        // current, a permutation of 1, 2, 0 gives A, B, C and newCurrent 2.
        const auto permutation = restoreUnshuffledOrder(ids, originalOrder_.value_or(ids));
        shuffleEnabled_ = false;
        originalOrder_.reset();
        newCurrent = -1;
        for (int i = 0; i < permutation.size(); ++i) {
            order << entries[permutation[i]];
            if (permutation[i] == *current) {
                newCurrent = i;
            }
        }
    }
    const QPointer<TransportState> self(this);
    const bool applied = co_await applyQueueOrder(order, *current, newCurrent, token);
    if (!applied && self) {
        shuffleEnabled_ = previousShuffle;
        originalOrder_ = previousOrder;
    }
}

// Works around the current song so that it stays on the deck: what follows it is replaced first,
// then, if needed, what precedes it. With 40 head entries and a = 42, w is 2, and window items
// from 3 on are removed.
QCoro::Task<bool> TransportState::applyQueueOrder(QList<DeferredQueueEntry> order, int a, int b,
                                                  OperationToken token)
{
    LogicalQueue& queue = deps_.queue;
    PlaybackDeck* player = deps_.mainDeck();
    QueueRestorePoint point;
    point.head = queue.head().items();
    point.window = queue.window().items();
    point.tail = queue.tail().items();
    point.windowIndex = player->currentIndex();
    point.playing = player->playing();
    point.position = player->position();
    const QPointer<TransportState> self(this);
    // The recovery has to wait, and co_await is not allowed inside a catch handler, so the handler
    // only sets this flag.
    bool timedOut = false;
    try {
        const QStringList logical = queue.songIds();
        // When the current entry keeps its index and the ids before it match, the songs behind it
        // are not touched. With a and b both 0 this holds at once.
        bool historyUnchanged = a == b;
        for (int i = 0; historyUnchanged && i < a; ++i) {
            historyUnchanged = order[i].songId == logical[i];
        }
        const int w = a - queue.head().size();
        const int n = queue.window().size();
        // Upcoming songs.
        if (w + 1 < n) {
            queue.removeWindowRange(w + 1, n);
        }
        // Set before the wait for the deck, so the queue already names the new upcoming songs
        // during it.
        queue.assignTail(order.mid(b + 1));
        if (w + 1 < n) {
            co_await queue.removeDeckRange(w + 1, n, deps_.loadGeneration(), QString::fromUtf8("shuffle order upcoming"));
            token.throwIfCancelled();
        }
        if (!historyUnchanged) {
            const QList<DeferredQueueEntry> history = order.mid(0, b);
            // Up to 256 entries the whole history goes onto the deck, beyond that at most the 32
            // nearest the current song. With 300 entries and b = 100, 68 go to the head and 32 to
            // the deck.
            const int o = order.size() < 257 ? int(history.size()) : std::min(32, int(history.size()));
            if (w > 0) {
                queue.removeWindowRange(0, w);
            }
            queue.assignHead(history.mid(0, history.size() - o));
            if (w > 0) {
                co_await queue.removeDeckRange(0, w, deps_.loadGeneration(), QString::fromUtf8("shuffle order history"));
                token.throwIfCancelled();
            }
            const auto onDeck = history.mid(history.size() - o);
            if (!onDeck.isEmpty()) {
                const auto rows = co_await deps_.loadSongRows(onDeck);
                const auto resolved = co_await deps_.resolveDeferredEntries(rows, token);
                QStringList dropped;
                for (int i = 0; i < resolved.offsets.size(); ++i) {
                    if (!resolved.offsets[i]) {
                        dropped << onDeck[i].songId;
                    }
                }
                deps_.reportDroppedSongs(dropped, QueueDropReason::rebuild);
                // The current song is first in the window by now, so inserting at 0 puts the
                // history before it.
                co_await queue.insertPreparedItems(resolved.prepared, 0, QString::fromUtf8("shuffle order history insert"));
            }
        }
        const int total = queue.length();
        try {
            // A queue of 120 entries asks for its whole tail, one of 400 for 32. A source that is
            // unavailable for the moment does not undo the new order.
            co_await queue.releaseDeferredTail(total < 257 ? queue.tail().size() : 32, token);
        } catch (const PlaybackSourceTemporarilyUnavailableException&) {
        }
    } catch (const PlaybackLoadTimeoutException&) {
        timedOut = true;
    }
    if (timedOut && self) {
        // Paused first, so the old order does not play on while the queue
        // goes back onto the deck; a deck that does not answer is ignored.
        try {
            co_await deps_.pauseMainDeck();
        } catch (...) {
        }
        if (!self) {
            co_return false;
        }
        deps_.restoreQueuePoint(point);
        // point.playing was read before the pause, so the rebuild gets the play state from before
        // the edit.
        co_await deps_.recoverQueue(point.windowIndex, point.playing, point.position);
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    deps_.applyQueueChange(QString::fromUtf8("shuffle order"));
    co_return true;
}

QCoro::Task<void> TransportState::startNextShufflePass(bool shouldPlay, bool crossfade, Micros delayBeforeFade)
{
    // A call during a running pass joins it, and its own arguments have no effect.
    if (!nextPass_) {
        nextPass_ = share(advanceShuffle(shouldPlay, crossfade, delayBeforeFade));
        auto pass = *nextPass_;
        const QPointer<TransportState> self(this);
        // The lambda has no captures, since those would go with the temporary while parameters are
        // copied into the coroutine frame. The comparison keeps it from clearing a pass that was
        // set later.
        [](Completer<Unit> p, QPointer<TransportState> self) -> QCoro::Task<void> {
            try {
                co_await p.wait();
            } catch (...) {
            }
            if (self && self->nextPass_ == p) {
                self->nextPass_.reset();
            }
        }(pass, self);
    }
    auto pass = *nextPass_;
    co_await pass.wait();
}

QCoro::Task<void> TransportState::advanceShuffle(bool shouldPlay, bool crossfade, Micros delayBeforeFade)
{
    // Both numbers are taken before the first wait; a change in either, such as begin() raising
    // the second, makes stillWanted() false.
    const int load = deps_.loadGeneration();
    const int transport = generation_;
    auto stillWanted = [this, load, transport] { return load == deps_.loadGeneration() && transport == generation_; };
    // Shared with the work: a newer load cancels the edit and ends this
    // wait at once, while the work may still run to its end.
    auto applied = std::make_shared<bool>(false);
    try {
        LaneAction orderEdit = [this, stillWanted, applied, crossfade](OperationToken token) -> QCoro::Task<void> {
            if (!stillWanted() || !shuffleEnabled_) {
                co_return;
            }
            const auto entries = deps_.queue.entries();
            const auto c = deps_.currentLogicalIndex();
            if (!c || *c != entries.size() - 1) {
                co_return;
            }
            const QString currentId = entries[*c].songId;
            // The new pass starts with a different song id where there is one, so the song just
            // heard does not follow itself. If all entries share one id, index 0 is used.
            QList<int> others;
            for (int i = 0; i < entries.size(); ++i) {
                if (entries[i].songId != currentId) {
                    others << i;
                }
            }
            int first = 0;
            if (!others.isEmpty()) {
                std::uniform_int_distribution<int> pick(0, int(others.size()) - 1);
                first = others[pick(deps_.random)];
            }
            auto order = shuffledWithFirst(entries, first, deps_.random);
            if (crossfade) {
                // The current song keeps playing at the end and fades out there.
                for (int i = 0; i < order.size(); ++i) {
                    if (order[i].songId == currentId) {
                        order.move(i, order.size() - 1);
                        break;
                    }
                }
            }
            // Compared in the order that plays, the fading song included.
            if (order.size() > 2 && order == entries) {
                // A shuffle that came out as the old order is changed by one swap: A, B, C with C
                // current becomes B, A, C. Two different songs allow only one order here, hence
                // the size check.
                const QString lastId = order.last().songId;
                for (int i = 1; i < order.size(); ++i) {
                    if (order[i].songId != lastId && order[i].songId != currentId) {
                        std::swap(order[0], order[i]);
                        break;
                    }
                }
            }
            deps_.cancelCrossfade();
            int newCurrent = 0;
            for (int i = 0; i < order.size(); ++i) {
                if (order[i].songId == currentId) {
                    newCurrent = i;
                    break;
                }
            }
            const bool done = co_await applyQueueOrder(order, *c, newCurrent, token);
            *applied = done;
            token.throwIfCancelled();
        };
        co_await deps_.runQueueEdit(std::move(orderEdit));
    } catch (const OperationCancelledException&) {
        co_return;
    }
    if (*applied && stillWanted() && shuffleEnabled_) {
        deps_.resetNavigationIntent();
        // Index 0 on the deck is the new first song only while the head is empty. With 300
        // different songs the current one ends the order and 267 of the 299 before it go to the
        // head, so the start is navigated to instead.
        if (crossfade && deps_.queue.head().isEmpty()) {
            co_await deps_.startCrossfade(0, delayBeforeFade, true);
            co_return;
        }
        deps_.navigateToStart(QString::fromUtf8("shuffle next pass"), shouldPlay);
    }
}

// ---------------------------------------------------------------- the deck's events

void TransportState::recordIndexEvent(bool isIndexEvent)
{
    // The recovery of a stream cut early reports the index once it is done.
    if (deps_.prematureEndPending()) {
        return;
    }
    PlaybackDeck* player = deps_.mainDeck();
    const PlaybackEvent& e = player->playbackEvent();
    if (!e.currentIndex || e.processingState == ProcessingState::completed) {
        return;
    }
    // An event from before the last resetIndexEvent() would bring back the record it dropped.
    if (indexEventStamp_ && e.updateTime <= *indexEventStamp_) {
        return;
    }
    const bool matches = deps_.queue.matchesDeck(*player);
    // While deck and queue differ, only an index event during main-lane work without a navigation
    // is taken. Its item then comes from the source's own tag, as the window does not describe the
    // deck.
    if (!matches && !(isIndexEvent && deps_.mainLaneBusy() && !deps_.navigationInFlight())) {
        return;
    }
    const auto sequence = player->sequence();
    const int i = *e.currentIndex;
    if (i < 0 || i >= sequence.size()) {
        return;
    }
    const auto source = sequence[i];
    std::optional<PlaybackQueueItem> item;
    if (matches) {
        item = deps_.queue.window()[i];
    } else if (source->tag.canConvert<PlaybackQueueItem>()) {
        item = source->tag.value<PlaybackQueueItem>();
    }
    if (!item) {
        return;
    }
    // A plain playback event may refresh the record of the same source; moving it to another takes
    // an index event.
    if (!isIndexEvent && indexEvent_ && indexEvent_->source != source) {
        return;
    }
    indexEvent_ = IndexEventRecord{i, *item, e.updatePosition, source, e.updateTime};
}

void TransportState::accountProgress(PlaybackDeck* deck)
{
    const Micros u = deck->playbackEvent().updatePosition;
    const std::optional<QString> songId = deps_.currentSongId();
    // Called before the checks so that the last position is noted even for updates that do not
    // count.
    const Micros step = trackUpdate(u, songId, deck->currentIndex());
    if (!deck->playing() || deck->processingState() != ProcessingState::ready || step <= Micros(0)
        || step > Micros(2'000'000)) {
        return;
    }
    // Steps above 0 and up to 2 s count, so a seek 30 s ahead adds nothing. Ten steps of 500 ms
    // reach 5,000,000 on the tenth, which clears the skip count and the song's retry.
    if (addHealthyPlay(step) > Micros(4'999'999)) {
        deps_.resetSkipCount();
        if (songId) {
            deps_.forgetRetryOf(*songId);
        }
    }
}

void TransportState::noteDeckPlaying(bool playing)
{
    // Without an open refusal nothing happens, so ordinary starts log no recovery.
    if (playing && (focusRetryGeneration_ || firstFocusDenialMs_)) {
        resetFocusRetry();
        AppLogger::startupEvent(StartupEvent::audioFocusRecovery, {.outcome = StartupOutcome::success});
    }
}

} // namespace tarlo
