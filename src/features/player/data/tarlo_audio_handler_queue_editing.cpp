// The queue edits: each runs as an edit on the main lane and changes the
// logical queue through its window primitives.
#include "features/player/data/tarlo_audio_handler_queue_editing.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/player/data/playback_deck.h"

#include "common/detached_task.h"
#include "database/daos/library_dao.h"
#include "database/daos/match_flow_dao.h"

#include <QHash>

#include <algorithm>

namespace tarlo {

// Changes the play queue by position or by song id while playback goes on. Positions count across
// three stretches in order: the head, the window, whose items also sit on the decks, and the tail
// of deferred entries. An edit wraps its work in a lane action handed to runQueueEdit, turns the
// caller's position into one relative to a stretch, changes that stretch and then has the decks
// follow. Most paths end in applyQueueChange. Because sizes and positions can change at any
// co_await, code after one reads them again or checks the token before it goes on.
QueueEditing::QueueEditing(Deps deps)
    : deps_(std::move(deps))
{
}

// ---------------------------------------------------------------- the edit anchor

void QueueEditing::anchorCurrentItem(const std::function<std::optional<int>(int)>& map)
{
    // Has to run before the window is changed: map translates an index of the old window into the
    // new one, and the item stored in the anchor is read from the old position. The anchor pairs
    // the current item's coming window index with the deck index it still holds. With the current
    // item at 1 on both sides and song 3 moving to 0, map(1) gives 2, so the anchor records window
    // index 2 against deck index 1.
    std::optional<int> c;
    if (deps_.editAnchor()) {
        for (int i = 0; i < deps_.queue.window().size(); ++i) {
            if (deps_.queue.window()[i].id == deps_.editAnchor()->item.id) {
                c = i;
                break;
            }
        }
    }
    // An anchored item that has left the window no longer says where the
    // current item is; the deck does.
    if (!c) {
        c = deps_.mainDeck()->currentIndex();
    }
    // With an anchor already set, the deck position comes from that anchor and not from the deck's
    // own index, so a second edit builds on the first. It is read before clearEditAnchor.
    const std::optional<int> d = deps_.editAnchor() ? deps_.editAnchorDeckIndex() : deps_.mainDeck()->currentIndex();
    deps_.clearEditAnchor();
    if (!c || !d || *c < 0 || *c >= deps_.queue.window().size()) {
        return;
    }
    // No anchor is left when the current item itself goes away (map gives nothing) or when its new
    // window index equals its deck index, since both sides then agree again.
    const auto mapped = map(*c);
    if (!mapped || *mapped == *d) {
        return;
    }
    deps_.setEditAnchor(TarloQueueReplacementMetadataAnchor{*mapped, deps_.queue.window()[*c]}, d);
}

// ---------------------------------------------------------------- edits

QCoro::Task<QStringList> QueueEditing::expandIds(QStringList ids, bool expand)
{
    // Match flows are expanded only if both the caller and the setting ask for it. The setting is
    // read before the wait, so a switch during the lookup does not affect this call. Blank ids are
    // dropped, so the result can be empty even for a non-empty input, and callers test for that.
    const bool matchFlows = deps_.matchFlowEnabled();
    const auto expansion = co_await deps_.matchFlowDao->expandMatchFlows(ids, expand && matchFlows, 0);
    QStringList out;
    for (const auto& id : expansion.songIds) {
        if (!id.trimmed().isEmpty()) {
            out << id.trimmed();
        }
    }
    co_return out;
}

QCoro::Task<void> QueueEditing::startQueueFromSongIds(QStringList ids, OperationToken token)
{
    // Replaces the whole queue. Ids are made canonical first so that the lookups work on one form
    // of each id, and expansion is off here because playNext and addToQueue have already been
    // through expandIds.
    QStringList canonical;
    for (const auto& id : ids) {
        canonical << deps_.queue.canonicalSongId(id);
    }
    const auto expansion = co_await deps_.matchFlowDao->expandMatchFlows(canonical, false, 0);
    deps_.shuffleOff();
    const auto rows = co_await deps_.libraryDao->getSongsByIds(expansion.songIds);
    // A cancelled token stops the work here, before the queue is cleared or replaced; shuffle has
    // been switched off by then. If no id yields a library row, the queue is emptied rather than
    // left as it was.
    token.throwIfCancelled();
    if (rows.isEmpty()) {
        co_await deps_.clearQueue();
        co_return;
    }
    co_await deps_.replaceQueue(rows, expansion.startIndex, token);
}

// Starts playback again at the first inserted song when the deck had run to its end. It acts only
// if the deck was playing and was completed before the insert or is completed now, so an insert in
// mid-song or while paused leaves playback alone. An index outside the window returns quietly,
// which also covers an insert at the end that added nothing.
QCoro::Task<void> QueueEditing::resumeAfterCompletedInsert(int at, bool wasCompleted, bool wasPlaying)
{
    if (!wasPlaying || !(wasCompleted || deps_.mainDeck()->processingState() == ProcessingState::completed)) {
        co_return;
    }
    if (at < 0 || at >= deps_.queue.window().size()) {
        co_return;
    }
    deps_.clearAnchors();
    // The deck's seek is bounded: a deck that does not answer is rebuilt and
    // the queue put back on it, and the edit fails with the time-out.
    const QString songId = deps_.queue.window()[at].id;
    {
        // Named: a braced temporary inside co_await is destroyed twice by this compiler.
        LogicalQueue::DeckOperation call = {.run = [this, at] { return deps_.seekToIndexAndWait(at); },
                                            .label = QString::fromUtf8("resume after insert"),
                                            .songId = songId,
                                            .commandDeadline = true};
        co_await deps_.runDeckOperation(std::move(call));
    }
    // The seek suspends this coroutine, so position at may hold another song by now. Comparing the
    // id keeps the second deck and the published item from being set to the wrong song.
    if (at >= deps_.queue.window().size() || deps_.queue.window()[at].id != songId) {
        co_return;
    }
    if (PlaybackDeck* second = deps_.secondDeck()) {
        co_await deps_.commandInactiveDeck(second, [second, at] { return second->seek(Micros(0), at); },
                                     QString::fromUtf8("resume after insert"));
    }
    deps_.setMediaItem(deps_.queue.window()[at]);
    // Starting playback is detached, so the edit does not wait for it and a failure there does not
    // reach the edit's caller.
    launchDetached(deps_.playWithFocus(), QString::fromUtf8("Resume after insert"));
}

// The target is a gap between songs, counted before the move, so it may equal the queue length.
// Moving down takes one off, because the song's own removal shifts the later ones up: of 5 songs,
// from 1 to gap 4 lands at index 3. Gaps from and from + 1 both leave the song in place and end
// the edit.
QCoro::Task<void> QueueEditing::moveQueueItem(int from, int to)
{
    deps_.cancelSeekPreview();
    LaneAction moveEdit = [this, from, to](OperationToken token) -> QCoro::Task<void> {
        const int total = deps_.queue.length();
        if (total == 0 || from < 0 || from >= total || to < 0 || to > total) {
            co_return;
        }
        const int adjusted = from < to ? to - 1 : std::clamp(to, 0, total - 1);
        if (adjusted == from) {
            co_return;
        }
        int h = deps_.queue.head().size();
        // Both ends lie in the head, so the move needs no deck work.
        if (from < h && adjusted < h) {
            deps_.queue.moveInHead(from, adjusted);
            deps_.applyQueueChange(QString::fromUtf8("reorder queue"));
            co_return;
        }
        // One end lies in the head and the other beyond it. Enough head songs are released to
        // bring the lower end to the start of the window: with 4 in the head, from 6 and landing
        // index 2, two are released, leaving h at 2 and f at 4.
        if (std::min(from, adjusted) < h) {
            co_await deps_.queue.releasePlayedSongs(h - std::min(from, adjusted), token);
            token.throwIfCancelled();
            // A release that changed the number of songs has shifted the positions, so from and to
            // may no longer name what the caller meant. The move is given up rather than applied
            // to another song.
            if (deps_.queue.length() != total) {
                co_return;
            }
            h = deps_.queue.head().size();
        }
        // From here f and t count from the start of the window on through the tail, so a value of
        // n or more means the tail. As with adjusted, t is the index after the song has been taken
        // out.
        const int f = from - h;
        const int tRaw = to - h;
        int n = deps_.queue.window().size();
        const int t = f < tRaw ? tRaw - 1 : std::clamp(tRaw, 0, total - h - 1);
        if (t == f) {
            co_return;
        }
        if (f >= n && t >= n) {
            deps_.queue.moveInTail(f - n, t - n);
        } else if (f < n) {
            // Sending the current song into the tail would take it off the deck while it is in
            // use. Tail songs are released first so that its target falls inside the window: with
            // n = 5 and t = 6, two are asked for and the window grows to 7. If the source is
            // temporarily unavailable, the move goes on with the window as it stands, and n is
            // read again to choose the branch.
            if (t >= n && deps_.mainDeck()->currentIndex() == f) {
                try {
                    co_await deps_.queue.releaseDeferredTail(t - n + 1, token);
                } catch (const PlaybackSourceTemporarilyUnavailableException&) {
                }
                token.throwIfCancelled();
                n = deps_.queue.window().size();
            }
            if (t < n) {
                // Mirrors the move for the other songs: those between the two ends shift by one
                // towards the gap left behind. For f = 1 and t = 3, index 2 becomes 1, 3 becomes
                // 2, and 0 and 4 stay.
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
                // The id is read before the move, since index f holds another song afterwards. The
                // logical queue changes first and the decks follow through editDecks.
                const QString songId = deps_.queue.window()[f].id;
                deps_.queue.moveInWindow(f, t);
                deps_.countNativeMove();
                {
                    std::function<QCoro::Task<void>(PlaybackDeck&)> moveSource = [f, t](PlaybackDeck& d) { return d.moveAudioSource(f, t); };
                    // True only when the deck's sequence is long enough to hold both indexes, as a
                    // deck can carry fewer items than the window.
                    std::function<bool(PlaybackDeck&)> reachesBoth = [f, t](PlaybackDeck& d) { return d.sequence().size() > std::max(f, t); };
                    co_await deps_.queue.editDecks(QString::fromUtf8("reorder queue"), std::move(moveSource), songId, std::move(reachesBoth));
                }
            } else {
                // The song leaves the window, so it maps to nothing if it is the current one, and
                // the songs behind it move up by one.
                anchorCurrentItem([f](int i) -> std::optional<int> {
                    if (i == f) {
                        return std::nullopt;
                    }
                    return i > f ? i - 1 : i;
                });
                const auto item = deps_.queue.window()[f];
                deps_.queue.removeFromWindow(f);
                // The window size is taken after the removal, which matches t being a position
                // after removal. With n = 5, f = 1 and t = 5, the window now holds 4, so the song
                // goes to tail position 1, behind the former first tail song.
                deps_.queue.insertIntoTail(t - deps_.queue.window().size(), deps_.queue.entryForItem(item));
                {
                    std::function<QCoro::Task<void>(PlaybackDeck&)> removeSource = [f](PlaybackDeck& d) { return d.removeAudioSourceAt(f); };
                    std::function<bool(PlaybackDeck&)> reachesIndex = [f](PlaybackDeck& d) { return d.sequence().size() > f; };
                    co_await deps_.queue.editDecks(QString::fromUtf8("reorder behind window"), std::move(removeSource), item.id, std::move(reachesIndex));
                }
            }
        } else {
            const int tailIndex = f - n;
            const auto entry = deps_.queue.tail()[tailIndex];
            // The entry leaves the tail before its row is loaded and resolved. Whatever throws in
            // between, cancellation included, puts it back at its old place, capped to the tail's
            // present size, and the error goes on to the caller.
            deps_.queue.removeFromTail(tailIndex);
            try {
                QList<DeferredQueueEntry> one;
                one << entry;
                const auto rows = co_await deps_.loadSongRows(std::move(one));
                const auto resolved = co_await deps_.resolveDeferredEntries(rows, {}, token);
                anchorCurrentItem([t](int i) -> std::optional<int> { return i >= t ? std::optional<int>(i + 1) : std::nullopt; });
                const auto inserted = co_await deps_.queue.insertPreparedItems(resolved.prepared, t, QString::fromUtf8("reorder into window"));
                // Nothing inserted means the song could not be brought into the window. It has
                // already left the tail, so it is counted and reported as dropped rather than
                // vanishing without notice.
                if (inserted.isEmpty()) {
                    deps_.countDroppedTailSong();
                    deps_.reportDroppedSongs(QStringList(entry.songId), QueueDropReason::insert);
                }
            } catch (...) {
                deps_.queue.insertIntoTail(std::min(tailIndex, deps_.queue.tail().size()), entry);
                throw;
            }
        }
        deps_.applyQueueChange(QString::fromUtf8("reorder queue"));
    };
    co_await deps_.runQueueEdit(std::move(moveEdit), true);
}

// A head song is removed without touching the decks, a window song is taken off the decks too, and
// a tail song only leaves the list. An index outside the queue does nothing. Removing the sole
// song clears the queue and its saved copy instead.
QCoro::Task<void> QueueEditing::removeQueueItemAt(int index)
{
    deps_.cancelSeekPreview();
    LaneAction removeEdit = [this, index](OperationToken token) -> QCoro::Task<void> {
        const int h = deps_.queue.head().size();
        if (index >= 0 && index < h && deps_.queue.length() >= 2) {
            deps_.queue.removeFromHead(index);
            deps_.applyQueueChange(QString::fromUtf8("remove at"));
            co_return;
        }
        int d = index - h;
        if (index < 0 || d < 0 || d >= deps_.queue.window().size() + deps_.queue.tail().size()) {
            co_return;
        }
        if (deps_.queue.length() == 1) {
            co_await deps_.clearQueueAndSavedQueue();
            co_return;
        }
        if (d < deps_.queue.window().size()) {
            // Removing the last window song would leave nothing loaded after the one before it
            // while the tail still has songs, so a batch is released first. The removal goes ahead
            // even if that source is temporarily unavailable.
            if (d == deps_.queue.window().size() - 1 && !deps_.queue.tail().isEmpty()) {
                try {
                    co_await deps_.queue.releaseDeferredTail(deps_.limits.releaseBatch, token);
                } catch (const PlaybackSourceTemporarilyUnavailableException&) {
                }
                token.throwIfCancelled();
            }
            // A seek into the song removed has nothing left to land on.
            const auto current = currentEntry();
            if ((current.index ? current.index : deps_.mainDeck()->currentIndex()) == d) {
                deps_.cancelSeeks();
            }
            anchorCurrentItem([d](int i) -> std::optional<int> {
                if (i == d) {
                    return std::nullopt;
                }
                return i > d ? i - 1 : i;
            });
            // Read before the removal, because index d then names the next song or lies past the
            // end.
            const QString songId = deps_.queue.window()[d].id;
            deps_.queue.removeFromWindow(d);
            {
                std::function<QCoro::Task<void>(PlaybackDeck&)> removeSource = [d](PlaybackDeck& deck) { return deck.removeAudioSourceAt(d); };
                std::function<bool(PlaybackDeck&)> reachesIndex = [d](PlaybackDeck& deck) { return deck.sequence().size() > d; };
                co_await deps_.queue.editDecks(QString::fromUtf8("remove queue item"), std::move(removeSource), songId, std::move(reachesIndex));
            }
            // Read again after the deck edit, since removing the current song makes another one
            // current. The bounds check skips an index the shortened window no longer has.
            const auto entry = currentEntry();
            if (entry.item && entry.index && *entry.index < deps_.queue.window().size()) {
                deps_.setMediaItem(entry.item);
            }
            deps_.applyQueueChange(QString::fromUtf8("remove at"));
            co_return;
        }
        // Only the list changes, so no deck edit is needed. Loop mode is applied again when this
        // was the last tail song, because the window then holds everything that is left to play.
        deps_.queue.removeFromTail(d - deps_.queue.window().size());
        if (deps_.queue.tail().isEmpty()) {
            co_await deps_.applyLoopMode();
        }
        deps_.scheduleQueuePersistence(QString::fromUtf8("remove at"));
        deps_.publishSnapshot();
    };
    co_await deps_.runQueueEdit(std::move(removeEdit), true);
}

// Cuts the queue down to one song without reloading it, or starts a new queue when that song is
// not in the window. It is queued as navigation instead of going through runQueueEdit, so it
// awaits readiness and prepares the restored queue itself.
QCoro::Task<void> QueueEditing::retainCurrentQueueItem(QString songId)
{
    auto future = deps_.mainLane().enqueueNavigation([this, songId](OperationToken token) -> QCoro::Task<void> {
        co_await deps_.awaitReady();
        co_await deps_.prepareRestoredQueue(token);
        const QString id = songId.trimmed();
        if (id.isEmpty()) {
            co_return;
        }
        if (deps_.queue.window().isEmpty()) {
            co_await startQueueFromSongIds(QStringList(id), token);
            co_return;
        }
        token.throwIfCancelled();
        bool started = false;
        // The captures live in the closure, not in the coroutine's frame, so body is a named local
        // that lasts until run has finished. The flag started is captured by reference and is
        // valid for the same reason.
        auto body = [this, id, token, &started]() -> QCoro::Task<void> {
            deps_.cancelCrossfade();
            std::optional<int> at;
            // The current position is tried before the search, so when the song is queued twice
            // the copy being played is the one kept. Otherwise the first match in the window is
            // used.
            const auto entry = currentEntry();
            const auto c = entry.index ? entry.index : deps_.mainDeck()->currentIndex();
            if (c && *c < deps_.queue.window().size() && deps_.queue.window()[*c].id == id) {
                at = c;
            }
            for (int i = 0; !at && i < deps_.queue.window().size(); ++i) {
                if (deps_.queue.window()[i].id == id) {
                    at = i;
                }
            }
            if (!at) {
                started = true;
                co_await startQueueFromSongIds(QStringList(id), token);
                co_return;
            }
            deps_.shuffleOff();
            if (deps_.queue.window().size() == 1 && deps_.queue.head().isEmpty() && deps_.queue.tail().isEmpty()) {
                co_return;
            }
            const bool wasPlaying = deps_.mainDeck()->playing();
            const int n = deps_.queue.window().size();
            // The songs after the kept one go first, as removing them does not move it. With 5
            // songs and at = 2, the ranges are 3 to 5 and then 0 to 2, ends excluded, which leaves
            // it at index 0. Each cancellation check comes after both deck and window have lost
            // the same range, so stopping there does not leave them apart.
            if (*at + 1 < n) {
                co_await deps_.queue.removeDeckRange(*at + 1, n, deps_.loadGeneration(), QString::fromUtf8("retain current remove after"));
                deps_.queue.removeWindowRange(*at + 1, n);
                token.throwIfCancelled();
            }
            if (*at > 0) {
                co_await deps_.queue.removeDeckRange(0, *at, deps_.loadGeneration(), QString::fromUtf8("retain current remove before"));
                deps_.queue.removeWindowRange(0, *at);
                token.throwIfCancelled();
            }
            deps_.queue.clearHead();
            deps_.queue.clearTail();
            deps_.queue.clearReleaseBackOff();
            deps_.clearAnchors();
            deps_.clearPendingIds();
            deps_.setMediaItem(deps_.queue.window()[0]);
            // Resumes only if the cuts stopped a deck that had been playing; a paused queue stays
            // paused.
            if (wasPlaying && !deps_.mainDeck()->playing()) {
                launchDetached(deps_.playWithFocus(), QString::fromUtf8("Resume after retain"));
            }
        };
        co_await deps_.serializationLane().run(body);
        // A queue started afresh has gone through replaceQueue or clearQueue, so the loop mode,
        // saving and publishing below are left to that path.
        if (started) {
            co_return;
        }
        co_await deps_.applyLoopMode();
        deps_.publishMediaQueue();
        co_await deps_.persistWholeQueue(QString::fromUtf8("retain current queue item"));
        deps_.publishSnapshot();
    });
    co_await future.wait();
}

// Puts the songs right behind the current one. With an empty window they become the new queue, and
// if none can be resolved the queue stays as it is.
QCoro::Task<void> QueueEditing::playNext(QStringList songIds)
{
    LaneAction playNextEdit = [this, songIds](OperationToken token) -> QCoro::Task<void> {
        const QStringList ids = co_await expandIds(songIds, true);
        if (ids.isEmpty()) {
            co_return;
        }
        if (deps_.queue.window().isEmpty()) {
            co_await startQueueFromSongIds(ids, token);
            co_return;
        }
        QList<DeferredQueueEntry> entries;
        for (const auto& id : ids) {
            entries << DeferredQueueEntry{id, std::nullopt};
        }
        const auto rows = co_await deps_.loadSongRows(entries);
        const auto resolved = co_await deps_.resolveDeferredEntries(rows, {}, token);
        if (resolved.prepared.isEmpty()) {
            co_return;
        }
        token.throwIfCancelled();
        // Playing and completed are noted before the insert, because adding songs can change the
        // deck's state and the resume step needs to know how it was.
        const bool wasPlaying = deps_.mainDeck()->playing();
        const bool wasCompleted = deps_.mainDeck()->processingState() == ProcessingState::completed;
        const int c = std::clamp(deps_.mainDeck()->currentIndex().value_or(0), 0, std::max(0, deps_.queue.window().size() - 1));
        const int p = std::min(c + 1, deps_.queue.window().size());
        const int linearCurrent = c + deps_.queue.head().size();
        // The current entry's own place in the linear order, taken before the
        // insert: a song queued twice is told apart by which copy it is.
        std::optional<int> place;
        if (const auto order = deps_.shuffleOrder()) {
            const QStringList logical = deps_.queue.songIds();
            if (linearCurrent < logical.size()) {
                const QString currentId = logical[linearCurrent];
                // Counts the earlier copies of the current id, then looks for the copy with that
                // number in the shuffle order. For songs A B A C with index 2 current, copy is 1;
                // in the order A C A B the first A is passed over and place becomes 2. seen rises
                // only on a matching id, as the comparison stops before it otherwise.
                const int copy = int(std::count(logical.begin(), logical.begin() + linearCurrent, currentId));
                int seen = 0;
                for (int i = 0; i < order->size(); ++i) {
                    if ((*order)[i] == currentId && seen++ == copy) {
                        place = i;
                        break;
                    }
                }
            }
        }
        const auto inserted = co_await deps_.queue.insertPreparedItems(resolved.prepared, p, QString::fromUtf8("play next insert"));
        if (inserted.isEmpty()) {
            co_return;
        }
        if (deps_.shuffleOrder()) {
            // The new songs follow the current one in the shuffle order as well: place 2 puts them
            // at 3. Without a known place, -1 makes them go to the very front. Only songs really
            // inserted are added, so the order names no song that failed to get in.
            const int after = place.value_or(-1);
            QStringList added;
            for (const auto& item : inserted) {
                added << item.item.id;
            }
            deps_.insertIntoShuffleOrder(after + 1, added);
        }
        std::exception_ptr resumeFailure;
        try {
            co_await resumeAfterCompletedInsert(p, wasCompleted, wasPlaying);
        } catch (...) {
            resumeFailure = std::current_exception();
        }
        // The songs are in the queue whether or not playback resumed.
        deps_.applyQueueChange(QString::fromUtf8("play next"));
        // Thrown again only after the queue change has been applied, so the caller still learns of
        // the failure.
        if (resumeFailure) {
            std::rethrow_exception(resumeFailure);
        }
    };
    co_await deps_.runQueueEdit(std::move(playNextEdit), true);
}

// Appends songs at the end. onQueueEditStart is called when the edit's turn comes on the lane, not
// when the method is called, and before any lookup, so it runs even if no songs result.
QCoro::Task<void> QueueEditing::addToQueue(QStringList songIds, bool expandMatchFlows,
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
        if (deps_.queue.window().isEmpty()) {
            co_await startQueueFromSongIds(ids, token);
            co_return;
        }
        QList<DeferredQueueEntry> entries;
        for (const auto& id : ids) {
            entries << DeferredQueueEntry{id, std::nullopt};
        }
        // With songs waiting in the tail, the end of the queue is the end of the tail. Inserting
        // into the window would put the new songs ahead of them, so the entries are appended
        // unresolved.
        if (!deps_.queue.tail().isEmpty()) {
            deps_.queue.appendToTail(entries);
            deps_.applyQueueChange(QString::fromUtf8("add to queue"));
            co_return;
        }
        // The tail is empty, so the first songs go straight into the window and those above the
        // limit wait in the tail. With a limit of 3, five songs would split into 3 and 2. The
        // direct part has to be inserted first to keep the order.
        const auto direct = entries.mid(0, deps_.limits.directInsertLimit);
        const auto rest = entries.mid(deps_.limits.directInsertLimit);
        bool changed = false;
        std::exception_ptr resumeFailure;
        const auto rows = co_await deps_.loadSongRows(direct);
        const auto resolved = co_await deps_.resolveDeferredEntries(rows, {}, token);
        if (!resolved.prepared.isEmpty()) {
            const bool wasPlaying = deps_.mainDeck()->playing();
            const bool wasCompleted = deps_.mainDeck()->processingState() == ProcessingState::completed;
            const int at = deps_.queue.window().size();
            const auto inserted = co_await deps_.queue.insertPreparedItems(resolved.prepared, at, QString::fromUtf8("add to queue append"));
            changed = !inserted.isEmpty();
            try {
                co_await resumeAfterCompletedInsert(at, wasCompleted, wasPlaying);
            } catch (...) {
                resumeFailure = std::current_exception();
            }
        }
        // The songs are in the queue whether or not playback resumed.
        if (!rest.isEmpty()) {
            deps_.queue.appendToTail(rest);
            changed = true;
        }
        // Loop mode is skipped after a failed resume, so the edit goes straight to recording the
        // change and reporting that failure.
        if (!resumeFailure) {
            co_await deps_.applyLoopMode();
        }
        if (changed) {
            deps_.applyQueueChange(QString::fromUtf8("add to queue"));
        }
        if (resumeFailure) {
            std::rethrow_exception(resumeFailure);
        }
    };
    co_await deps_.runQueueEdit(std::move(addEdit), true);
}

