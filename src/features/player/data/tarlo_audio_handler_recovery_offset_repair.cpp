// Offset entry repair: an entry whose source began mid-song (after a seek or
// a recovery at a position), or that still streams although its sidecar
// file is complete, is replaced by a fresh entry once it is not current.
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/playback_deck.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"

#include <set>

namespace tarlo {

namespace {
// Swaps queue entries that cannot start at the beginning of their song, or that stream although
// their sidecar is complete, for freshly prepared ones while another entry plays. A quick scan
// decides whether a background run is worth starting; the run goes through the queue edit runner,
// gathers candidates and repairs them one by one, and a second entry point repairs a single entry
// near a given index. A repair inserts the fresh entry right behind the old one and then removes
// the old one, so the positions of the other entries stay as they were. Queue, decks and this
// object may change during a wait, so entries are found again by their deck source and a QPointer
// tells whether the object still exists.
QString text(const char* s) { return QString::fromUtf8(s); }
} // namespace

bool PlaybackRecovery::hasPositionOffsetAt(int index) const
{
    const auto sequence = deps_.mainDeck()->sequence();
    // Either side can know of the offset, so the deck source and then the window item are asked.
    // The two lists may differ in length; an index beyond one of them is still looked up in the
    // other, and a negative index gives false.
    if (index >= 0 && index < sequence.size() && sequence[index]->positionOffset > Micros(0)) {
        return true;
    }
    const auto& windowItems = deps_.windowItems();
    return index >= 0 && index < windowItems.size()
        && positionOffsetOf(windowItems[index]) > Micros(0);
}

bool PlaybackRecovery::needsSidecarRepairAt(int index) const
{
    const auto& windowItems = deps_.windowItems();
    // While a crossfade is active no entry qualifies, not just the fade target, and a target that
    // is already chosen is left out even before its fade starts.
    if (index < 0 || index >= windowItems.size() || deps_.crossfadeActive() || deps_.crossfadeTarget() == index) {
        return false;
    }
    const PlaybackQueueItem& item = windowItems[index];
    return sidecarCompleted(item.id) && item.extras.value(text("sourceKind")).toString() == QLatin1String("directStream");
}

void PlaybackRecovery::onAutoAdvance(int index, bool sameItem)
{
    if (!sameItem) {
        // The entry left behind may have begun mid-song.
        scheduleOffsetRepair();
    }
    // An entry made at a position would start in the middle of its song.
    if (!deps_.seekPending() && hasPositionOffsetAt(index)) {
        // This runs only without a pending seek, which has a target of its own that a jump to zero
        // would override. It applies with sameItem set as well, when no entry was left behind to
        // repair.
        launchDetached(deps_.seek(Micros(0)), QString::fromUtf8("Start of an offset entry"));
    }
}

void PlaybackRecovery::scheduleOffsetRepair()
{
    if (deps_.isDisposed() || offsetRepairRunning_) {
        return;
    }
    // The current index is an optional. When it is empty, the comparison i != current holds for
    // any i, so the scan then considers the whole window.
    const auto current = deps_.mainDeck()->currentIndex();
    bool wanted = false;
    for (int i = 0; i < deps_.windowItems().size() && !wanted; ++i) {
        wanted = i != current && (hasPositionOffsetAt(i) || needsSidecarRepairAt(i));
    }
    if (!wanted) {
        return;
    }
    // Set before the launch, so that a second request returns early instead of starting a parallel
    // run. Such a request is not lost: repairOffsetEntries scans the window again after each batch
    // and picks up entries that began to qualify meanwhile.
    offsetRepairRunning_ = true;
    launchDetached(runOffsetRepair(), text("Offset entry repair"));
}

QCoro::Task<void> PlaybackRecovery::runOffsetRepair()
{
    const QPointer<PlaybackRecovery> self(this);
    auto repair = [this](OperationToken token) -> QCoro::Task<void> { return repairOffsetEntries(token); };
    try {
        // Errors and cancellations end here with a debug line, because the queue still works
        // without the repair and the running flag below has to be cleared either way.
        co_await deps_.runQueueEdit(repair);
    } catch (...) {
        AppLogger::debug(QString::fromUtf8("Offset entry repair skipped: ") + errorText(std::current_exception()));
    }
    if (self) {
        offsetRepairRunning_ = false;
    }
}

QCoro::Task<void> PlaybackRecovery::repairOffsetEntries(OperationToken token)
{
    const QPointer<PlaybackRecovery> self(this);
    // Entries are told apart by their deck source: two entries of one song
    // hold two sources.
    std::set<const IndexedAudioSource*> tried;
    // The outer loop ends when a scan finds no untried source. With B and C needing repair in [A,
    // B, C] and A current, the first round tries both; the second skips sources already tried and
    // normally finds nothing left. A source whose repair failed is not tried again in this run,
    // which keeps the loop from spinning.
    bool replaced = false;
    while (true) {
        const auto current = deps_.mainDeck()->currentIndex();
        const auto sequence = deps_.mainDeck()->sequence();
        const auto& windowItems = deps_.windowItems();
        // Items and sources are copied into the list, since the window and the sequence can change
        // while an earlier candidate is being repaired.
        QList<std::pair<PlaybackQueueItem, std::shared_ptr<IndexedAudioSource>>> candidates;
        for (int i = 0; i < windowItems.size(); ++i) {
            if (i == current || i >= sequence.size() || tried.count(sequence[i].get())
                || !(hasPositionOffsetAt(i) || needsSidecarRepairAt(i))) {
                continue;
            }
            tried.insert(sequence[i].get());
            candidates.append({windowItems[i], sequence[i]});
        }
        if (candidates.isEmpty()) {
            break;
        }
        for (const auto& [item, source] : candidates) {
            const bool done = co_await repairOffsetEntry(item, token, source);
            if (!self) {
                throw OperationCancelledException();
            }
            replaced = replaced || done;
        }
    }
    // The change is announced once for the whole run, and not at all when nothing was swapped.
    if (replaced) {
        deps_.applyQueueChange(text("offset entry repair"));
    }
}

QCoro::Task<bool> PlaybackRecovery::repairOffsetEntryNear(QString songId, int index, OperationToken token)
{
    const QPointer<PlaybackRecovery> self(this);
    const auto current = deps_.mainDeck()->currentIndex();
    // Holds the id of the song that is current, not of the entry being repaired. recoverQueue
    // reads it to choose where playback goes on if a deck call hangs during the swap, so it must
    // be cleared on success and failure alike.
    songUnderRepair_.reset();
    if (current && *current >= 0 && *current < deps_.windowItems().size()) {
        songUnderRepair_ = deps_.windowItems()[*current].id;
    }
    std::exception_ptr failure;
    bool result = false;
    try {
        const int head = deps_.deferredHeadSize();
        // normalizeIndex works on positions in the whole queue, so the deferred head is added
        // before the call and taken off after it. With a head of 100, window index 4 goes in as
        // 104; an answer of 105 means window index 5. An answer inside the head makes the window
        // index negative, and nothing is repaired.
        const int logical = normalizeIndex(songId, index + head);
        const int at = logical - head;
        const auto& windowItems = deps_.windowItems();
        if (logical >= 0 && at >= 0 && at < windowItems.size() && windowItems[at].id == songId) {
            const auto sequence = deps_.mainDeck()->sequence();
            // If the deck is shorter than the window the source stays null, and repairOffsetEntry
            // then looks for the first equal item instead.
            const auto source = at < sequence.size() ? sequence[at] : std::shared_ptr<IndexedAudioSource>();
            result = co_await repairOffsetEntry(windowItems[at], token, source);
            if (self && result) {
                deps_.applyQueueChange(text("offset entry repair"));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        songUnderRepair_.reset();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

// Returns true only if the old entry gave way to the fresh one; a false result means that the
// entry was not replaced. The arguments are taken by value because the coroutine still needs them
// after its waits, when the caller's window may have changed.
QCoro::Task<bool> PlaybackRecovery::repairOffsetEntry(PlaybackQueueItem item, OperationToken token,
                                                     std::shared_ptr<IndexedAudioSource> entrySource)
{
    const QPointer<PlaybackRecovery> self(this);
    auto check = [&] {
        if (!self || token.isCancelled()) {
            throw OperationCancelledException();
        }
    };
    check();
    if (!deps_.playerMatchesQueue(*deps_.mainDeck())) {
        co_return false;
    }
    // The entry is found by its deck source, which an edit moves along.
    auto indexOfSource = [this](const std::shared_ptr<IndexedAudioSource>& source) -> std::optional<int> {
        const auto sequence = deps_.mainDeck()->sequence();
        for (int i = 0; i < sequence.size() && i < deps_.windowItems().size(); ++i) {
            if (sequence[i] == source) {
                return i;
            }
        }
        return std::nullopt;
    };
    // Two entries of one song can be equal items: the caller's deck source
    // says which one is meant.
    std::shared_ptr<IndexedAudioSource> source;
    // A source that was given but has left the deck ends the repair. The search by equal item is
    // for callers without a source, since with a song queued twice it could hit the wrong entry.
    if (entrySource && indexOfSource(entrySource)) {
        source = entrySource;
    } else if (!entrySource) {
        const auto sequence = deps_.mainDeck()->sequence();
        const auto& windowItems = deps_.windowItems();
        for (int i = 0; i < sequence.size() && i < windowItems.size(); ++i) {
            if (windowItems[i] == item) {
                source = sequence[i];
                break;
            }
        }
    }
    if (!source) {
        co_return false;
    }
    const auto firstIndex = indexOfSource(source);
    // Preparing can take a while, so the index found before it serves only as a starting point for
    // the search below. The entry's place is looked up again afterwards.
    QList<PreparedQueueItem> prepared = co_await freshEntryFor(item, token);
    check();
    std::optional<int> at = indexOfSource(source);
    const auto& windowItems = deps_.windowItems();
    if (!at && firstIndex) {
        // The entry object was replaced meanwhile: the nearest entry of the song.
        for (int d = 0; d <= windowItems.size() && !at; ++d) {
            // The lower side first.
            for (int side = 0; side < 2 && !at; ++side) {
                // The search widens around the old index: from 5 it looks at 5, 4, 6, 3, 7 and so
                // on, so an entry at 4 wins over one at 6. The distance runs up to the window
                // size, which reaches each index whatever the start.
                const int k = side == 0 ? *firstIndex - d : *firstIndex + d;
                if (k >= 0 && k < windowItems.size() && windowItems[k].id == item.id) {
                    at = k;
                }
            }
        }
    }
    // The fresh entry was built from the item as it was before the wait. If the window's item has
    // changed since, its liked and artCacheFile values are carried over, so a song liked during
    // the preparation stays liked.
    if (at && !prepared.isEmpty() && !(windowItems[*at] == item)) {
        QStringList carried;
        carried << text("liked") << text("artCacheFile");
        for (const QString& k : carried) {
            if (windowItems[*at].extras.contains(k)) {
                prepared.first().item.extras.set(k, windowItems[*at].extras.value(k));
            }
        }
    }
    // This applies only to entries without an offset. An entry that begins mid-song is still
    // replaced by a streaming one, because it gains a proper start.
    if (at && !prepared.isEmpty() && !hasPositionOffsetAt(*at)
        && prepared.first().source.kind != PlaybackSourceKind::file) {
        // Nothing is gained: the fresh entry would stream all the same.
        completedSidecars_.remove(item.id);
        co_return false;
    }
    const auto current = deps_.mainDeck()->currentIndex();
    // The wait may have made the entry current or a fade target, and removing it then would cut
    // into what is heard.
    if (prepared.isEmpty() || !at || *at == current || (deps_.crossfadeActive() && deps_.crossfadeTarget() == *at)
        || !deps_.playerMatchesQueue(*deps_.mainDeck())) {
        co_return false;
    }
    const int b = *at;
    PlaybackDeck* mainDeck = deps_.mainDeck();
    PlaybackDeck* second = deps_.secondDeck();
    // Has to be worked out before the insertion, which changes the window size. With unequal
    // lengths, index b on the second deck could be another song.
    const bool secondInStep = second && second->sequence().size() == deps_.windowItems().size();
    // Inserting at b + 1 leaves the old entry at b untouched, so it is still there to play if the
    // insertion yields nothing.
    const auto inserted = co_await deps_.insertPreparedItems(prepared, b + 1, text("repair offset entry"));
    check();
    if (inserted.isEmpty()) {
        co_return false;
    }
    if (deps_.mainDeck() != mainDeck) {
        // The decks were rebuilt meanwhile: undo the insertion on the deck kept.
        if (b + 1 < deps_.windowItems().size()) {
            deps_.removeWindowItem(b + 1);
        }
        // A deck a rebuild has already let go is gone, and so is what was inserted on it.
        if (!deps_.holdsDeck(mainDeck)) {
            co_return false;
        }
        try {
            co_await deps_.removeDeckEntry(mainDeck, b + 1, item.id);
        } catch (...) {
            AppLogger::debug(text("Offset repair deck removal failed: ") + errorText(std::current_exception()));
        }
        co_return false;
    }
    // Playback may have reached the old entry during the insertion. With b = 3 the fresh entry
    // sits at 4: normally 3 is removed and the fresh one moves up to 3, but if 3 has become
    // current, 4 is removed and the old entry stays.
    const bool rolledBack = deps_.mainDeck()->currentIndex() == b
        || (deps_.crossfadeActive() && deps_.crossfadeTarget() == b);
    const int removed = rolledBack ? b + 1 : b;
    if (rolledBack) {
        AppLogger::debug(QString::fromUtf8("Offset repair rolled back: %1 became current or a fade target.").arg(item.id));
    }
    deps_.removeWindowItem(removed);
    co_await deps_.removeEntryOnDecks(removed, item.id);
    check();
    if (secondInStep && !rolledBack && deps_.secondDeck() == second) {
        const bool mirrored = co_await deps_.mirrorOntoInactiveDeck(second, inserted, b + 1, text("repair offset entry"));
        check();
        if (mirrored && deps_.secondDeck() == second) {
            // The main deck already has its swap, so a failed removal on the second deck is only
            // logged and the result stays true.
            try {
                co_await deps_.removeDeckEntry(second, b, item.id);
            } catch (...) {
                AppLogger::debug(text("Offset repair deck removal failed: ") + errorText(std::current_exception()));
            }
        }
    }
    // After a rollback the id stays in completedSidecars_, since the old entry is still in the
    // queue.
    if (!rolledBack) {
        completedSidecars_.remove(item.id);
    }
    co_return !rolledBack;
}

} // namespace tarlo
