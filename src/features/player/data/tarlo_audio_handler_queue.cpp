// Shuffle and repeat, the queue window and the queue edits.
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
    LoopMode mode = loopMode_;
    if (mode == LoopMode::all
        && ((shuffleEnabled_ && queue_.length() >= 2) || loading_.pendingIds() || !queue_.tail().isEmpty()
            || !queue_.head().isEmpty())) {
        mode = LoopMode::off;
    }
    return mode;
}

QCoro::Task<void> TarloAudioHandler::applyLoopMode()
{
    const LoopMode mode = deckLoopMode();
    // A deck held for a sidecar start repeats its song rather than run on.
    const LoopMode activeMode = holdDeckOnLoadingSong() ? LoopMode::one : mode;
    const QPointer<TarloAudioHandler> self(this);
    if (player_->loopMode() != activeMode) {
        PlaybackDeck* deck = player_.get();
        {
            std::function<QCoro::Task<void>()> setLoop = [deck, activeMode] {
                return deck->setLoopMode(activeMode);
            };
            PlayerOperationOptions loopOptions = {.timeout = timeouts_.deckCommand, .cancelAfterSuccess = false};
            co_await runPlayerOperation(std::move(setLoop), loading_.generation(), QString::fromUtf8("loop mode"), std::move(loopOptions));
        }
    }
    if (self && secondDeck_ && secondDeck_->loopMode() != mode) {
        co_await commandInactiveDeck(secondDeck_.get(), [&] { return secondDeck_->setLoopMode(mode); }, QString::fromUtf8("loop mode"));
    }
}

bool TarloAudioHandler::isLastOfShufflePass()
{
    const auto current = currentLogicalIndex();
    return shuffleEnabled_ && loopMode_ == LoopMode::all && queue_.length() >= 2 && current
        && *current == queue_.length() - 1;
}

QCoro::Task<void> TarloAudioHandler::setRepeatMode(RepeatModeValue mode)
{
    co_await awaitReady();
    // A prepared offset stream belongs to the order it was made for.
    cancelSeekPreview();
    if (mode != RepeatModeValue::one && isRepeatOneCrossfade()) {
        cancelCrossfade();
    }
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
    co_await applyLoopMode();
    persistence_.persistQueueStateNow(QString::fromUtf8("set repeat mode"));
    publishSnapshot();
}

QCoro::Task<void> TarloAudioHandler::setShuffleMode(ShuffleModeValue mode)
{
    co_await awaitReady();
    cancelSeekPreview();
    const bool requested = mode == ShuffleModeValue::all;
    try {
        LaneAction shuffleEdit = [this, requested](OperationToken token) -> QCoro::Task<void> {
            if (requested == shuffleEnabled_) {
                co_return;
            }
            cancelCrossfade();
            const auto entries = queue_.entries();
            const auto current = currentLogicalIndex();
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
                order = shuffledWithFirst(entries, *current, random_);
            } else {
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
            const bool applied = co_await applyQueueOrder(order, *current, newCurrent, token);
            if (!applied) {
                shuffleEnabled_ = previousShuffle;
                originalOrder_ = previousOrder;
            }
        };
        co_await runQueueEdit(std::move(shuffleEdit));
    } catch (const OperationCancelledException&) {
    }
    persistence_.persistQueueStateNow(QString::fromUtf8("set shuffle mode"));
    co_await applyLoopMode();
    publishSnapshot();
}

