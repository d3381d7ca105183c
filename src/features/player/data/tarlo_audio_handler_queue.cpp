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
        && ((shuffleEnabled_ && logicalLength() >= 2) || loading_.pendingIds() || !deferredTail_.isEmpty()
            || !deferredHead_.isEmpty())) {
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
    return shuffleEnabled_ && loopMode_ == LoopMode::all && logicalLength() >= 2 && current
        && *current == logicalLength() - 1;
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
            const auto entries = logicalEntries();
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
    point.head = deferredHead_.items();
    point.window = windowItems_.items();
    point.tail = deferredTail_.items();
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
        const int w = a - deferredHead_.size();
        const int n = windowItems_.size();
        // Upcoming songs.
        if (w + 1 < n) {
            windowItems_.removeRange(w + 1, n);
        }
        deferredTail_.assign(order.mid(b + 1));
        if (w + 1 < n) {
            co_await removeDeckRange(w + 1, n, loading_.generation(), QString::fromUtf8("shuffle order upcoming"));
            token.throwIfCancelled();
        }
        if (!historyUnchanged) {
            const QList<DeferredQueueEntry> history = order.mid(0, b);
            const int o = order.size() < 257 ? int(history.size()) : std::min(32, int(history.size()));
            if (w > 0) {
                windowItems_.removeRange(0, w);
            }
            deferredHead_.assign(history.mid(0, history.size() - o));
            if (w > 0) {
                co_await removeDeckRange(0, w, loading_.generation(), QString::fromUtf8("shuffle order history"));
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
                co_await insertPreparedItems(resolved.prepared, 0, QString::fromUtf8("shuffle order history insert"));
            }
        }
        const int total = logicalLength();
        try {
            co_await releaseDeferredTail(total < 257 ? deferredTail_.size() : 32, token);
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
            const auto entries = logicalEntries();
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
        if (crossfade && deferredHead_.isEmpty()) {
            co_await startCrossfade(0, delayBeforeFade, true);
            co_return;
        }
        const auto decision = navigation_.intent().begin(0);
        navigateTo(decision, QString::fromUtf8("shuffle next pass"), logicalQueueSongIds(), shouldPlay);
    }
}

// ---------------------------------------------------------------- queue window

void TarloAudioHandler::windowUpkeep()
{
    if (disposed_) {
        return;
    }
    if (shouldReleaseTail()) {
        lanes_.main().tryEnqueueIdle([this](OperationToken token) -> QCoro::Task<void> {
            if (!shouldReleaseTail()) {
                co_return;
            }
            const QPointer<TarloAudioHandler> self(this);
            try {
                co_await releaseDeferredTail(window_.releaseBatch, token);
            } catch (const OperationCancelledException&) {
                throw;
            } catch (...) {
                if (!self) {
                    co_return;
                }
                const int n = ++releaseFailures_;
                const qint64 delay = std::min<qint64>(60, qint64(1) << std::min(n, 6));
                releaseRetryNotBeforeMs_ = clock_->nowMs() + delay * 1000;
                releaseRetryTimer_->start(std::chrono::seconds(delay), [this, self] {
                    if (self) {
                        windowUpkeep();
                    }
                });
                AppLogger::warning(playbackWarning(QString::fromUtf8("Deferred queue release failed; retrying in %1s. ").arg(delay),
                                             std::current_exception()));
            }
        });
    } else if (shouldTrimPlayed()) {
        lanes_.main().tryEnqueueIdle([this](OperationToken token) { return trimPlayedSongs(token); });
    }
}

bool TarloAudioHandler::windowMayMove() const
{
    // A song cut short is rebuilt at its deck index, a station has no
    // window, and a running fade holds both decks in step: none of them
    // may see the window shift under it.
    return !recovery_.prematureEnd() && !radio_.station() && !crossfade_.active() && !loading_.isLoading() && !loading_.pendingIds();
}