QCoro::Task<QueueBatchEditResult> QueueEditing::insertQueueRuns(QList<QueueInsertRun> runs)
{
    // Also true for an empty list, so a call without songs returns an empty result without taking
    // a turn on the lane.
    if (std::all_of(runs.begin(), runs.end(), [](const auto& r) { return r.songs.isEmpty(); })) {
        co_return QueueBatchEditResult{};
    }
    // Shared between this coroutine and the action, which fills in the dropped ids that are
    // returned once the edit is over.
    auto result = std::make_shared<QueueBatchEditResult>();
    LaneAction insertRunsEdit = [this, runs, result](OperationToken token) mutable -> QCoro::Task<void> {
        // The highest index goes first, so an insert does not shift the places still to come: for
        // runs at 2 and 6, the one at 6 leaves index 2 pointing at the same gap. The lambda is
        // mutable because it sorts its own copy.
        std::stable_sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a.index > b.index; });
        bool changed = false;
        for (const auto& run : runs) {
            if (run.songs.isEmpty()) {
                continue;
            }
            const int total = deps_.queue.length();
            const int index = std::clamp(run.index, 0, total);
            QList<DeferredQueueEntry> entries;
            for (const auto& row : run.songs) {
                entries << deps_.queue.entryForRow(row);
            }
            const int h = deps_.queue.head().size();
            const int n = deps_.queue.window().size();
            if (index < h) {
                deps_.queue.insertIntoHead(index, entries);
                // Picks the stretch by position. With 2 in the head and 5 in the window, index 1
                // goes to the head, index 4 to window position 2, and index 7 to tail position 0
                // if the tail has songs. At the end of a queue without a tail, a run within the
                // direct limit joins the window, while a longer one is deferred.
                changed = true;
            } else if (index - h < n || (deps_.queue.tail().isEmpty() && run.songs.size() <= deps_.limits.directInsertLimit)) {
                QList<std::optional<SongsTableData>> rows;
                for (const auto& row : run.songs) {
                    rows << row;
                }
                const auto resolved = co_await deps_.resolveDeferredEntries(rows, {}, token);
                for (int i = 0; i < resolved.offsets.size(); ++i) {
                    if (!resolved.offsets[i]) {
                        result->droppedSongIds << run.songs[i].id;
                    }
                }
                // The window may have changed size while the rows were being resolved, so the
                // position is capped against its present size.
                const int at = std::min(index - h, deps_.queue.window().size());
                const auto inserted = co_await deps_.queue.insertPreparedItems(resolved.prepared, at, QString::fromUtf8("insert queue run"));
                // Songs can be lost twice: when a row is not resolved, shown by a missing offset
                // above, and here when the insert takes fewer than were prepared. The shortfall is
                // counted from the end, so with 4 prepared and 3 inserted the fourth is reported.
                for (int k = int(inserted.size()); k < resolved.prepared.size(); ++k) {
                    result->droppedSongIds << resolved.prepared[k].item.id;
                }
                changed = changed || !inserted.isEmpty();
            } else {
                deps_.queue.insertIntoTail(std::min(index - h - n, deps_.queue.tail().size()), entries);
                changed = true;
            }
        }
        if (changed) {
            co_await deps_.applyLoopMode();
            deps_.applyQueueChange(QString::fromUtf8("insert queue runs"));
        }
    };
    co_await deps_.runQueueEdit(std::move(insertRunsEdit), true);
    co_return *result;
}

