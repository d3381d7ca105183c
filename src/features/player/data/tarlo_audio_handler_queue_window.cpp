/*
 * Holds the play queue as three consecutive lists: deferred entries already passed, a window of
 * items loaded on the deck, and deferred entries still to come. As playback moves on, the upkeep
 * check queues idle work that either loads more of the tail or moves played songs back to the
 * head. Deck edits go to the main deck first, and the second deck follows where it is in step.
 * Because work suspends in between, results are checked against revisions, tokens or the object's
 * own lifetime before the lists change.
 */
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/playback_warnings.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"

#include <QPointer>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace tarlo {

// The timer is made from the clock inside deps_, the member and not the moved-from parameter.
// Members are initialised in the order of their declaration, so deps_ has to stay declared before
// the timer.
LogicalQueue::LogicalQueue(Deps deps)
    : deps_(std::move(deps))
    , releaseRetryTimer_(deps_.clock->createTimer())
{
}

LogicalQueue::~LogicalQueue() = default;

// Gives the whole queue in logical order. Window items are turned back into entries, with their
// row attached where it is known.
QList<DeferredQueueEntry> LogicalQueue::entries() const
{
    QList<DeferredQueueEntry> entries = head_.items();
    for (const auto& item : window_.items()) {
        entries << entryForItem(item);
    }
    entries << tail_.items();
    return entries;
}

QStringList LogicalQueue::idsOf(const QList<PlaybackQueueItem>& items)
{
    QStringList ids;
    ids.reserve(items.size());
    for (const auto& item : items) {
        ids << item.id;
    }
    return ids;
}

// Gives the ids of the whole queue in logical order. A pending list, if there is one, wins over
// the three lists, so callers may see a queue that is not loaded yet.
QStringList LogicalQueue::songIds()
{
    if (const auto& pending = deps_.pendingSongIds()) {
        return *pending;
    }
    // The joined list is rebuilt only if one of the three revisions has moved. A change to a list
    // that left its revision alone would therefore keep serving the old ids.
    const int revisions[3] = {head_.revision(), window_.revision(), tail_.revision()};
    if (!std::equal(std::begin(revisions), std::end(revisions), std::begin(memoRevisions_))) {
        QStringList ids;
        ids.reserve(length());
        for (const auto& e : head_.items()) {
            ids << e.songId;
        }
        for (const auto& item : window_.items()) {
            ids << item.id;
        }
        for (const auto& e : tail_.items()) {
            ids << e.songId;
        }
        idsMemo_ = ids;
        std::copy(std::begin(revisions), std::end(revisions), std::begin(memoRevisions_));
    }
    return idsMemo_;
}

// The index counts within the window, not in the whole queue: with 20 entries in the head, logical
// position 23 is index 3 here. A missing or outlying index gives an empty result.
std::optional<PlaybackQueueItem> LogicalQueue::itemAt(std::optional<int> index) const
{
    if (!index || *index < 0 || *index >= window_.size()) {
        return std::nullopt;
    }
    return window_[*index];
}

// Finds the occurrence of an id closest to an expected place, which matters when a song is queued
// more than once. From index 5 it looks at 5, then 4, 6, 3, 7 and so on, so at equal distance the
// earlier one wins.
std::optional<int> LogicalQueue::findNear(const QStringList& ids, const QString& id, int index)
{
    if (index >= 0 && index < ids.size() && ids[index] == id) {
        return index;
    }
    for (int step = 1; step < ids.size() + 1; ++step) {
        if (index - step >= 0 && index - step < ids.size() && ids[index - step] == id) {
            return index - step;
        }
        if (index + step >= 0 && index + step < ids.size() && ids[index + step] == id) {
            return index + step;
        }
        // Both directions have left the list, and further steps could only lead further away.
        if (index - step < 0 && index + step >= ids.size()) {
            break;
        }
    }
    return std::nullopt;
}