bool TarloAudioHandler::shouldReleaseTail() const
{
    if (deferredTail_.isEmpty() || !windowMayMove() || player_->sequence().isEmpty()) {
        return false;
    }
    if (releaseRetryNotBeforeMs_ && clock_->nowMs() < *releaseRetryNotBeforeMs_) {
        return false;
    }
    return windowItems_.size() - player_->currentIndex().value_or(0) - 1 < window_.refillThreshold;
}

bool TarloAudioHandler::shouldTrimPlayed() const
{
    if (!windowMayMove()) {
        return false;
    }
    const auto c = player_->currentIndex();
    return c && *c < windowItems_.size() && *c > window_.keepBehind + window_.trimSlack
        && logicalLength() > window_.windowingThreshold;
}

QCoro::Task<QList<std::optional<int>>> TarloAudioHandler::releaseDeferredTail(int count,
                                                                              std::optional<OperationToken> token)
{
    QList<std::optional<int>> result;
    if (deferredTail_.isEmpty() || count < 1) {
        co_return result;
    }
    count = std::min(count, deferredTail_.size());
    const auto entries = deferredTail_.items().mid(0, count);
    const int windowRevision = windowItems_.structureRevision();
    const int tailRevision = deferredTail_.structureRevision();
    const QPointer<TarloAudioHandler> self(this);
    const auto rows = co_await loadSongRows(entries);
    if (!self || (token && token->isCancelled())) {
        throw OperationCancelledException();
    }
    std::optional<int> firstUnavailable;
    QList<std::optional<PreparedQueueItem>> prepared;
    for (int start = 0; start < rows.size() && !firstUnavailable; start += window_.resolveChunk) {
        const int end = std::min(int(rows.size()), start + window_.resolveChunk);
        QList<std::optional<Completer<std::optional<PreparedQueueItem>>>> pending;
        for (int i = start; i < end; ++i) {
            if (!rows[i]) {
                pending << std::nullopt;
                continue;
            }
            pending << share(prepareQueueFillItem(*rows[i], [&firstUnavailable, i] {
                if (!firstUnavailable || i < *firstUnavailable) {
                    firstUnavailable = i;
                }
            }));
        }
        for (auto& p : pending) {
            std::optional<PreparedQueueItem> item;
            if (p) {
                item = co_await p->wait();
            }
            prepared << item;
        }
        if (!self || (token && token->isCancelled())) {
            throw OperationCancelledException();
        }
    }
    if (firstUnavailable) {
        count = *firstUnavailable;
        if (count == 0) {
            throw PlaybackSourceTemporarilyUnavailableException(QString::fromUtf8("Deferred songs are not playable right now."));
        }
    }
    QList<PreparedQueueItem> items;
    QStringList dropped;
    for (int i = 0; i < count; ++i) {
        if (i < prepared.size() && prepared[i]) {
            result << int(items.size());
            items << *prepared[i];
        } else {
            result << std::nullopt;
            dropped << entries[i].songId;
        }
    }
    if (windowItems_.structureRevision() != windowRevision || deferredTail_.structureRevision() != tailRevision) {
        throw OperationCancelledException();
    }
    std::optional<int> mirrorAt;
    if (!items.isEmpty()) {
        IndexedSourceList sources;
        for (const auto& item : items) {
            sources << item.audioSource;
        }
        const int oldLength = windowItems_.size();
        const bool secondInStep = secondDeck_ && secondDeck_->sequence().size() == oldLength;
        replayGain_.attachInsertedLevels(items, oldLength);
        PlaybackDeck* deck = player_.get();
        {
            std::function<QCoro::Task<void>()> appendReleased = [deck, sources] { return deck->addAudioSources(sources); };
            PlayerOperationOptions releaseOptions = {.songId = items.first().item.id, .reloadQueueOnTimeout = true,
                                     .cancelAfterSuccess = false};
            co_await runPlayerOperation(std::move(appendReleased), loading_.generation(), QString::fromUtf8("release deferred queue"), std::move(releaseOptions));
        }
        if (!self) {
            throw OperationCancelledException();
        }
        for (const auto& item : items) {
            windowItems_.append(item.item);
        }
        mirrorAt = secondInStep ? std::optional<int>(oldLength) : std::nullopt;
    }
    deferredTail_.removeRange(0, count);
    if (mirrorAt && secondDeck_) {
        co_await mirrorOntoInactiveDeck(secondDeck_.get(), items, *mirrorAt, QString::fromUtf8("release deferred queue"));
        if (!self) {
            throw OperationCancelledException();
        }
    }
    reportDroppedSongs(dropped, QueueDropReason::release);
    diagnostics_.countTailRelease(int(items.size()), int(dropped.size()));
    releaseFailures_ = 0;
    releaseRetryNotBeforeMs_.reset();
    if (deferredTail_.isEmpty()) {
        co_await applyLoopMode();
    }
    publishMediaQueue();
    publishSnapshot();
    if (!dropped.isEmpty()) {
        persistence_.scheduleQueuePersistence(QString::fromUtf8("deferred queue drop"));
    }
    co_return result;
}