// Shuffles the new songs among those still to come. It does nothing without rows or with an empty
// window. random(n) must return a value from 0 to n - 1, since its result is used as an index.
QCoro::Task<QueueBatchEditResult> QueueEditing::mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                                   std::function<int(int)> random)
{
    LaneAction mergeEdit = [this, rows, insertIndex, random](OperationToken) -> QCoro::Task<void> {
        if (rows.isEmpty() || deps_.queue.window().isEmpty()) {
            co_return;
        }
        QList<DeferredQueueEntry> incoming;
        for (const auto& row : rows) {
            incoming << deps_.queue.entryForRow(row);
        }
        // The merge begins at least three places after the current song, so that song and the next
        // two stay put. With no head, no tail, a window of 8, the current song at 2 and
        // insertIndex 4, b is 5 and the last three window songs are deferred to be mixed in. When
        // a tail exists, b is raised to the window's end and the window is left whole.
        int b = std::max(insertIndex - deps_.queue.head().size(), deps_.mainDeck()->currentIndex().value_or(0) + 3);
        if (!deps_.queue.tail().isEmpty()) {
            b = std::max(b, deps_.queue.window().size());
        }
        if (b < deps_.queue.window().size()) {
            co_await deps_.queue.deferWindowFrom(b);
        }
        // Computed after the deferral, when the window is shorter. Tail songs before from keep
        // their place; those after it take part in the merge.
        const int k = std::max(b - deps_.queue.window().size(), 0);
        const int from = std::min(k, deps_.queue.tail().size());
        const auto existing = deps_.queue.tail().items().mid(from);
        // A Fisher-Yates shuffle from the end: each step swaps the last open place with a random
        // one at or before it. Lists of fewer than two songs are left alone.
        for (int i = int(incoming.size()); i >= 2; --i) {
            std::swap(incoming[i - 1], incoming[random(i)]);
        }
        QList<DeferredQueueEntry> merged;
        int r = 0;
        int e = 0;
        while (r < incoming.size() || e < existing.size()) {
            const int rl = int(incoming.size()) - r;
            const int el = int(existing.size()) - e;
            // Draws from each side in proportion to what it has left. With 2 incoming and 3
            // existing, random(5) picks an incoming song for 0 or 1 and an existing one for 2 to
            // 4. The existing songs keep their order among themselves, and once either side is
            // used up random is no longer called.
            if (rl == 0 || (el > 0 && random(rl + el) >= rl)) {
                merged << existing[e++];
            } else {
                merged << incoming[r++];
            }
        }
        // The old entries are also in merged, so they are removed before the append; otherwise
        // they would be queued twice.
        if (from < deps_.queue.tail().size()) {
            deps_.queue.removeTailRange(from, deps_.queue.tail().size());
        }
        deps_.queue.appendToTail(merged);
        co_await deps_.applyLoopMode();
        deps_.applyQueueChange(QString::fromUtf8("merge upcoming"));
    };
    co_await deps_.runQueueEdit(std::move(mergeEdit), true);
    co_return QueueBatchEditResult{};
}