// Answers only while the given song is the one at the current logical index; an id from before a
// song change gets an empty result instead of a neighbour of the wrong song.
std::optional<QString> LogicalQueue::nextSongIdFor(const QString& id)
{
    const QStringList ids = songIds();
    const auto index = deps_.currentLogicalIndex();
    if (!index || *index < 0 || *index >= ids.size() || ids[*index] != id) {
        return std::nullopt;
    }
    const LoopMode loop = deps_.loopMode();
    if (loop == LoopMode::one) {
        return id;
    }
    if (*index + 1 < ids.size()) {
        return ids[*index + 1];
    }
    // The last song wraps to the first. In a queue of one this gives the same song again, and
    // first() is valid because the index check above rules out an empty list.
    if (loop == LoopMode::all) {
        return ids.first();
    }
    return std::nullopt;
}

// The counterpart of nextSongIdFor(), with one difference: repeating a single song does not matter
// here, so going back still leads to the song before it.
std::optional<QString> LogicalQueue::previousSongIdFor(const QString& id)
{
    const QStringList ids = songIds();
    const auto index = deps_.currentLogicalIndex();
    if (!index || *index < 0 || *index >= ids.size() || ids[*index] != id) {
        return std::nullopt;
    }
    if (*index > 0) {
        return ids[*index - 1];
    }
    if (deps_.loopMode() == LoopMode::all) {
        return ids.last();
    }
    return std::nullopt;
}

// Follows the aliases to their end: with a to b and b to c, a gives c. An id without an alias is
// returned unchanged.
QString LogicalQueue::canonicalSongId(const QString& id) const
{
    QString current = id;
    QSet<QString> visited{current};
    while (true) {
        const auto it = aliases_.constFind(current);
        // An alias onto itself ends the walk, and so does an id seen before; without the visited
        // set, a ring of aliases would loop forever.
        if (it == aliases_.constEnd() || *it == current || visited.contains(*it)) {
            return current;
        }
        current = *it;
        visited.insert(current);
    }
}

std::optional<QStringList> LogicalQueue::canonicalOrder(const std::optional<QStringList>& order) const
{
    if (!order) {
        return std::nullopt;
    }
    QStringList mapped;
    for (const auto& id : *order) {
        mapped << canonicalSongId(id);
    }
    return mapped;
}

// Tells whether the deck holds the same songs in the same order as the window. Ids that differ
// still match if they lead to the same canonical id, since the deck's tags keep the id they were
// loaded with after useCanonicalIds() has renamed the window.
bool LogicalQueue::matchesDeck(const PlaybackDeck& deck) const
{
    const auto sequence = deck.sequence();
    if (sequence.size() != window_.size()) {
        return false;
    }
    for (int i = 0; i < sequence.size(); ++i) {
        if (!sequence[i]->tag.canConvert<PlaybackQueueItem>()) {
            return false;
        }
        const QString id = sequence[i]->tag.value<PlaybackQueueItem>().id;
        if (id != window_[i].id && canonicalSongId(id) != canonicalSongId(window_[i].id)) {
            return false;
        }
    }
    return true;
}

// Returns whether at least one usable pair was taken in. Pairs with a blank side, or with both
// sides equal after trimming, are skipped.
bool LogicalQueue::addAliases(const QHash<QString, QString>& pairs)
{
    bool any = false;
    for (auto it = pairs.constBegin(); it != pairs.constEnd(); ++it) {
        const QString from = it.key().trimmed();
        const QString to = it.value().trimmed();
        if (from.isEmpty() || to.isEmpty() || from == to) {
            continue;
        }
        // Resolving the target first keeps rings out. If a already leads to b, adding b to a
        // stores b to b, which canonicalSongId() treats as an end.
        aliases_.insert(from, canonicalSongId(to));
        any = true;
    }
    if (!any) {
        return false;
    }
    // Older aliases are brought up to date with the new ones: if a led to b and b now leads to c,
    // a is stored as leading to c directly.
    for (auto it = aliases_.begin(); it != aliases_.end(); ++it) {
        *it = canonicalSongId(*it);
    }
    return true;
}

// Renames the songs in all three lists to their canonical ids. The deck itself is not touched, and
// the songs keep their places.
void LogicalQueue::useCanonicalIds()
{
    for (int i = 0; i < window_.size(); ++i) {
        auto item = window_[i];
        item.id = canonicalSongId(item.id);
        window_.set(i, item);
    }
    auto remap = [this](RevisionedList<DeferredQueueEntry>& list) {
        for (int i = 0; i < list.size(); ++i) {
            const QString id = canonicalSongId(list[i].songId);
            if (id != list[i].songId) {
                // The stored row belongs to the old id, so it is dropped with it; loadSongRows
                // then has to fetch the row for the new one.
                list.set(i, DeferredQueueEntry{id, std::nullopt});
            }
        }
    };
    remap(head_);
    remap(tail_);
}