QCoro::Task<void> TarloAudioHandler::releasePlayedSongs(int count, std::optional<OperationToken> token)
{
    if (deferredHead_.isEmpty() || count < 1) {
        co_return;
    }
    const int take = std::min(count, deferredHead_.size());
    const int s = deferredHead_.size() - take;
    const auto entries = deferredHead_.items().mid(s);
    const auto rows = co_await loadSongRows(entries);
    int lastUnavailable = -1;
    std::function<void(int)> noteUnavailable = [&lastUnavailable](int i) { lastUnavailable = std::max(lastUnavailable, i); };
    const auto resolved = co_await resolveDeferredEntries(rows, std::move(noteUnavailable), token);
    const int i0 = lastUnavailable + 1;
    if (i0 == take) {
        throw PlaybackSourceTemporarilyUnavailableException(QString::fromUtf8("Played songs are not playable right now."));
    }
    const auto removed = deferredHead_.items().mid(s + i0);
    deferredHead_.removeRange(s + i0, deferredHead_.size());
    QList<PreparedQueueItem> items;
    QStringList dropped;
    for (int k = i0; k < take; ++k) {
        if (resolved.offsets[k]) {
            items << resolved.prepared[*resolved.offsets[k]];
        } else {
            dropped << entries[k].songId;
        }
    }
    QList<PreparedQueueItem> inserted;
    try {
        inserted = co_await insertPreparedItems(items, 0, QString::fromUtf8("release played songs"));
    } catch (...) {
        deferredHead_.append(removed);
        throw;
    }
    if (inserted.size() < items.size()) {
        for (int k = int(inserted.size()); k < items.size(); ++k) {
            dropped << items[k].item.id;
        }
    }
    reportDroppedSongs(dropped, QueueDropReason::release);
    applyQueueChange(QString::fromUtf8("release played songs"));
}

QCoro::Task<void> TarloAudioHandler::trimPlayedSongs(OperationToken token)
{
    const auto c = player_->currentIndex();
    if (!c || !shouldTrimPlayed()) {
        co_return;
    }
    const int a = *c - window_.keepBehind;
    try {
        for (int i = 0; i < a; ++i) {
            deferredHead_.append(entryForItem(windowItems_[i]));
        }
        windowItems_.removeRange(0, a);
        co_await removeDeckRange(0, a, loading_.generation(), QString::fromUtf8("trim played songs"));
        token.throwIfCancelled();
        co_await applyLoopMode();
        applyQueueChange(QString::fromUtf8("trim played songs"));
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Trimming played songs failed. "), std::current_exception()));
    }
}