QCoro::Task<bool> TarloAudioHandler::applyQueueOrder(QList<DeferredQueueEntry> order, int a, int b,
                                                     OperationToken token)
{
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
        bool historyUnchanged = a == b;
        for (int i = 0; historyUnchanged && i < a; ++i) {
            historyUnchanged = order[i].songId == logical[i];
        }
        const int w = a - queue_.head().size();
        const int n = queue_.window().size();
        // Upcoming songs.
        if (w + 1 < n) {
            queue_.window().removeRange(w + 1, n);
        }
        queue_.tail().assign(order.mid(b + 1));
        if (w + 1 < n) {
            co_await queue_.removeDeckRange(w + 1, n, loading_.generation(), QString::fromUtf8("shuffle order upcoming"));
            token.throwIfCancelled();
        }
        if (!historyUnchanged) {
            const QList<DeferredQueueEntry> history = order.mid(0, b);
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
                    if (!resolved.offsets[i]) {
                        dropped << onDeck[i].songId;
                    }
                }
                reportDroppedSongs(dropped, QueueDropReason::rebuild);
                co_await queue_.insertPreparedItems(resolved.prepared, 0, QString::fromUtf8("shuffle order history insert"));
            }
        }
        const int total = queue_.length();
        try {
            co_await queue_.releaseDeferredTail(total < 257 ? queue_.tail().size() : 32, token);
        } catch (const PlaybackSourceTemporarilyUnavailableException&) {
        }
    } catch (const PlaybackLoadTimeoutException&) {
        timedOut = true;
    }
    if (timedOut && self) {
        // Paused first, so the old order does not play on while the queue
        // goes back onto the deck; a deck that does not answer is ignored.
        try {
            PlaybackDeck* deck = player_.get();
            co_await heldDeckCall(deck, [deck] { return deck->pause(); }, QString::fromUtf8("shuffle order pause"),
                                  timeouts_.deckCommand);
        } catch (...) {
        }
        if (!self) {
            co_return false;
        }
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

QCoro::Task<void> TarloAudioHandler::startNextShufflePass(bool shouldPlay, bool crossfade, Micros delayBeforeFade)
{
    if (!nextPass_) {
        nextPass_ = share(advanceShuffle(shouldPlay, crossfade, delayBeforeFade));
        auto pass = *nextPass_;
        const QPointer<TarloAudioHandler> self(this);
        [](Completer<Unit> p, QPointer<TarloAudioHandler> self) -> QCoro::Task<void> {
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

QCoro::Task<void> TarloAudioHandler::advanceShuffle(bool shouldPlay, bool crossfade, Micros delayBeforeFade)
{
    const int load = loading_.generation();
    const int transport = transportGeneration_;
    auto stillWanted = [this, load, transport] { return load == loading_.generation() && transport == transportGeneration_; };
    // Shared with the work: a newer load cancels the edit and ends this
    // wait at once, while the work may still run to its end.
    auto applied = std::make_shared<bool>(false);
    try {
        LaneAction orderEdit = [this, stillWanted, applied, crossfade](OperationToken token) -> QCoro::Task<void> {
            if (!stillWanted() || !shuffleEnabled_) {
                co_return;
            }
            const auto entries = queue_.entries();
            const auto c = currentLogicalIndex();
            if (!c || *c != entries.size() - 1) {
                co_return;
            }
            const QString currentId = entries[*c].songId;
            QList<int> others;
            for (int i = 0; i < entries.size(); ++i) {
                if (entries[i].songId != currentId) {
                    others << i;
                }
            }
            int first = 0;
            if (!others.isEmpty()) {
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
    if (*applied && stillWanted() && shuffleEnabled_) {
        navigation_.intent().reset();
        if (crossfade && queue_.head().isEmpty()) {
            co_await startCrossfade(0, delayBeforeFade, true);
            co_return;
        }
        const auto decision = navigation_.intent().begin(0);
        navigateTo(decision, QString::fromUtf8("shuffle next pass"), logicalQueueSongIds(), shouldPlay);
    }
}

// ---------------------------------------------------------------- second deck and edit anchor

QCoro::Task<bool> TarloAudioHandler::commandInactiveDeck(PlaybackDeck* deck, std::function<QCoro::Task<void>()> task,
                                                         QString label)
{
    label += QString::fromUtf8(" inactive");
    try {
        co_await deckCall(deck, std::move(task), label);
    } catch (const TimeoutException&) {
        AppLogger::debug(QString::fromUtf8("Playback operation \"%1\" timed out; the decks are out of step.").arg(label));
        co_return false;
    } catch (...) {
        AppLogger::debug(QString::fromUtf8("Playback operation \"%1\" failed; the decks are out of step.").arg(label));
        co_return false;
    }
    co_return true;
}

void TarloAudioHandler::anchorCurrentItem(const std::function<std::optional<int>(int)>& map)
{
    std::optional<int> c;
    if (loading_.editAnchor()) {
        for (int i = 0; i < queue_.window().size(); ++i) {
            if (queue_.window()[i].id == loading_.editAnchor()->item.id) {
                c = i;
                break;
            }
        }
    } else {
        c = player_->currentIndex();
    }
    const std::optional<int> d = loading_.editAnchor() ? loading_.editAnchorDeckIndex() : player_->currentIndex();
    loading_.clearEditAnchor();
    loading_.clearEditAnchorDeckIndex();
    if (!c || !d || *c < 0 || *c >= queue_.window().size()) {
        return;
    }
    const auto mapped = map(*c);
    if (!mapped || *mapped == *d) {
        return;
    }
    loading_.setEditAnchorDeckIndex(d);
    loading_.setEditAnchor(TarloQueueReplacementMetadataAnchor{*mapped, queue_.window()[*c]});
}

// ---------------------------------------------------------------- edits

QCoro::Task<QStringList> TarloAudioHandler::expandIds(QStringList ids, bool expand)
{
    const auto settings = inputs_.readRuntimeSettings();
    const auto expansion = co_await inputs_.matchFlowDao->expandMatchFlows(ids, expand && settings.matchFlowEnabled, 0);
    QStringList out;
    for (const auto& id : expansion.songIds) {
        if (!id.trimmed().isEmpty()) {
            out << id.trimmed();
        }
    }
    co_return out;
}

QCoro::Task<void> TarloAudioHandler::startQueueFromSongIds(QStringList ids, OperationToken token)
{
    QStringList canonical;
    for (const auto& id : ids) {
        canonical << canonicalSongId(id);
    }
    const auto expansion = co_await inputs_.matchFlowDao->expandMatchFlows(canonical, false, 0);
    shuffleEnabled_ = false;
    originalOrder_.reset();
    const auto rows = co_await inputs_.libraryDao->getSongsByIds(expansion.songIds);
    token.throwIfCancelled();
    if (rows.isEmpty()) {
        co_await clearQueueOnDecks(false);
        co_return;
    }
    co_await replaceQueueAtOnce(rows, true, true, expansion.startIndex, token);
}

QCoro::Task<void> TarloAudioHandler::resumeAfterCompletedInsert(int at, bool wasCompleted, bool wasPlaying)
{
    if (!wasPlaying || !(wasCompleted || player_->processingState() == ProcessingState::completed)) {
        co_return;
    }
    if (at < 0 || at >= queue_.window().size()) {
        co_return;
    }
    loading_.clearAnchor();
    loading_.clearEditAnchor();
    // The deck's seek is bounded: a deck that does not answer is rebuilt and
    // the queue put back on it, and the edit fails with the time-out.
    const QString songId = queue_.window()[at].id;
    std::function<QCoro::Task<void>()> moveToStart = [this, at] { return seekToIndexAndWait(at); };
    PlayerOperationOptions resumeOptions = {.timeout = timeouts_.deckCommand, .songId = songId,
                                            .reloadQueueOnTimeout = true, .cancelAfterSuccess = false};
    co_await runPlayerOperation(std::move(moveToStart), loading_.generation(), QString::fromUtf8("resume after insert"),
                                std::move(resumeOptions));
    if (at >= queue_.window().size() || queue_.window()[at].id != songId) {
        co_return;
    }
    if (PlaybackDeck* second = secondDeck_.get()) {
        co_await commandInactiveDeck(second, [second, at] { return second->seek(Micros(0), at); },
                                     QString::fromUtf8("resume after insert"));
    }
    setMediaItem(queue_.window()[at]);
    launchDetached(playWithFocus(), QString::fromUtf8("Resume after insert"));
}

QCoro::Task<void> TarloAudioHandler::moveQueueItem(int from, int to)
{
    LaneAction moveEdit = [this, from, to](OperationToken token) -> QCoro::Task<void> {
        const int total = queue_.length();
        if (total == 0 || from < 0 || from >= total || to < 0 || to > total) {
            co_return;
        }
        cancelSeekPreview();
        const int adjusted = from < to ? to - 1 : std::clamp(to, 0, total - 1);
        if (adjusted == from) {
            co_return;
        }
        int h = queue_.head().size();
        if (from < h && adjusted < h) {
            queue_.head().move(from, adjusted);
            applyQueueChange(QString::fromUtf8("reorder queue"));
            co_return;
        }
        if (std::min(from, adjusted) < h) {
            co_await queue_.releasePlayedSongs(h - std::min(from, adjusted), token);
            token.throwIfCancelled();
            if (queue_.length() != total) {
                co_return;
            }
            h = queue_.head().size();
        }
        const int f = from - h;
        const int tRaw = to - h;
        int n = queue_.window().size();
        const int t = f < tRaw ? tRaw - 1 : std::clamp(tRaw, 0, total - h - 1);
        if (t == f) {
            co_return;
        }
        if (f >= n && t >= n) {
            queue_.tail().move(f - n, t - n);
        } else if (f < n) {
            if (t >= n && player_->currentIndex() == f) {
                try {
                    co_await queue_.releaseDeferredTail(t - n + 1, token);
                } catch (const PlaybackSourceTemporarilyUnavailableException&) {
                }
                token.throwIfCancelled();
                n = queue_.window().size();
            }
            if (t < n) {
                anchorCurrentItem([f, t](int i) -> std::optional<int> {
                    if (i == f) {
                        return t;
                    }
                    if (f < t && i > f && i <= t) {
                        return i - 1;
                    }
                    if (t < f && i >= t && i < f) {
                        return i + 1;
                    }
                    return i;
                });
                const QString songId = queue_.window()[f].id;
                queue_.window().move(f, t);
                diagnostics_.countNativeMove();
                {
                    std::function<QCoro::Task<void>(PlaybackDeck&)> moveSource = [f, t](PlaybackDeck& d) { return d.moveAudioSource(f, t); };
                    std::function<bool(PlaybackDeck&)> reachesBoth = [f, t](PlaybackDeck& d) { return d.sequence().size() > std::max(f, t); };
                    co_await queue_.editDecks(QString::fromUtf8("reorder queue"), std::move(moveSource), songId, std::move(reachesBoth));
                }
            } else {
                anchorCurrentItem([f](int i) -> std::optional<int> {
                    if (i == f) {
                        return std::nullopt;
                    }
                    return i > f ? i - 1 : i;
                });
                const auto item = queue_.window()[f];
                queue_.window().removeAt(f);
                queue_.tail().insert(t - queue_.window().size(), queue_.entryForItem(item));
                {
                    std::function<QCoro::Task<void>(PlaybackDeck&)> removeSource = [f](PlaybackDeck& d) { return d.removeAudioSourceAt(f); };
                    std::function<bool(PlaybackDeck&)> reachesIndex = [f](PlaybackDeck& d) { return d.sequence().size() > f; };
                    co_await queue_.editDecks(QString::fromUtf8("reorder behind window"), std::move(removeSource), item.id, std::move(reachesIndex));
                }
            }
        } else {
            const int tailIndex = f - n;
            const auto entry = queue_.tail()[tailIndex];
            queue_.tail().removeAt(tailIndex);
            try {
                QList<DeferredQueueEntry> one;
                one << entry;
                const auto rows = co_await loadSongRows(std::move(one));
                const auto resolved = co_await resolveDeferredEntries(rows, {}, token);
                anchorCurrentItem([t](int i) -> std::optional<int> { return i >= t ? std::optional<int>(i + 1) : std::nullopt; });
                const auto inserted = co_await queue_.insertPreparedItems(resolved.prepared, t, QString::fromUtf8("reorder into window"));
                if (inserted.isEmpty()) {
                    diagnostics_.countDroppedTailSong();
                    reportDroppedSongs(QStringList(entry.songId), QueueDropReason::insert);
                }
            } catch (...) {
                queue_.tail().insert(std::min(tailIndex, queue_.tail().size()), entry);
                throw;
            }
        }
        applyQueueChange(QString::fromUtf8("reorder queue"));
    };
    co_await runQueueEdit(std::move(moveEdit));
}

QCoro::Task<void> TarloAudioHandler::removeQueueItemAt(int index)
{
    cancelSeekPreview();
    LaneAction removeEdit = [this, index](OperationToken token) -> QCoro::Task<void> {
        const int h = queue_.head().size();
        if (index >= 0 && index < h && queue_.length() >= 2) {
            queue_.head().removeAt(index);
            applyQueueChange(QString::fromUtf8("remove at"));
            co_return;
        }
        int d = index - h;
        if (index < 0 || d < 0 || d >= queue_.window().size() + queue_.tail().size()) {
            co_return;
        }
        if (queue_.length() == 1) {
            co_await clearQueueOnDecks(true);
            co_return;
        }
        if (d < queue_.window().size()) {
            if (d == queue_.window().size() - 1 && !queue_.tail().isEmpty()) {
                try {
                    co_await queue_.releaseDeferredTail(window_.releaseBatch, token);
                } catch (const PlaybackSourceTemporarilyUnavailableException&) {
                }
                token.throwIfCancelled();
            }
            // A seek into the song removed has nothing left to land on.
            const auto current = currentEntry();
            if ((current.index ? current.index : player_->currentIndex()) == d) {
                lanes_.seek().cancelAll();
                supersedePendingSeek();
            }
            anchorCurrentItem([d](int i) -> std::optional<int> {
                if (i == d) {
                    return std::nullopt;
                }
                return i > d ? i - 1 : i;
            });
            const QString songId = queue_.window()[d].id;
            queue_.window().removeAt(d);
            {
                std::function<QCoro::Task<void>(PlaybackDeck&)> removeSource = [d](PlaybackDeck& deck) { return deck.removeAudioSourceAt(d); };
                std::function<bool(PlaybackDeck&)> reachesIndex = [d](PlaybackDeck& deck) { return deck.sequence().size() > d; };
                co_await queue_.editDecks(QString::fromUtf8("remove queue item"), std::move(removeSource), songId, std::move(reachesIndex));
            }
            const auto entry = currentEntry();
            if (entry.item && entry.index && *entry.index < queue_.window().size()) {
                setMediaItem(entry.item);
            }
            applyQueueChange(QString::fromUtf8("remove at"));
            co_return;
        }
        queue_.tail().removeAt(d - queue_.window().size());
        if (queue_.tail().isEmpty()) {
            co_await applyLoopMode();
        }
        persistence_.scheduleQueuePersistence(QString::fromUtf8("remove at"));
        publishSnapshot();
    };
    co_await runQueueEdit(std::move(removeEdit));
}

QCoro::Task<void> TarloAudioHandler::retainCurrentQueueItem(QString songId)
{
    auto future = lanes_.main().enqueueNavigation([this, songId](OperationToken token) -> QCoro::Task<void> {
        co_await awaitReady();
        co_await persistence_.prepareRestoredQueue(token);
        const QString id = songId.trimmed();
        if (id.isEmpty()) {
            co_return;
        }
        if (queue_.window().isEmpty()) {
            co_await startQueueFromSongIds(QStringList(id), token);
            co_return;
        }
        token.throwIfCancelled();
        bool started = false;
        auto body = [this, id, token, &started]() -> QCoro::Task<void> {
            cancelCrossfade();
            std::optional<int> at;
            const auto entry = currentEntry();
            const auto c = entry.index ? entry.index : player_->currentIndex();
            if (c && *c < queue_.window().size() && queue_.window()[*c].id == id) {
                at = c;
            }
            for (int i = 0; !at && i < queue_.window().size(); ++i) {
                if (queue_.window()[i].id == id) {
                    at = i;
                }
            }
            if (!at) {
                started = true;
                co_await startQueueFromSongIds(QStringList(id), token);
                co_return;
            }
            shuffleEnabled_ = false;
            originalOrder_.reset();
            if (queue_.window().size() == 1 && queue_.head().isEmpty() && queue_.tail().isEmpty()) {
                co_return;
            }
            const bool wasPlaying = player_->playing();
            const int n = queue_.window().size();
            if (*at + 1 < n) {
                co_await queue_.removeDeckRange(*at + 1, n, loading_.generation(), QString::fromUtf8("retain current remove after"));
                queue_.window().removeRange(*at + 1, n);
                token.throwIfCancelled();
            }
            if (*at > 0) {
                co_await queue_.removeDeckRange(0, *at, loading_.generation(), QString::fromUtf8("retain current remove before"));
                queue_.window().removeRange(0, *at);
                token.throwIfCancelled();
            }
            queue_.head().clear();
            queue_.tail().clear();
            queue_.clearReleaseBackOff();
            loading_.clearAnchor();
            loading_.clearEditAnchor();
            loading_.clearPendingIds();
            setMediaItem(queue_.window()[0]);
            if (wasPlaying && !player_->playing()) {
                launchDetached(playWithFocus(), QString::fromUtf8("Resume after retain"));
            }
        };
        co_await lanes_.serialization().run(body);
        if (started) {
            co_return;
        }
        co_await applyLoopMode();
        publishMediaQueue();
        co_await persistence_.persistWholeQueue(QString::fromUtf8("retain current queue item"));
        publishSnapshot();
    });
    co_await future.wait();
}

QCoro::Task<void> TarloAudioHandler::playNext(QStringList songIds)
{
    LaneAction playNextEdit = [this, songIds](OperationToken token) -> QCoro::Task<void> {
        const QStringList ids = co_await expandIds(songIds, true);
        if (ids.isEmpty()) {
            co_return;
        }
        if (queue_.window().isEmpty()) {
            co_await startQueueFromSongIds(ids, token);
            co_return;
        }
        QList<DeferredQueueEntry> entries;
        for (const auto& id : ids) {
            entries << DeferredQueueEntry{id, std::nullopt};
        }
        const auto rows = co_await loadSongRows(entries);
        const auto resolved = co_await resolveDeferredEntries(rows, {}, token);
        if (resolved.prepared.isEmpty()) {
            co_return;
        }
        token.throwIfCancelled();
        const bool wasPlaying = player_->playing();
        const bool wasCompleted = player_->processingState() == ProcessingState::completed;
        const int c = std::clamp(player_->currentIndex().value_or(0), 0, std::max(0, queue_.window().size() - 1));
        const int p = std::min(c + 1, queue_.window().size());
        const int linearCurrent = c + queue_.head().size();
        // The current entry's own place in the linear order, taken before the
        // insert: a song queued twice is told apart by which copy it is.
        std::optional<int> place;
        if (shuffleEnabled_ && originalOrder_) {
            const QStringList logical = logicalQueueSongIds();
            if (linearCurrent < logical.size()) {
                const QString currentId = logical[linearCurrent];
                const int copy = int(std::count(logical.begin(), logical.begin() + linearCurrent, currentId));
                int seen = 0;
                for (int i = 0; i < originalOrder_->size(); ++i) {
                    if ((*originalOrder_)[i] == currentId && seen++ == copy) {
                        place = i;
                        break;
                    }
                }
            }
        }
        const auto inserted = co_await queue_.insertPreparedItems(resolved.prepared, p, QString::fromUtf8("play next insert"));
        if (inserted.isEmpty()) {
            co_return;
        }
        if (shuffleEnabled_ && originalOrder_) {
            const int after = place.value_or(-1);
            QStringList added;
            for (const auto& item : inserted) {
                added << item.item.id;
            }
            for (int k = 0; k < added.size(); ++k) {
                originalOrder_->insert(after + 1 + k, added[k]);
            }
        }
        std::exception_ptr resumeFailure;
        try {
            co_await resumeAfterCompletedInsert(p, wasCompleted, wasPlaying);
        } catch (...) {
            resumeFailure = std::current_exception();
        }
        // The songs are in the queue whether or not playback resumed.
        applyQueueChange(QString::fromUtf8("play next"));
        if (resumeFailure) {
            std::rethrow_exception(resumeFailure);
        }
    };
    co_await runQueueEdit(std::move(playNextEdit));
}

QCoro::Task<void> TarloAudioHandler::addToQueue(QStringList songIds, bool expandMatchFlows,
                                                std::function<void()> onQueueEditStart)
{
    LaneAction addEdit = [this, songIds, expandMatchFlows, onQueueEditStart](OperationToken token) -> QCoro::Task<void> {
        if (onQueueEditStart) {
            onQueueEditStart();
        }
        const QStringList ids = co_await expandIds(songIds, expandMatchFlows);
        if (ids.isEmpty()) {
            co_return;
        }
        if (queue_.window().isEmpty()) {
            co_await startQueueFromSongIds(ids, token);
            co_return;
        }
        QList<DeferredQueueEntry> entries;
        for (const auto& id : ids) {
            entries << DeferredQueueEntry{id, std::nullopt};
        }
        if (!queue_.tail().isEmpty()) {
            queue_.tail().append(entries);
            applyQueueChange(QString::fromUtf8("add to queue"));
            co_return;
        }
        const auto direct = entries.mid(0, window_.directInsertLimit);
        const auto rest = entries.mid(window_.directInsertLimit);
        bool changed = false;
        std::exception_ptr resumeFailure;
        const auto rows = co_await loadSongRows(direct);
        const auto resolved = co_await resolveDeferredEntries(rows, {}, token);
        if (!resolved.prepared.isEmpty()) {
            const bool wasPlaying = player_->playing();
            const bool wasCompleted = player_->processingState() == ProcessingState::completed;
            const int at = queue_.window().size();
            const auto inserted = co_await queue_.insertPreparedItems(resolved.prepared, at, QString::fromUtf8("add to queue append"));
            changed = !inserted.isEmpty();
            try {
                co_await resumeAfterCompletedInsert(at, wasCompleted, wasPlaying);
            } catch (...) {
                resumeFailure = std::current_exception();
            }
        }
        // The songs are in the queue whether or not playback resumed.
        if (!rest.isEmpty()) {
            queue_.tail().append(rest);
            changed = true;
        }
        if (!resumeFailure) {
            co_await applyLoopMode();
        }
        if (changed) {
            applyQueueChange(QString::fromUtf8("add to queue"));
        }
        if (resumeFailure) {
            std::rethrow_exception(resumeFailure);
        }
    };
    co_await runQueueEdit(std::move(addEdit));
}

QCoro::Task<QueueBatchEditResult> TarloAudioHandler::insertQueueRuns(QList<QueueInsertRun> runs)
{
    if (std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.songs.isEmpty(); })) {
        co_return QueueBatchEditResult{};
    }
    auto result = std::make_shared<QueueBatchEditResult>();
    LaneAction insertRunsEdit = [this, runs, result](OperationToken token) mutable -> QCoro::Task<void> {
        std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.index > b.index; });
        bool changed = false;
        for (const auto& run : runs) {
            if (run.songs.isEmpty()) {
                continue;
            }
            const int total = queue_.length();
            const int index = std::clamp(run.index, 0, total);
            QList<DeferredQueueEntry> entries;
            for (const auto& row : run.songs) {
                entries << queue_.entryForRow(row);
            }
            const int h = queue_.head().size();
            const int n = queue_.window().size();
            if (index < h) {
                queue_.head().insert(index, entries);
                changed = true;
            } else if (index - h < n || (queue_.tail().isEmpty() && run.songs.size() <= window_.directInsertLimit)) {
                QList<std::optional<SongsTableData>> rows;
                for (const auto& row : run.songs) {
                    rows << row;
                }
                const auto resolved = co_await resolveDeferredEntries(rows, {}, token);
                for (int i = 0; i < resolved.offsets.size(); ++i) {
                    if (!resolved.offsets[i]) {
                        result->droppedSongIds << run.songs[i].id;
                    }
                }
                const int at = std::min(index - h, queue_.window().size());
                const auto inserted = co_await queue_.insertPreparedItems(resolved.prepared, at, QString::fromUtf8("insert queue run"));
                for (int k = int(inserted.size()); k < resolved.prepared.size(); ++k) {
                    result->droppedSongIds << resolved.prepared[k].item.id;
                }
                changed = changed || !inserted.isEmpty();
            } else {
                queue_.tail().insert(std::min(index - h - n, queue_.tail().size()), entries);
                changed = true;
            }
        }
        if (changed) {
            co_await applyLoopMode();
            applyQueueChange(QString::fromUtf8("insert queue runs"));
        }
    };
    co_await runQueueEdit(std::move(insertRunsEdit));
    co_return *result;
}

QCoro::Task<QueueBatchEditResult> TarloAudioHandler::mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                                   std::function<int(int)> random)
{
    LaneAction mergeEdit = [this, rows, insertIndex, random](OperationToken) -> QCoro::Task<void> {
        if (rows.isEmpty() || queue_.window().isEmpty()) {
            co_return;
        }
        QList<DeferredQueueEntry> incoming;
        for (const auto& row : rows) {
            incoming << queue_.entryForRow(row);
        }
        int b = std::max(insertIndex - queue_.head().size(), player_->currentIndex().value_or(0) + 3);
        if (!queue_.tail().isEmpty()) {
            b = std::max(b, queue_.window().size());
        }
        if (b < queue_.window().size()) {
            co_await queue_.deferWindowFrom(b);
        }
        const int k = std::max(b - queue_.window().size(), 0);
        const int from = std::min(k, queue_.tail().size());
        const auto existing = queue_.tail().items().mid(from);
        for (int i = int(incoming.size()); i >= 2; --i) {
            std::swap(incoming[i - 1], incoming[random(i)]);
        }
        QList<DeferredQueueEntry> merged;
        int r = 0;
        int e = 0;
        while (r < incoming.size() || e < existing.size()) {
            const int rl = int(incoming.size()) - r;
            const int el = int(existing.size()) - e;
            if (rl == 0 || (el > 0 && random(rl + el) >= rl)) {
                merged << existing[e++];
            } else {
                merged << incoming[r++];
            }
        }
        if (from < queue_.tail().size()) {
            queue_.tail().removeRange(from, queue_.tail().size());
        }
        queue_.tail().append(merged);
        co_await applyLoopMode();
        applyQueueChange(QString::fromUtf8("merge upcoming"));
    };
    co_await runQueueEdit(std::move(mergeEdit));
    co_return QueueBatchEditResult{};
}

QCoro::Task<void> TarloAudioHandler::refreshQueueMetadata()
{
    if (pendingMetadataRefresh_) {
        auto pending = *pendingMetadataRefresh_;
        co_await pending.wait();
        co_return;
    }
    Completer<Unit> started;
    pendingMetadataRefresh_ = started;
    try {
        LaneAction refreshEdit = [this, started](OperationToken) -> QCoro::Task<void> {
                if (pendingMetadataRefresh_ == started) {
                    pendingMetadataRefresh_.reset();
                }
                QStringList ids;
                for (const auto& item : queue_.window().items()) {
                    ids << item.id;
                }
                const auto rows = co_await inputs_.libraryDao->getSongsByIds(ids);
                QHash<QString, SongsTableData> byId;
                for (const auto& row : rows) {
                    byId.insert(row.id, row);
                }
                const auto current = currentEntry();
                // The incoming song of a running fade keeps the level it fades in at.
                std::optional<QString> fadeTarget;
                if (crossfade_.active() && crossfade_.targetIndex() && *crossfade_.targetIndex() >= 0
                    && *crossfade_.targetIndex() < queue_.window().size()) {
                    fadeTarget = queue_.window()[*crossfade_.targetIndex()].id;
                }
                bool changed = false;
                for (int i = 0; i < queue_.window().size(); ++i) {
                    const auto& item = queue_.window()[i];
                    if ((current.item && current.item->id == item.id) || item.id == fadeTarget
                        || !byId.contains(item.id)) {
                        continue;
                    }
                    const auto fresh = queueItemExtras(byId.value(item.id));
                    auto copy = item;
                    for (const auto& entry : fresh.entries()) {
                        if (entry.first.startsWith(QLatin1String("replayGain"))) {
                            copy.extras.set(entry.first, entry.second);
                        }
                    }
                    if (!(copy == item)) {
                        queue_.window().replaceQuietly(i, copy);
                        changed = true;
                    }
                }
                if (changed) {
                    publishMediaQueue();
                    publishSnapshot();
                    launchDetached(sendReplayGainLevels(), QStringLiteral("ReplayGain levels after a queue metadata refresh"));
                }
            };
        co_await runQueueEdit(std::move(refreshEdit), false);
    } catch (...) {
        started.complete();
        if (pendingMetadataRefresh_ == started) {
            pendingMetadataRefresh_.reset();
        }
        throw;
    }
    started.complete();
}

} // namespace tarlo