// Used when a window item goes back to a deferred list. A remembered row is carried along, so the
// song does not depend on a library lookup when it is loaded again.
DeferredQueueEntry LogicalQueue::entryForItem(const PlaybackQueueItem& item) const
{
    DeferredQueueEntry entry{item.id, std::nullopt};
    const auto it = knownRows_.constFind(item.id);
    if (it != knownRows_.constEnd()) {
        entry.row = *it;
    }
    return entry;
}

// Only an external row is carried in the entry. Other songs are stored by id and their row is read
// again when it is needed, so it cannot go stale here.
DeferredQueueEntry LogicalQueue::entryForRow(const SongsTableData& row)
{
    DeferredQueueEntry entry{row.id, std::nullopt};
    if (row.isExternal) {
        entry.row = row;
    }
    return entry;
}

void LogicalQueue::rememberSongRow(const SongsTableData& row)
{
    if (!row.isExternal) {
        return;
    }
    knownRows_.insert(row.id, row);
    // With 50 songs in the window, the 165th remembered row starts a clean-up that keeps the
    // window's songs. The row just added is kept too, as its item may not have reached the window
    // yet.
    if (knownRows_.size() > 2 * window_.size() + 64) {
        QSet<QString> keep{row.id};
        for (const auto& item : window_.items()) {
            keep.insert(item.id);
        }
        for (auto it = knownRows_.begin(); it != knownRows_.end();) {
            it = keep.contains(it.key()) ? std::next(it) : knownRows_.erase(it);
        }
    }
}

// Refreshes a row that is already remembered and ignores others, so this call does not make the
// memory grow.
void LogicalQueue::replaceKnownRow(const SongsTableData& row)
{
    if (const auto it = knownRows_.find(row.id); it != knownRows_.end()) {
        *it = row;
    }
}

// True during the pause after a failed release. With no failure on record there is no pause.
bool LogicalQueue::releaseHeldBack() const
{
    return releaseRetryNotBeforeMs_ && deps_.clock->nowMs() < *releaseRetryNotBeforeMs_;
}

// Records a failure, arms the retry and returns the pause in seconds. The pause doubles: 2, 4, 8,
// 16, 32, and from the sixth failure on 60, as 64 is cut to the limit. Capping the shift at 6
// keeps it in range however many failures follow.
qint64 LogicalQueue::noteReleaseFailure(std::function<void()> retry)
{
    const int n = ++releaseFailures_;
    const qint64 delay = std::min<qint64>(60, qint64(1) << std::min(n, 6));
    releaseRetryNotBeforeMs_ = deps_.clock->nowMs() + delay * 1000;
    releaseRetryTimer_->start(std::chrono::seconds(delay), std::move(retry));
    return delay;
}

// Resets the count and the pause but leaves an armed timer running; cancelReleaseRetry() is the
// call that stops the timer.
void LogicalQueue::clearReleaseBackOff()
{
    releaseFailures_ = 0;
    releaseRetryNotBeforeMs_.reset();
}

void LogicalQueue::cancelReleaseRetry() { releaseRetryTimer_->cancel(); }

// ---------------------------------------------------------------- window upkeep

void LogicalQueue::windowUpkeep()
{
    if (deps_.isDisposed()) {
        return;
    }
    // Refilling comes before trimming, and a single call asks for one of them at most.
    if (shouldReleaseTail()) {
        deps_.mainLane().tryEnqueueIdle([this](OperationToken token) -> QCoro::Task<void> {
            // The task runs later than the check that queued it, and the deck or the tail may have
            // changed by then.
            if (!shouldReleaseTail()) {
                co_return;
            }
            const QPointer<LogicalQueue> self(this);
            try {
                co_await releaseDeferredTail(deps_.limits.releaseBatch, token);
            } catch (const OperationCancelledException&) {
                // A cancelled release is no failure and must not lengthen the pause before the
                // next one.
                throw;
            } catch (...) {
                if (!self) {
                    co_return;
                }
                // The retry goes through the whole upkeep check again instead of repeating the
                // release, and the guarded pointer covers the case that the queue is gone when the
                // timer fires.
                const qint64 delay = noteReleaseFailure([this, self] {
                    if (self) {
                        windowUpkeep();
                    }
                });
                AppLogger::warning(playbackWarning(QString::fromUtf8("Deferred queue release failed; retrying in %1s. ").arg(delay),
                                             std::current_exception()));
            }
        });
    } else if (shouldTrimPlayed()) {
        deps_.mainLane().tryEnqueueIdle([this](OperationToken token) { return trimPlayedSongs(token); });
    }
}