QCoro::Task<void> TarloAudioHandler::deferWindowFrom(int index)
{
    const int n = windowItems_.size();
    if (index >= n) {
        co_return;
    }
    PlaybackDeck* second = secondDeck_ && secondDeck_->sequence().size() == n ? secondDeck_.get() : nullptr;
    PlaybackDeck* deck = player_.get();
    const QPointer<TarloAudioHandler> self(this);
    {
        std::function<QCoro::Task<void>()> removeDeferred = [deck, index, n] { return deck->removeAudioSourceRange(index, n); };
        PlayerOperationOptions removeOptions = {.timeout = timeouts_.deckCommand, .songId = windowItems_[index].id,
                                 .reloadQueueOnTimeout = true, .cancelAfterSuccess = false};
        co_await runPlayerOperation(std::move(removeDeferred), loading_.generation(), QString::fromUtf8("defer materialised queue"), std::move(removeOptions));
    }
    if (!self) {
        throw OperationCancelledException();
    }
    QList<DeferredQueueEntry> entries;
    for (int i = index; i < n; ++i) {
        entries << entryForItem(windowItems_[i]);
    }
    windowItems_.removeRange(index, n);
    deferredTail_.insert(0, entries);
    // Only the deck that was in step, and only while it is still the second one.
    if (second && secondDeck_.get() == second) {
        std::function<QCoro::Task<void>()> removal = [second, index, n] {
            return second->removeAudioSourceRange(index, n);
        };
        co_await editInactiveDeck(std::move(removal), QString::fromUtf8("defer materialised queue"), entries[0].songId);
    }
}

QCoro::Task<QList<PreparedQueueItem>> TarloAudioHandler::insertPreparedItems(QList<PreparedQueueItem> items, int at,
                                                                             QString label, bool mirrorDeck)
{
    QList<PreparedQueueItem> inserted;
    if (items.isEmpty()) {
        co_return inserted;
    }
    const QPointer<TarloAudioHandler> self(this);
    auto insertOn = [this](PlaybackDeck* deck, int position, IndexedSourceList sources) {
        if (position >= windowItems_.size()) {
            return deck->addAudioSources(sources);
        }
        return deck->insertAudioSources(position, sources);
    };
    IndexedSourceList sources;
    for (const auto& item : items) {
        sources << item.audioSource;
    }
    const bool secondInStep =
        mirrorDeck && secondDeck_ && secondDeck_->sequence().size() == windowItems_.size();
    replayGain_.attachInsertedLevels(items, at);
    try {
        PlaybackDeck* deck = player_.get();
        {
            std::function<QCoro::Task<void>()> insertAll = [insertOn, deck, at, sources] { return insertOn(deck, at, sources); };
            PlayerOperationOptions insertOptions = {.songId = items.first().item.id, .reloadQueueOnTimeout = true,
                                     .cancelAfterSuccess = false};
            co_await runPlayerOperation(std::move(insertAll), loading_.generation(), label, std::move(insertOptions));
        }
        for (int k = 0; k < items.size(); ++k) {
            windowItems_.insert(at + k, items[k].item);
        }
        if (secondInStep && secondDeck_) {
            co_await mirrorOntoInactiveDeck(secondDeck_.get(), items, at, label);
        }
        co_return items;
    } catch (const PlaybackLoadTimeoutException&) {
        throw;
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        if (!self) {
            throw OperationCancelledException();
        }
        AppLogger::warning(QString::fromUtf8("%1 failed for %2 songs; inserting them one by one. %3")
                               .arg(label)
                               .arg(items.size())
                               .arg(errorText(std::current_exception())));
    }
    int position = at;
    for (const auto& item : items) {
        try {
            PlaybackDeck* deck = player_.get();
            IndexedSourceList one;
            one << item.audioSource;
            {
                std::function<QCoro::Task<void>()> insertOne = [insertOn, deck, position, one] { return insertOn(deck, position, one); };
                PlayerOperationOptions insertOneOptions = {.songId = item.item.id, .reloadQueueOnTimeout = true,
                                         .cancelAfterSuccess = false};
                co_await runPlayerOperation(std::move(insertOne), loading_.generation(), label, std::move(insertOneOptions));
            }
            windowItems_.insert(position, item.item);
            inserted << item;
            ++position;
        } catch (const PlaybackLoadTimeoutException&) {
            throw;
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            loading_.setFailedSongId(item.item.id);
        }
    }
    if (self && secondInStep && secondDeck_ && !inserted.isEmpty()) {
        co_await mirrorOntoInactiveDeck(secondDeck_.get(), inserted, at, label);
    }
    co_return inserted;
}