// Brings the ReplayGain values of the window's songs up to date from the library. Calls made while
// a refresh is still waiting for its turn join it instead of queueing another.
QCoro::Task<void> QueueEditing::refreshQueueMetadata()
{
    if (pendingMetadataRefresh_) {
        // A copy is awaited because the member is reset as soon as the refresh begins, while this
        // caller is still waiting.
        auto pending = *pendingMetadataRefresh_;
        co_await pending.wait();
        co_return;
    }
    Completer<Unit> started;
    pendingMetadataRefresh_ = started;
    try {
        LaneAction refreshEdit = [this, started](OperationToken) -> QCoro::Task<void> {
                // Cleared before the rows are read, so a call arriving from now on starts a new
                // refresh and sees library changes that this one may miss.
                if (pendingMetadataRefresh_ == started) {
                    pendingMetadataRefresh_.reset();
                }
                const auto rows = co_await deps_.libraryDao->getSongsByIds(deps_.queue.windowIds());
                QHash<QString, SongsTableData> byId;
                for (const auto& row : rows) {
                    byId.insert(row.id, row);
                }
                const auto current = currentEntry();
                // The incoming song of a running fade keeps the level it fades in at.
                std::optional<QString> fadeTarget;
                if (const auto target = deps_.crossfadeTarget();
                    target && *target >= 0 && *target < deps_.queue.window().size()) {
                    fadeTarget = deps_.queue.window()[*target].id;
                }
                bool changed = false;
                for (int i = 0; i < deps_.queue.window().size(); ++i) {
                    const auto& item = deps_.queue.window()[i];
                    // The current song is left alone, as is the fade target, so their levels do
                    // not change while heard. Songs the library no longer returns keep the data
                    // they have.
                    if ((current.item && current.item->id == item.id) || item.id == fadeTarget
                        || !byId.contains(item.id)) {
                        continue;
                    }
                    const auto fresh = deps_.queueItemExtras(byId.value(item.id));
                    auto copy = item;
                    // Only the ReplayGain keys are taken over; other extras in the queued item
                    // stay as they were, even where the library row differs.
                    for (const auto& entry : fresh.entries()) {
                        if (entry.first.startsWith(QLatin1String("replayGain"))) {
                            copy.extras.set(entry.first, entry.second);
                        }
                    }
                    // Unchanged items are not replaced, and if none changed, nothing is published
                    // and no levels are sent.
                    if (!(copy == item)) {
                        deps_.queue.replaceWindowItemQuietly(i, copy);
                        changed = true;
                    }
                }
                if (changed) {
                    deps_.publishMediaQueue();
                    deps_.publishSnapshot();
                    launchDetached(deps_.sendReplayGainLevels(), QStringLiteral("ReplayGain levels after a queue metadata refresh"));
                }
            };
        co_await deps_.runQueueEdit(std::move(refreshEdit), false);
    } catch (...) {
        // Those who joined are released even on failure, or they would wait forever; the error
        // goes to the first caller alone. The member is reset only if it still holds this refresh,
        // so a newer one is not dropped.
        started.complete();
        if (pendingMetadataRefresh_ == started) {
            pendingMetadataRefresh_.reset();
        }
        throw;
    }
    started.complete();
}