bool LogicalQueue::shouldReleaseTail() const
{
    PlaybackDeck* deck = deps_.mainDeck();
    if (tail_.isEmpty() || !deps_.windowMayMove() || deck->sequence().isEmpty()) {
        return false;
    }
    if (releaseHeldBack()) {
        return false;
    }
    // Counts the songs left after the current one: a window of 10 at index 7 has 10 - 7 - 1 = 2.
    // Without a current index the first song is assumed.
    return window_.size() - deck->currentIndex().value_or(0) - 1 < deps_.limits.refillThreshold;
}

bool LogicalQueue::shouldTrimPlayed() const
{
    if (!deps_.windowMayMove()) {
        return false;
    }
    // The slack avoids trimming at every song change. With keepBehind 5 and trimSlack 3, trimming
    // starts at index 9, and 4 songs go at once. Queues up to the windowing threshold are left
    // whole.
    const auto c = deps_.mainDeck()->currentIndex();
    return c && *c < window_.size() && *c > deps_.limits.keepBehind + deps_.limits.trimSlack
        && length() > deps_.limits.windowingThreshold;
}

// ---------------------------------------------------------------- materialising and deferring

QCoro::Task<QList<std::optional<int>>> LogicalQueue::releaseDeferredTail(int count, std::optional<OperationToken> token)
{
    // The result has one slot per released entry: its place among the songs added, or nothing if
    // it was dropped. It can be shorter than count when a song is temporarily unplayable.
    QList<std::optional<int>> result;
    if (tail_.isEmpty() || count < 1) {
        co_return result;
    }
    count = std::min(count, tail_.size());
    const auto entries = tail_.items().mid(0, count);
    // Both structure revisions are noted before the first suspension. If one has changed by the
    // time the songs are ready, the entries read above no longer match the front of the tail.
    const int windowRevision = window_.structureRevision();
    const int tailRevision = tail_.structureRevision();
    const QPointer<LogicalQueue> self(this);
    const auto rows = co_await deps_.loadSongRows(entries);
    if (!self || (token && token->isCancelled())) {
        throw OperationCancelledException();
    }
    std::optional<int> firstUnavailable;
    QList<std::optional<PreparedQueueItem>> prepared;
    for (int start = 0; start < rows.size() && !firstUnavailable; start += deps_.limits.resolveChunk) {
        const int end = std::min(int(rows.size()), start + deps_.limits.resolveChunk);
        QList<std::optional<Completer<std::optional<PreparedQueueItem>>>> pending;
        for (int i = start; i < end; ++i) {
            if (!rows[i]) {
                pending << std::nullopt;
                continue;
            }
            pending << share(deps_.prepareQueueFillItem(*rows[i], [&firstUnavailable, i] {
                // Callbacks may arrive in any order, so the smallest index is kept.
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
        // The queue's order must hold, so the release ends before the first song that has to wait.
        // If entry 4 of 10 is unavailable, entries 0 to 3 move and the tail begins with entry 4;
        // later songs that were ready are prepared again next time.
        count = *firstUnavailable;
        if (count == 0) {
            // With nothing to move this counts as a failure, so that windowUpkeep() pauses before
            // it tries again.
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
            // A missing row or a source that failed for good: the entry leaves the tail without
            // reaching the window and is reported as dropped.
            result << std::nullopt;
            dropped << entries[i].songId;
        }
    }
    if (window_.structureRevision() != windowRevision || tail_.structureRevision() != tailRevision) {
        throw OperationCancelledException();
    }
    std::optional<int> mirrorAt;
    if (!items.isEmpty()) {
        IndexedSourceList sources;
        for (const auto& item : items) {
            sources << item.audioSource;
        }
        const int oldLength = window_.size();
        PlaybackDeck* second = deps_.secondDeck();
        // Compared before the main deck changes, since the second deck can be extended at
        // oldLength only if it held just as many songs as the window.
        const bool secondInStep = second && second->sequence().size() == oldLength;
        deps_.attachReplayGainLevels(items, oldLength);
        PlaybackDeck* deck = deps_.mainDeck();
        {
            // Named: a braced temporary inside co_await is destroyed twice by this compiler.
            DeckOperation call = {.run = [deck, sources] { return deck->addAudioSources(sources); },
                                  .label = QString::fromUtf8("release deferred queue"),
                                  .songId = items.first().item.id};
            co_await deps_.runDeckOperation(std::move(call));
        }
        if (!self) {
            throw OperationCancelledException();
        }
        // The lists change only after the deck has taken the songs. If the call throws, window and
        // tail are still as they were.
        for (const auto& item : items) {
            window_.append(item.item);
        }
        mirrorAt = secondInStep ? std::optional<int>(oldLength) : std::nullopt;
    }
    tail_.removeRange(0, count);
    // The second deck is asked for again because it may have changed or gone away during the
    // await.
    if (PlaybackDeck* second = deps_.secondDeck(); mirrorAt && second) {
        co_await deps_.mirrorOntoInactiveDeck(second, items, *mirrorAt, QString::fromUtf8("release deferred queue"));
        if (!self) {
            throw OperationCancelledException();
        }
    }
    deps_.reportDroppedSongs(dropped, QueueDropReason::release);
    deps_.countTailRelease(int(items.size()), int(dropped.size()));
    clearReleaseBackOff();
    // From here on the window reaches the end of the queue, so the loop mode is applied anew.
    if (tail_.isEmpty()) {
        co_await deps_.applyLoopMode();
    }
    deps_.publishMediaQueue();
    deps_.publishSnapshot();
    if (!dropped.isEmpty()) {
        deps_.scheduleQueuePersistence(QString::fromUtf8("deferred queue drop"));
    }
    co_return result;
}

QCoro::Task<void> LogicalQueue::releasePlayedSongs(int count, std::optional<OperationToken> token)
{
    if (head_.isEmpty() || count < 1) {
        co_return;
    }
    // The songs nearest the window are at the end of the head. With 20 entries and a count of 5,
    // entries 15 to 19 are taken.
    const int take = std::min(count, head_.size());
    const int s = head_.size() - take;
    const auto entries = head_.items().mid(s);
    const auto rows = co_await deps_.loadSongRows(entries);
    int lastUnavailable = -1;
    std::function<void(int)> noteUnavailable = [&lastUnavailable](int i) { lastUnavailable = std::max(lastUnavailable, i); };
    const auto resolved = co_await deps_.resolveDeferredEntries(rows, std::move(noteUnavailable), token);
    // Here the last unavailable song sets the limit, as the songs must join the front of the
    // window without a gap. If the second of five is unavailable, i0 is 2: the first two stay in
    // the head and three move.
    const int i0 = lastUnavailable + 1;
    if (i0 == take) {
        throw PlaybackSourceTemporarilyUnavailableException(QString::fromUtf8("Played songs are not playable right now."));
    }
    // The entries leave the head before the insert, so that a song is not in both lists while the
    // deck call is pending. The copy lets the handler below put them back.
    const auto removed = head_.items().mid(s + i0);
    head_.removeRange(s + i0, head_.size());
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
        head_.append(removed);
        throw;
    }
    if (inserted.size() < items.size()) {
        for (int k = int(inserted.size()); k < items.size(); ++k) {
            dropped << items[k].item.id;
        }
    }
    deps_.reportDroppedSongs(dropped, QueueDropReason::release);
    deps_.applyQueueChange(QString::fromUtf8("release played songs"));
}

QCoro::Task<void> LogicalQueue::trimPlayedSongs(OperationToken token)
{
    const auto c = deps_.mainDeck()->currentIndex();
    // Checked again because the task was queued earlier and the song may have changed.
    if (!c || !shouldTrimPlayed()) {
        co_return;
    }
    // At index 12 with keepBehind 5 this is 7: songs 0 to 6 go, and the current song ends up at
    // index 5.
    const int a = *c - deps_.limits.keepBehind;
    try {
        for (int i = 0; i < a; ++i) {
            head_.append(entryForItem(window_[i]));
        }
        window_.removeRange(0, a);
        co_await removeDeckRange(0, a, deps_.loadGeneration(), QString::fromUtf8("trim played songs"));
        token.throwIfCancelled();
        co_await deps_.applyLoopMode();
        deps_.applyQueueChange(QString::fromUtf8("trim played songs"));
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Trimming played songs failed. "), std::current_exception()));
    }
}

// Unloads the window from index on and puts those songs at the front of the tail, in the same
// order. With 10 songs and index 6, songs 6 to 9 are moved. An index at or past the end does
// nothing.
QCoro::Task<void> LogicalQueue::deferWindowFrom(int index)
{
    const int n = window_.size();
    if (index >= n) {
        co_return;
    }
    PlaybackDeck* second = deps_.secondDeck();
    // A second deck of another length is left out, because the same range would cover other songs
    // on it.
    if (second && second->sequence().size() != n) {
        second = nullptr;
    }
    PlaybackDeck* deck = deps_.mainDeck();
    const QPointer<LogicalQueue> self(this);
    {
        DeckOperation call = {.run = [deck, index, n] { return deck->removeAudioSourceRange(index, n); },
                              .label = QString::fromUtf8("defer materialised queue"),
                              .songId = window_[index].id,
                              .commandDeadline = true};
        co_await deps_.runDeckOperation(std::move(call));
    }
    if (!self) {
        throw OperationCancelledException();
    }
    // The entries are built while the items are still in the window, and after the deck has
    // confirmed the removal.
    QList<DeferredQueueEntry> entries;
    for (int i = index; i < n; ++i) {
        entries << entryForItem(window_[i]);
    }
    window_.removeRange(index, n);
    tail_.insert(0, entries);
    // Only the deck that was in step, and only while it is still the second one.
    if (second && deps_.secondDeck() == second) {
        std::function<QCoro::Task<void>()> removal = [second, index, n] {
            return second->removeAudioSourceRange(index, n);
        };
        co_await editInactiveDeck(std::move(removal), QString::fromUtf8("defer materialised queue"), entries[0].songId);
    }
}

// ---------------------------------------------------------------- primitives on both decks

QCoro::Task<QList<PreparedQueueItem>> LogicalQueue::insertPreparedItems(QList<PreparedQueueItem> items, int at,
                                                                        QString label, bool mirrorDeck)
{
    // Inserts the songs in one call and, if that fails in an ordinary way, one at a time. The
    // result holds the songs that got in, so it can be shorter than the input.
    QList<PreparedQueueItem> inserted;
    if (items.isEmpty()) {
        co_return inserted;
    }
    const QPointer<LogicalQueue> self(this);
    auto insertOn = [this](PlaybackDeck* deck, int position, IndexedSourceList sources) {
        // A position at the end of the window is an append. The window size is read when the call
        // runs, so it also fits songs added one by one.
        if (position >= window_.size()) {
            return deck->addAudioSources(sources);
        }
        return deck->insertAudioSources(position, sources);
    };
    IndexedSourceList sources;
    for (const auto& item : items) {
        sources << item.audioSource;
    }
    const bool secondInStep =
        mirrorDeck && deps_.secondDeck() && deps_.secondDeck()->sequence().size() == window_.size();
    deps_.attachReplayGainLevels(items, at);
    try {
        PlaybackDeck* deck = deps_.mainDeck();
        {
            DeckOperation call = {.run = [insertOn, deck, at, sources] { return insertOn(deck, at, sources); },
                                  .label = label,
                                  .songId = items.first().item.id};
            co_await deps_.runDeckOperation(std::move(call));
        }
        for (int k = 0; k < items.size(); ++k) {
            window_.insert(at + k, items[k].item);
        }
        if (PlaybackDeck* second = deps_.secondDeck(); secondInStep && second) {
            co_await deps_.mirrorOntoInactiveDeck(second, items, at, label);
        }
        co_return items;
    } catch (const PlaybackLoadTimeoutException&) {
        // A timeout or a cancellation is passed on; trying song by song makes sense only for a
        // failure that a single bad source may have caused.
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
            PlaybackDeck* deck = deps_.mainDeck();
            IndexedSourceList one;
            one << item.audioSource;
            {
                DeckOperation call = {.run = [insertOn, deck, position, one] { return insertOn(deck, position, one); },
                                      .label = label,
                                      .songId = item.item.id};
                co_await deps_.runDeckOperation(std::move(call));
            }
            window_.insert(position, item.item);
            inserted << item;
            // The position advances only on success, which keeps the songs together: if B of A, B,
            // C fails at 3, A lands at 3 and C at 4.
            ++position;
        } catch (const PlaybackLoadTimeoutException&) {
            throw;
        } catch (const OperationCancelledException&) {
            throw;
        } catch (...) {
            deps_.markFailedSong(item.item.id);
        }
    }
    if (PlaybackDeck* second = self ? deps_.secondDeck() : nullptr; secondInStep && second && !inserted.isEmpty()) {
        co_await deps_.mirrorOntoInactiveDeck(second, inserted, at, label);
    }
    co_return inserted;
}

// Removes a range, end excluded, from the decks alone; the window has to be changed by the caller.
// An outdated generation ends the call as cancelled even if the removal worked.
QCoro::Task<void> LogicalQueue::removeDeckRange(int start, int end, int generation, QString label)
{
    PlaybackDeck* deck = deps_.mainDeck();
    {
        DeckOperation call = {.run = [deck, start, end] { return deck->removeAudioSourceRange(start, end); },
                              .label = label,
                              .songId = QString::fromUtf8("%1-%2").arg(start).arg(end),
                              .commandDeadline = true,
                              .cancelAfterSuccess = true,
                              .generation = generation};
        co_await deps_.runDeckOperation(std::move(call));
    }
    // An inactive deck out of step may be shorter: it is resynchronised
    // before a crossfade, and a range past its end is never sent.
    if (PlaybackDeck* second = deps_.secondDeck();
        second && start >= 0 && start < end && end <= second->sequence().size()) {
        std::function<QCoro::Task<void>()> removal = [second, start, end] {
            return second->removeAudioSourceRange(start, end);
        };
        co_await editInactiveDeck(std::move(removal), label, QString::fromUtf8("%1-%2").arg(start).arg(end), true);
    }
}

// Edits the second deck without letting its failure disturb the main one: errors other than a
// cancellation are logged, timeouts included. The length comparisons elsewhere then keep further
// edits away from a deck whose length differs.
QCoro::Task<void> LogicalQueue::editInactiveDeck(std::function<QCoro::Task<void>()> operation, QString label,
                                                 QString songId, bool cancelAfterSuccess)
{
    try {
        {
            DeckOperation call = {.run = std::move(operation),
                                  .label = label + QString::fromUtf8(" inactive"),
                                  .songId = songId,
                                  .commandDeadline = true,
                                  .cancelAfterSuccess = cancelAfterSuccess,
                                  .deck = deps_.secondDeck()};
            co_await deps_.runDeckOperation(std::move(call));
        }
    } catch (const OperationCancelledException&) {
        throw;
    } catch (...) {
        AppLogger::debug(label + QString::fromUtf8(" inactive failed; the decks are out of step: ")
                         + errorText(std::current_exception()));
    }
}

// Runs the same edit on the main deck and then, if mirror is given and accepts it, on the second
// one. With an empty mirror the second deck is left alone. The lists are not changed here.
QCoro::Task<void> LogicalQueue::editDecks(QString label, std::function<QCoro::Task<void>(PlaybackDeck&)> edit,
                                          QString songId, std::function<bool(PlaybackDeck&)> mirror)
{
    PlaybackDeck* deck = deps_.mainDeck();
    try {
        {
            DeckOperation call = {.run = [edit, deck] { return edit(*deck); },
                                  .label = label,
                                  .songId = songId,
                                  .commandDeadline = true};
            co_await deps_.runDeckOperation(std::move(call));
        }
    } catch (...) {
        // The anchor belongs to the edit that just failed, so it is cleared before the failure
        // goes on to the caller.
        deps_.clearEditAnchor();
        throw;
    }
    if (PlaybackDeck* second = deps_.secondDeck(); second && mirror && mirror(*second)) {
        std::function<QCoro::Task<void>()> mirrored = [edit, second] { return edit(*second); };
        co_await editInactiveDeck(std::move(mirrored), label, songId);
    }
}

} // namespace tarlo