QCoro::Task<void> TarloAudioHandler::removeDeckRange(int start, int end, int generation, QString label)
{
    PlaybackDeck* deck = player_.get();
    {
        std::function<QCoro::Task<void>()> removeSources = [deck, start, end] { return deck->removeAudioSourceRange(start, end); };
        PlayerOperationOptions removeOptions = {.timeout = timeouts_.deckCommand,
                                 .songId = QString::fromUtf8("%1-%2").arg(start).arg(end),
                                 .reloadQueueOnTimeout = true};
        co_await runPlayerOperation(std::move(removeSources), generation, label, std::move(removeOptions));
    }
    // An inactive deck out of step may be shorter: it is resynchronised
    // before a crossfade, and a range past its end is never sent.
    if (PlaybackDeck* second = secondDeck_.get();
        second && start >= 0 && start < end && end <= second->sequence().size()) {
        std::function<QCoro::Task<void>()> removal = [second, start, end] {
            return second->removeAudioSourceRange(start, end);
        };
        co_await editInactiveDeck(std::move(removal), label, QString::fromUtf8("%1-%2").arg(start).arg(end), true);
    }
}

QCoro::Task<void> TarloAudioHandler::editInactiveDeck(std::function<QCoro::Task<void>()> operation, QString label,
                                                      QString songId, bool cancelAfterSuccess)
{
    PlayerOperationOptions options = {.timeout = timeouts_.deckCommand, .songId = songId,
                                      .reloadQueueOnTimeout = true, .cancelAfterSuccess = cancelAfterSuccess,
                                      .deck = secondDeck_.get()};
    try {
        co_await runPlayerOperation(std::move(operation), loading_.generation(), label + QString::fromUtf8(" inactive"),
                                    std::move(options));
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        AppLogger::debug(label + QString::fromUtf8(" inactive failed; the decks are out of step: ")
                         + errorText(std::current_exception()));
    }
}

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

QCoro::Task<void> TarloAudioHandler::editDecks(QString label, std::function<QCoro::Task<void>(PlaybackDeck&)> edit,
                                               QString songId, std::function<bool(PlaybackDeck&)> mirror)
{
    PlaybackDeck* deck = player_.get();
    try {
        {
            std::function<QCoro::Task<void>()> editActive = [edit, deck] { return edit(*deck); };
            PlayerOperationOptions editOptions = {.timeout = timeouts_.deckCommand, .songId = songId, .reloadQueueOnTimeout = true,
                                     .cancelAfterSuccess = false};
            co_await runPlayerOperation(std::move(editActive), loading_.generation(), label, std::move(editOptions));
        }
    } catch (...) {
        loading_.clearEditAnchor();
        loading_.clearEditAnchorDeckIndex();
        throw;
    }
    if (PlaybackDeck* second = secondDeck_.get(); second && mirror && mirror(*second)) {
        std::function<QCoro::Task<void>()> mirrored = [edit, second] { return edit(*second); };
        co_await editInactiveDeck(std::move(mirrored), label, songId);
    }
}

