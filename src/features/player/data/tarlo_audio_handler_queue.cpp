// Shuffle and repeat, and the commands of the second deck.
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"
#include "database/daos/library_dao.h"
#include "database/daos/match_flow_dao.h"

namespace tarlo {

// ---------------------------------------------------------------- repeat and shuffle

LoopMode TarloAudioHandler::deckLoopMode() const
{
    // A deck can only loop over the songs it holds. While part of the queue sits in the head, the
    // tail or the pending ids, repeat-all on the deck would circle inside the window, so the deck
    // gets off. Two or more shuffled songs also get off, because startNextShufflePass() draws a
    // new order at the end instead.
    LoopMode mode = transport_.loopMode();
    if (mode == LoopMode::all
        && ((transport_.shuffleEnabled() && queue_.length() >= 2) || loading_.pendingIds() || !queue_.tail().isEmpty()
            || !queue_.head().isEmpty())) {
        mode = LoopMode::off;
    }
    return mode;
}

// Sends the mode from deckLoopMode() to the main deck and then to the second one, each only if its
// mode differs. It reads transport_, so callers change repeat or shuffle there first.
QCoro::Task<void> TarloAudioHandler::applyLoopMode()
{
    const LoopMode mode = deckLoopMode();
    // A deck held for a sidecar start repeats its song rather than run on.
    const LoopMode activeMode = holdDeckOnLoadingSong() ? LoopMode::one : mode;
    const QPointer<TarloAudioHandler> self(this);
    if (player_->loopMode() != activeMode) {
        // The deck and the mode are captured by value, so the command goes to the deck compared
        // above even if player_ changes before it runs.
        PlaybackDeck* deck = player_.get();
        {
            std::function<QCoro::Task<void>()> setLoop = [deck, activeMode] {
                return deck->setLoopMode(activeMode);
            };
            PlayerOperationOptions loopOptions = {.timeout = timeouts_.deckCommand, .cancelAfterSuccess = false};
            co_await runPlayerOperation(std::move(setLoop), loading_.generation(), QString::fromUtf8("loop mode"), std::move(loopOptions));
        }
    }
    // self is tested first because the handler may have gone during the await, and secondDeck_ is
    // one of its members. The second deck gets the plain mode, without the hold that applies to
    // the main deck.
    if (self && secondDeck_ && secondDeck_->loopMode() != mode) {
        co_await commandInactiveDeck(secondDeck_.get(), [&] { return secondDeck_->setLoopMode(mode); }, QString::fromUtf8("loop mode"));
    }
}

// True on the last logical index of a repeating shuffled queue, such as index 4 of 5. A single
// song never counts, matching the limit of two in deckLoopMode().
bool TarloAudioHandler::isLastOfShufflePass()
{
    const auto current = currentLogicalIndex();
    return transport_.shuffleEnabled() && transport_.loopMode() == LoopMode::all && queue_.length() >= 2 && current
        && *current == queue_.length() - 1;
}

QCoro::Task<void> TarloAudioHandler::setRepeatMode(RepeatModeValue mode)
{
    co_await awaitReady();
    // A prepared offset stream belongs to the order it was made for.
    cancelSeekPreview();
    // A fade of a song into itself makes sense only under repeat-one. Choosing repeat-one again
    // leaves such a fade running.
    if (mode != RepeatModeValue::one && isRepeatOneCrossfade()) {
        cancelCrossfade();
    }
    switch (mode) {
    case RepeatModeValue::one:
        transport_.setLoopMode(LoopMode::one);
        break;
    case RepeatModeValue::all:
        transport_.setLoopMode(LoopMode::all);
        break;
    case RepeatModeValue::none:
        transport_.setLoopMode(LoopMode::off);
        break;
    }
    co_await applyLoopMode();
    persistence_.persistQueueStateNow(QString::fromUtf8("set repeat mode"));
    publishSnapshot();
}

// The reorder runs as a queue edit. Saving, the loop mode and the snapshot follow even when that
// edit is cancelled, and the loop mode must come after it because deckLoopMode() depends on the
// shuffle flag.
QCoro::Task<void> TarloAudioHandler::setShuffleMode(ShuffleModeValue mode)
{
    co_await awaitReady();
    cancelSeekPreview();
    const bool requested = mode == ShuffleModeValue::all;
    try {
        LaneAction shuffleEdit = [this, requested](OperationToken token) -> QCoro::Task<void> {
            // Tested inside the edit, so it compares with the state at the time the edit runs; a
            // repeated request finds nothing left to do.
            if (requested == transport_.shuffleEnabled()) {
                co_return;
            }
            cancelCrossfade();
            const auto entries = queue_.entries();
            const auto current = currentLogicalIndex();
            // Without a current song there is nothing to reorder around, so only the flag and the
            // remembered order change.
            if (entries.isEmpty() || !current) {
                transport_.setShuffleEnabled(requested);
                if (requested) {
                    QStringList ids;
                    for (const auto& e : entries) {
                        ids << e.songId;
                    }
                    transport_.setOriginalOrder(ids);
                } else {
                    transport_.clearOriginalOrder();
                }
                co_return;
            }
            const bool previousShuffle = transport_.shuffleEnabled();
            const auto previousOrder = transport_.originalOrder();
            QStringList ids;
            for (const auto& e : entries) {
                ids << e.songId;
            }
            QList<DeferredQueueEntry> order;
            int newCurrent = 0;
            if (requested) {
                transport_.setOriginalOrder(ids);
                transport_.setShuffleEnabled(true);
                // The current song moves to the front, so newCurrent stays 0 and all the other
                // songs become upcoming.
                order = shuffledWithFirst(entries, *current, random_);
            } else {
                // The permutation holds indexes into the shuffled entries. For shuffled C A B and
                // original A B C it is 1 2 0; with C current at index 0, newCurrent becomes 2.
                // Matching by index rather than id keeps a song queued twice apart.
                const auto permutation = restoreUnshuffledOrder(ids, transport_.originalOrder().value_or(ids));
                transport_.setShuffleEnabled(false);
                transport_.clearOriginalOrder();
                newCurrent = -1;
                for (int i = 0; i < permutation.size(); ++i) {
                    order << entries[permutation[i]];
                    if (permutation[i] == *current) {
                        newCurrent = i;
                    }
                }
            }
            const bool applied = co_await applyQueueOrder(order, *current, newCurrent, token);
            // After a timeout the old queue is back, so the flag and the remembered order must go
            // back with it.
            if (!applied) {
                transport_.setShuffleEnabled(previousShuffle);
                transport_.setOriginalOrder(previousOrder);
            }
        };
        co_await runQueueEdit(std::move(shuffleEdit));
    } catch (const OperationCancelledException&) {
    }
    persistence_.persistQueueStateNow(QString::fromUtf8("set shuffle mode"));
    co_await applyLoopMode();
    publishSnapshot();
}

// Rebuilds the queue around the current song, which stays on the deck: a is its index in the old
// logical queue, b its index in the new order. Only a load timeout brings the old queue back and
// returns false; a cancelled token leaves as an exception.
QCoro::Task<bool> TarloAudioHandler::applyQueueOrder(QList<DeferredQueueEntry> order, int a, int b,
                                                     OperationToken token)
{
    // Taken before the first edit, since the lists below change ahead of the deck and could not be
    // read back afterwards.
    QueueRestorePoint point;
    point.head = queue_.head().items();
    point.window = queue_.window().items();
    point.tail = queue_.tail().items();
    point.windowIndex = player_->currentIndex();
    point.playing = player_->playing();
    point.position = player_->position();
    const QPointer<TarloAudioHandler> self(this);
    bool timedOut = false;
    try {
        const QStringList logical = logicalQueueSongIds();
        // The songs before the current one can stay if its index is the same and their ids match
        // in order. With a and b both 0 there are none, so only the upcoming songs are replaced.
        bool historyUnchanged = a == b;
        for (int i = 0; historyUnchanged && i < a; ++i) {
            historyUnchanged = order[i].songId == logical[i];
        }
        // Turns the logical index into a window row: with 40 songs in the head, index 45 is row 5.
        // n is kept because the deck removal needs the size from before the window shrinks.
        const int w = a - queue_.head().size();
        const int n = queue_.window().size();
        // Upcoming songs.
        if (w + 1 < n) {
            queue_.window().removeRange(w + 1, n);
        }
        queue_.tail().assign(order.mid(b + 1));
        if (w + 1 < n) {
            // Upcoming rows go first, so rows 0 to w keep their numbers for the history removal
            // below.
            co_await queue_.removeDeckRange(w + 1, n, loading_.generation(), QString::fromUtf8("shuffle order upcoming"));
            token.throwIfCancelled();
        }
        if (!historyUnchanged) {
            const QList<DeferredQueueEntry> history = order.mid(0, b);
            // Below 257 songs the whole history goes onto the deck, otherwise at most the 32 songs
            // nearest the current one. With 300 songs and b at 100, the head takes 68 and the deck
            // 32.
            const int o = order.size() < 257 ? int(history.size()) : std::min(32, int(history.size()));
            if (w > 0) {
                queue_.window().removeRange(0, w);
            }
            queue_.head().assign(history.mid(0, history.size() - o));
            if (w > 0) {
                co_await queue_.removeDeckRange(0, w, loading_.generation(), QString::fromUtf8("shuffle order history"));
                token.throwIfCancelled();
            }
            const auto onDeck = history.mid(history.size() - o);
            if (!onDeck.isEmpty()) {
                const auto rows = co_await loadSongRows(onDeck);
                const auto resolved = co_await resolveDeferredEntries(rows, {}, token);
                QStringList dropped;
                for (int i = 0; i < resolved.offsets.size(); ++i) {
                    // An empty offset marks a song that could not be resolved; it is reported as
                    // dropped.
                    if (!resolved.offsets[i]) {
                        dropped << onDeck[i].songId;
                    }
                }
                reportDroppedSongs(dropped, QueueDropReason::rebuild);
                // The current song is at row 0 by now, so inserting there puts the history in
                // front of it.
                co_await queue_.insertPreparedItems(resolved.prepared, 0, QString::fromUtf8("shuffle order history insert"));
            }
        }
        const int total = queue_.length();
        try {
            // The same limit applies ahead: 256 songs ask for the whole tail, 257 for only 32. A
            // source that is temporarily unavailable ends this step, and the order still counts as
            // applied.
            co_await queue_.releaseDeferredTail(total < 257 ? queue_.tail().size() : 32, token);
        } catch (const PlaybackSourceTemporarilyUnavailableException&) {
        }
    } catch (const PlaybackLoadTimeoutException&) {
        // Only noted here, because C++ allows no co_await inside a catch handler; the recovery
        // runs after it.
        timedOut = true;
    }
    if (timedOut && self) {
        // Paused first, so the old order does not play on while the queue
        // goes back onto the deck; a deck that does not answer is ignored.
        try {
            PlaybackDeck* deck = player_.get();
            co_await decks_.heldCall(deck, [deck] { return deck->pause(); }, QString::fromUtf8("shuffle order pause"),
                                  timeouts_.deckCommand);
        } catch (...) {
        }
        if (!self) {
            co_return false;
        }
        // The lists go back first, then recoverQueue() gets the row, play state and position from
        // the same restore point.
        restoreQueuePoint(point);
        co_await recoverQueue(point.windowIndex, point.playing, point.position);
        co_return false;
    }
    if (!self) {
        co_return false;
    }
    applyQueueChange(QString::fromUtf8("shuffle order"));
    co_return true;
}

// One pass runs at a time. A call made meanwhile joins it, and its own arguments are not used.
QCoro::Task<void> TarloAudioHandler::startNextShufflePass(bool shouldPlay, bool crossfade, Micros delayBeforeFade)
{
    if (!transport_.nextPass()) {
        transport_.setNextPass(share(advanceShuffle(shouldPlay, crossfade, delayBeforeFade)));
        auto pass = *transport_.nextPass();
        const QPointer<TarloAudioHandler> self(this);
        // Parameters rather than captures: they are copied into the coroutine frame, while
        // captures would die with the temporary lambda at its first suspension.
        [](Completer<Unit> p, QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
            try {
                co_await p.wait();
            } catch (...) {
            }
            // The comparison keeps a late finish from clearing a newer pass.
            if (self && self->transport_.nextPass() == p) {
                self->transport_.clearNextPass();
            }
        }(pass, self);
    }
    auto pass = *transport_.nextPass();
    co_await pass.wait();
}

// Draws the order of the next pass once the last song is reached, then fades or navigates to its
// first song. A newer load or transport generation makes it give up.
QCoro::Task<void> TarloAudioHandler::advanceShuffle(bool shouldPlay, bool crossfade, Micros delayBeforeFade)
{
    const int load = loading_.generation();
    const int transport = transport_.generation();
    auto stillWanted = [this, load, transport] { return load == loading_.generation() && transport == transport_.generation(); };
    // Shared with the work: a newer load cancels the edit and ends this
    // wait at once, while the work may still run to its end.
    auto applied = std::make_shared<bool>(false);
    try {
        LaneAction orderEdit = [this, stillWanted, applied, crossfade](OperationToken token) -> QCoro::Task<void> {
            if (!stillWanted() || !transport_.shuffleEnabled()) {
                co_return;
            }
            const auto entries = queue_.entries();
            const auto c = currentLogicalIndex();
            if (!c || *c != entries.size() - 1) {
                co_return;
            }
            const QString currentId = entries[*c].songId;
            // Leaves out every entry with the current song's id, duplicates included, so the new
            // pass opens with a different song. If all entries share that id, first stays 0.
            QList<int> others;
            for (int i = 0; i < entries.size(); ++i) {
                if (entries[i].songId != currentId) {
                    others << i;
                }
            }
            int first = 0;
            if (!others.isEmpty()) {
                // The distribution includes both ends, hence the size minus one.
                std::uniform_int_distribution<int> pick(0, int(others.size()) - 1);
                first = others[pick(random_)];
            }
            auto order = shuffledWithFirst(entries, first, random_);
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
                const QString lastId = order.last().songId;
                for (int i = 1; i < order.size(); ++i) {
                    if (order[i].songId != lastId && order[i].songId != currentId) {
                        std::swap(order[0], order[i]);
                        break;
                    }
                }
            }
            // Comes after the checks above, so an edit that gives up leaves a running fade alone.
            cancelCrossfade();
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
        co_await runQueueEdit(std::move(orderEdit));
    } catch (const OperationCancelledException&) {
        co_return;
    }
    if (*applied && stillWanted() && transport_.shuffleEnabled()) {
        navigation_.intent().reset();
        // The fade needs song 0 on the deck, which an empty head ensures. A fading song sits last,
        // so from 257 songs on its long history fills the head and the pass navigates instead.
        if (crossfade && queue_.head().isEmpty()) {
            co_await startCrossfade(0, delayBeforeFade, true);
            co_return;
        }
        const auto decision = navigation_.intent().begin(0);
        navigateTo(decision, QString::fromUtf8("shuffle next pass"), logicalQueueSongIds(), shouldPlay);
    }
}

// ---------------------------------------------------------------- second deck

QCoro::Task<bool> TarloAudioHandler::commandInactiveDeck(PlaybackDeck* deck, std::function<QCoro::Task<void>()> task,
                                                         QString label)
{
    label += QString::fromUtf8(" inactive");
    try {
        co_await decks_.call(deck, std::move(task), label);
    } catch (const TimeoutException&) {
        AppLogger::debug(QString::fromUtf8("Playback operation \"%1\" timed out; the decks are out of step.").arg(label));
        co_return false;
    } catch (...) {
        AppLogger::debug(QString::fromUtf8("Playback operation \"%1\" failed; the decks are out of step.").arg(label));
        co_return false;
    }
    co_return true;
}

} // namespace tarlo