// ---------------------------------------------------------------- the engine's edit operations

QCoro::Task<void> TarloAudioHandler::moveQueueItem(int from, int to) { return editing_.moveQueueItem(from, to); }

// These handler methods are not coroutines themselves: they hand back the task made by editing_.
// List and callback arguments are moved into its by-value parameters, which the coroutine keeps
// for as long as it runs.
QCoro::Task<void> TarloAudioHandler::removeQueueItemAt(int index) { return editing_.removeQueueItemAt(index); }

QCoro::Task<void> TarloAudioHandler::retainCurrentQueueItem(QString songId)
{
    return editing_.retainCurrentQueueItem(std::move(songId));
}

QCoro::Task<void> TarloAudioHandler::playNext(QStringList songIds) { return editing_.playNext(std::move(songIds)); }

QCoro::Task<void> TarloAudioHandler::addToQueue(QStringList songIds, bool expandMatchFlows,
                                                std::function<void()> onQueueEditStart)
{
    return editing_.addToQueue(std::move(songIds), expandMatchFlows, std::move(onQueueEditStart));
}

QCoro::Task<QueueBatchEditResult> TarloAudioHandler::insertQueueRuns(QList<QueueInsertRun> runs)
{
    return editing_.insertQueueRuns(std::move(runs));
}

QCoro::Task<QueueBatchEditResult> TarloAudioHandler::mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                                   std::function<int(int)> random)
{
    return editing_.mergeUpcoming(std::move(rows), insertIndex, std::move(random));
}

QCoro::Task<void> TarloAudioHandler::refreshQueueMetadata() { return editing_.refreshQueueMetadata(); }

} // namespace tarlo