void TarloAudioHandler::anchorCurrentItem(const std::function<std::optional<int>(int)>& map)
{
    std::optional<int> c;
    if (loading_.editAnchor()) {
        for (int i = 0; i < windowItems_.size(); ++i) {
            if (windowItems_[i].id == loading_.editAnchor()->item.id) {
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
    if (!c || !d || *c < 0 || *c >= windowItems_.size()) {
        return;
    }
    const auto mapped = map(*c);
    if (!mapped || *mapped == *d) {
        return;
    }
    loading_.setEditAnchorDeckIndex(d);
    loading_.setEditAnchor(TarloQueueReplacementMetadataAnchor{*mapped, windowItems_[*c]});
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
    if (at < 0 || at >= windowItems_.size()) {
        co_return;
    }
    loading_.clearAnchor();
    loading_.clearEditAnchor();
    // The deck's seek is bounded: a deck that does not answer is rebuilt and
    // the queue put back on it, and the edit fails with the time-out.
    const QString songId = windowItems_[at].id;
    std::function<QCoro::Task<void>()> moveToStart = [this, at] { return seekToIndexAndWait(at); };
    PlayerOperationOptions resumeOptions = {.timeout = timeouts_.deckCommand, .songId = songId,
                                            .reloadQueueOnTimeout = true, .cancelAfterSuccess = false};
    co_await runPlayerOperation(std::move(moveToStart), loading_.generation(), QString::fromUtf8("resume after insert"),
                                std::move(resumeOptions));
    if (at >= windowItems_.size() || windowItems_[at].id != songId) {
        co_return;
    }
    if (PlaybackDeck* second = secondDeck_.get()) {
        co_await commandInactiveDeck(second, [second, at] { return second->seek(Micros(0), at); },
                                     QString::fromUtf8("resume after insert"));
    }
    setMediaItem(windowItems_[at]);
    launchDetached(playWithFocus(), QString::fromUtf8("Resume after insert"));
}

QCoro::Task<void> TarloAudioHandler::moveQueueItem(int from, int to)
{
    LaneAction moveEdit = [this, from, to](OperationToken token) -> QCoro::Task<void> {
        const int total = logicalLength();
        if (total == 0 || from < 0 || from >= total || to < 0 || to > total) {
            co_return;
        }
        cancelSeekPreview();
        const int adjusted = from < to ? to - 1 : std::clamp(to, 0, total - 1);
        if (adjusted == from) {
            co_return;
        }
        int h = deferredHead_.size();
        if (from < h && adjusted < h) {
            deferredHead_.move(from, adjusted);
            applyQueueChange(QString::fromUtf8("reorder queue"));
            co_return;
        }
        if (std::min(from, adjusted) < h) {
            co_await releasePlayedSongs(h - std::min(from, adjusted), token);
            token.throwIfCancelled();
            if (logicalLength() != total) {
                co_return;
            }
            h = deferredHead_.size();
        }
        const int f = from - h;
        const int tRaw = to - h;
        int n = windowItems_.size();
        const int t = f < tRaw ? tRaw - 1 : std::clamp(tRaw, 0, total - h - 1);
        if (t == f) {
            co_return;
        }
        if (f >= n && t >= n) {
            deferredTail_.move(f - n, t - n);
        } else if (f < n) {
            if (t >= n && player_->currentIndex() == f) {
                try {
                    co_await releaseDeferredTail(t - n + 1, token);
                } catch (const PlaybackSourceTemporarilyUnavailableException&) {
                }
                token.throwIfCancelled();
                n = windowItems_.size();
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
                const QString songId = windowItems_[f].id;
                windowItems_.move(f, t);
                diagnostics_.countNativeMove();
                {
                    std::function<QCoro::Task<void>(PlaybackDeck&)> moveSource = [f, t](PlaybackDeck& d) { return d.moveAudioSource(f, t); };
                    std::function<bool(PlaybackDeck&)> reachesBoth = [f, t](PlaybackDeck& d) { return d.sequence().size() > std::max(f, t); };
                    co_await editDecks(QString::fromUtf8("reorder queue"), std::move(moveSource), songId, std::move(reachesBoth));
                }
            } else {
                anchorCurrentItem([f](int i) -> std::optional<int> {
                    if (i == f) {
                        return std::nullopt;
                    }
                    return i > f ? i - 1 : i;
                });
                const auto item = windowItems_[f];
                windowItems_.removeAt(f);
                deferredTail_.insert(t - windowItems_.size(), entryForItem(item));
                {
                    std::function<QCoro::Task<void>(PlaybackDeck&)> removeSource = [f](PlaybackDeck& d) { return d.removeAudioSourceAt(f); };
                    std::function<bool(PlaybackDeck&)> reachesIndex = [f](PlaybackDeck& d) { return d.sequence().size() > f; };
                    co_await editDecks(QString::fromUtf8("reorder behind window"), std::move(removeSource), item.id, std::move(reachesIndex));
                }
            }
        } else {
            const int tailIndex = f - n;
            const auto entry = deferredTail_[tailIndex];
            deferredTail_.removeAt(tailIndex);
            try {
                QList<DeferredQueueEntry> one;
                one << entry;
                const auto rows = co_await loadSongRows(std::move(one));
                const auto resolved = co_await resolveDeferredEntries(rows, {}, token);
                anchorCurrentItem([t](int i) -> std::optional<int> { return i >= t ? std::optional<int>(i + 1) : std::nullopt; });
                const auto inserted = co_await insertPreparedItems(resolved.prepared, t, QString::fromUtf8("reorder into window"));
                if (inserted.isEmpty()) {
                    diagnostics_.countDroppedTailSong();
                    reportDroppedSongs(QStringList(entry.songId), QueueDropReason::insert);
                }
            } catch (...) {
                deferredTail_.insert(std::min(tailIndex, deferredTail_.size()), entry);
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
        const int h = deferredHead_.size();
        if (index >= 0 && index < h && logicalLength() >= 2) {
            deferredHead_.removeAt(index);
            applyQueueChange(QString::fromUtf8("remove at"));
            co_return;
        }
        int d = index - h;
        if (index < 0 || d < 0 || d >= windowItems_.size() + deferredTail_.size()) {
            co_return;
        }
        if (logicalLength() == 1) {
            co_await clearQueueOnDecks(true);
            co_return;
        }
        if (d < windowItems_.size()) {
            if (d == windowItems_.size() - 1 && !deferredTail_.isEmpty()) {
                try {
                    co_await releaseDeferredTail(window_.releaseBatch, token);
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
            const QString songId = windowItems_[d].id;
            windowItems_.removeAt(d);
            {
                std::function<QCoro::Task<void>(PlaybackDeck&)> removeSource = [d](PlaybackDeck& deck) { return deck.removeAudioSourceAt(d); };
                std::function<bool(PlaybackDeck&)> reachesIndex = [d](PlaybackDeck& deck) { return deck.sequence().size() > d; };
                co_await editDecks(QString::fromUtf8("remove queue item"), std::move(removeSource), songId, std::move(reachesIndex));
            }
            const auto entry = currentEntry();
            if (entry.item && entry.index && *entry.index < windowItems_.size()) {
                setMediaItem(entry.item);
            }
            applyQueueChange(QString::fromUtf8("remove at"));
            co_return;
        }
        deferredTail_.removeAt(d - windowItems_.size());
        if (deferredTail_.isEmpty()) {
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
        if (windowItems_.isEmpty()) {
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
            if (c && *c < windowItems_.size() && windowItems_[*c].id == id) {
                at = c;
            }
            for (int i = 0; !at && i < windowItems_.size(); ++i) {
                if (windowItems_[i].id == id) {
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
            if (windowItems_.size() == 1 && deferredHead_.isEmpty() && deferredTail_.isEmpty()) {
                co_return;
            }
            const bool wasPlaying = player_->playing();
            const int n = windowItems_.size();
            if (*at + 1 < n) {
                co_await removeDeckRange(*at + 1, n, loading_.generation(), QString::fromUtf8("retain current remove after"));
                windowItems_.removeRange(*at + 1, n);
                token.throwIfCancelled();
            }
            if (*at > 0) {
                co_await removeDeckRange(0, *at, loading_.generation(), QString::fromUtf8("retain current remove before"));
                windowItems_.removeRange(0, *at);
                token.throwIfCancelled();
            }
            deferredHead_.clear();
            deferredTail_.clear();
            releaseFailures_ = 0;
            releaseRetryNotBeforeMs_.reset();
            loading_.clearAnchor();
            loading_.clearEditAnchor();
            loading_.clearPendingIds();
            setMediaItem(windowItems_[0]);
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
        if (windowItems_.isEmpty()) {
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
        const int c = std::clamp(player_->currentIndex().value_or(0), 0, std::max(0, windowItems_.size() - 1));
        const int p = std::min(c + 1, windowItems_.size());
        const int linearCurrent = c + deferredHead_.size();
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
        const auto inserted = co_await insertPreparedItems(resolved.prepared, p, QString::fromUtf8("play next insert"));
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
        if (windowItems_.isEmpty()) {
            co_await startQueueFromSongIds(ids, token);
            co_return;
        }
        QList<DeferredQueueEntry> entries;
        for (const auto& id : ids) {
            entries << DeferredQueueEntry{id, std::nullopt};
        }
        if (!deferredTail_.isEmpty()) {
            deferredTail_.append(entries);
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
            const int at = windowItems_.size();
            const auto inserted = co_await insertPreparedItems(resolved.prepared, at, QString::fromUtf8("add to queue append"));
            changed = !inserted.isEmpty();
            try {
                co_await resumeAfterCompletedInsert(at, wasCompleted, wasPlaying);
            } catch (...) {
                resumeFailure = std::current_exception();
            }
        }
        // The songs are in the queue whether or not playback resumed.
        if (!rest.isEmpty()) {
            deferredTail_.append(rest);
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
            const int total = logicalLength();
            const int index = std::clamp(run.index, 0, total);
            QList<DeferredQueueEntry> entries;
            for (const auto& row : run.songs) {
                entries << entryForRow(row);
            }
            const int h = deferredHead_.size();
            const int n = windowItems_.size();
            if (index < h) {
                deferredHead_.insert(index, entries);
                changed = true;
            } else if (index - h < n || (deferredTail_.isEmpty() && run.songs.size() <= window_.directInsertLimit)) {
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
                const int at = std::min(index - h, windowItems_.size());
                const auto inserted = co_await insertPreparedItems(resolved.prepared, at, QString::fromUtf8("insert queue run"));
                for (int k = int(inserted.size()); k < resolved.prepared.size(); ++k) {
                    result->droppedSongIds << resolved.prepared[k].item.id;
                }
                changed = changed || !inserted.isEmpty();
            } else {
                deferredTail_.insert(std::min(index - h - n, deferredTail_.size()), entries);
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
        if (rows.isEmpty() || windowItems_.isEmpty()) {
            co_return;
        }
        QList<DeferredQueueEntry> incoming;
        for (const auto& row : rows) {
            incoming << entryForRow(row);
        }
        int b = std::max(insertIndex - deferredHead_.size(), player_->currentIndex().value_or(0) + 3);
        if (!deferredTail_.isEmpty()) {
            b = std::max(b, windowItems_.size());
        }
        if (b < windowItems_.size()) {
            co_await deferWindowFrom(b);
        }
        const int k = std::max(b - windowItems_.size(), 0);
        const int from = std::min(k, deferredTail_.size());
        const auto existing = deferredTail_.items().mid(from);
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
        if (from < deferredTail_.size()) {
            deferredTail_.removeRange(from, deferredTail_.size());
        }
        deferredTail_.append(merged);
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
                for (const auto& item : windowItems_.items()) {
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
                    && *crossfade_.targetIndex() < windowItems_.size()) {
                    fadeTarget = windowItems_[*crossfade_.targetIndex()].id;
                }
                bool changed = false;
                for (int i = 0; i < windowItems_.size(); ++i) {
                    const auto& item = windowItems_[i];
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
                        windowItems_.replaceQuietly(i, copy);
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
