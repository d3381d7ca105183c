// Offset entry repair: an entry whose source began mid-song (after a seek or
// a recovery at a position), or that still streams although its sidecar
// file is complete, is replaced by a fresh entry once it is not current.
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/operation_cancelled_exception.h"

#include <set>

namespace tarlo {

namespace {
QString text(const char* s) { return QString::fromUtf8(s); }
} // namespace

bool TarloAudioHandler::hasPositionOffsetAt(int index) const
{
    const auto sequence = player_->sequence();
    if (index >= 0 && index < sequence.size() && sequence[index]->positionOffset > Micros(0)) {
        return true;
    }
    return index >= 0 && index < windowItems_.size() && positionOffsetOf(windowItems_[index]) > Micros(0);
}

bool TarloAudioHandler::needsSidecarRepairAt(int index) const
{
    if (index < 0 || index >= windowItems_.size() || crossfade_.active() || crossfade_.targetIndex() == index) {
        return false;
    }
    const PlaybackQueueItem& item = windowItems_[index];
    return recovery_.sidecarCompleted(item.id)
        && item.extras.value(text("sourceKind")).toString() == QLatin1String("directStream");
}

void TarloAudioHandler::scheduleOffsetRepair()
{
    if (disposed_ || recovery_.offsetRepairRunning()) {
        return;
    }
    const auto current = player_->currentIndex();
    bool wanted = false;
    for (int i = 0; i < windowItems_.size() && !wanted; ++i) {
        wanted = i != current && (hasPositionOffsetAt(i) || needsSidecarRepairAt(i));
    }
    if (!wanted) {
        return;
    }
    recovery_.setOffsetRepairRunning(true);
    launchDetached(runOffsetRepair(), text("Offset entry repair"));
}

QCoro::Task<void> TarloAudioHandler::runOffsetRepair()
{
    const QPointer<TarloAudioHandler> self(this);
    auto repair = [this](OperationToken token) -> QCoro::Task<void> { return repairOffsetEntries(token); };
    try {
        co_await runQueueEdit(repair);
    } catch (...) {
        AppLogger::debug(QString::fromUtf8("Offset entry repair skipped: ") + errorText(std::current_exception()));
    }
    if (self) {
        recovery_.setOffsetRepairRunning(false);
    }
}

QCoro::Task<void> TarloAudioHandler::repairOffsetEntries(OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    // Entries are told apart by their deck source: two entries of one song
    // hold two sources.
    std::set<const IndexedAudioSource*> tried;
    bool replaced = false;
    while (true) {
        const auto current = player_->currentIndex();
        const auto sequence = player_->sequence();
        QList<std::pair<PlaybackQueueItem, std::shared_ptr<IndexedAudioSource>>> candidates;
        for (int i = 0; i < windowItems_.size(); ++i) {
            if (i == current || i >= sequence.size() || tried.count(sequence[i].get())
                || !(hasPositionOffsetAt(i) || needsSidecarRepairAt(i))) {
                continue;
            }
            tried.insert(sequence[i].get());
            candidates.append({windowItems_[i], sequence[i]});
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
    if (replaced) {
        applyQueueChange(text("offset entry repair"));
    }
}

QCoro::Task<bool> TarloAudioHandler::repairOffsetEntryNear(QString songId, int index, OperationToken token)
{
    const QPointer<TarloAudioHandler> self(this);
    const auto current = player_->currentIndex();
    recovery_.setSongUnderRepair(std::nullopt);
    if (current && *current >= 0 && *current < windowItems_.size()) {
        recovery_.setSongUnderRepair(windowItems_[*current].id);
    }
    std::exception_ptr failure;
    bool result = false;
    try {
        const int logical = normalizeIndex(songId, index + deferredHead_.size());
        const int at = logical - deferredHead_.size();
        if (logical >= 0 && at >= 0 && at < windowItems_.size() && windowItems_[at].id == songId) {
            const auto sequence = player_->sequence();
            const auto source = at < sequence.size() ? sequence[at] : std::shared_ptr<IndexedAudioSource>();
            result = co_await repairOffsetEntry(windowItems_[at], token, source);
            if (self && result) {
                applyQueueChange(text("offset entry repair"));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        recovery_.setSongUnderRepair(std::nullopt);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return result;
}

QCoro::Task<bool> TarloAudioHandler::repairOffsetEntry(PlaybackQueueItem item, OperationToken token,
                                                      std::shared_ptr<IndexedAudioSource> entrySource)
{
    const QPointer<TarloAudioHandler> self(this);
    auto check = [&] {
        if (!self || token.isCancelled()) {
            throw OperationCancelledException();
        }
    };
    check();
    if (!playerMatchesQueue(*player_)) {
        co_return false;
    }
    // The entry is found by its deck source, which an edit moves along.
    auto indexOfSource = [this](const std::shared_ptr<IndexedAudioSource>& source) -> std::optional<int> {
        const auto sequence = player_->sequence();
        for (int i = 0; i < sequence.size() && i < windowItems_.size(); ++i) {
            if (sequence[i] == source) {
                return i;
            }
        }
        return std::nullopt;
    };
    // Two entries of one song can be equal items: the caller's deck source
    // says which one is meant.
    std::shared_ptr<IndexedAudioSource> source;
    if (entrySource && indexOfSource(entrySource)) {
        source = entrySource;
    } else if (!entrySource) {
        const auto sequence = player_->sequence();
        for (int i = 0; i < sequence.size() && i < windowItems_.size(); ++i) {
            if (windowItems_[i] == item) {
                source = sequence[i];
                break;
            }
        }
    }
    if (!source) {
        co_return false;
    }
    const auto firstIndex = indexOfSource(source);
    QList<DeferredQueueEntry> entries;
    entries << entryForItem(item);
    const auto rows = co_await loadSongRows(entries);
    check();
    ResolvedEntries resolved;
    if (!rows.isEmpty() && rows.first()) {
        resolved = co_await resolveDeferredEntries(rows, {}, token);
    }
    check();
    std::optional<int> at = indexOfSource(source);
    if (!at && firstIndex) {
        // The entry object was replaced meanwhile: the nearest entry of the song.
        for (int d = 0; d <= windowItems_.size() && !at; ++d) {
            // The lower side first.
            for (int side = 0; side < 2 && !at; ++side) {
                const int k = side == 0 ? *firstIndex - d : *firstIndex + d;
                if (k >= 0 && k < windowItems_.size() && windowItems_[k].id == item.id) {
                    at = k;
                }
            }
        }
    }
    QList<PreparedQueueItem> prepared = resolved.prepared;
    if (at && !prepared.isEmpty() && !(windowItems_[*at] == item)) {
        QStringList carried;
        carried << text("liked") << text("artCacheFile");
        for (const QString& k : carried) {
            if (windowItems_[*at].extras.contains(k)) {
                prepared.first().item.extras.set(k, windowItems_[*at].extras.value(k));
            }
        }
    }
    if (at && !prepared.isEmpty() && !hasPositionOffsetAt(*at)
        && prepared.first().source.kind != PlaybackSourceKind::file) {
        // Nothing is gained: the fresh entry would stream all the same.
        recovery_.forgetCompletedSidecar(item.id);
        co_return false;
    }
    const auto current = player_->currentIndex();
    if (prepared.isEmpty() || !at || *at == current || (crossfade_.active() && crossfade_.targetIndex() == *at)
        || !playerMatchesQueue(*player_)) {
        co_return false;
    }
    const int b = *at;
    PlaybackDeck* mainDeck = player_.get();
    PlaybackDeck* second = secondDeck_.get();
    const bool secondInStep = second && second->sequence().size() == windowItems_.size();
    const auto inserted = co_await insertPreparedItems(prepared, b + 1, text("repair offset entry"), false);
    check();
    if (inserted.isEmpty()) {
        co_return false;
    }
    PlayerOperationOptions removal{.timeout = timeouts_.deckCommand,
                                   .songId = item.id,
                                   .reloadQueueOnTimeout = true,
                                   .cancelAfterSuccess = false};
    if (player_.get() != mainDeck) {
        // The decks were rebuilt meanwhile: undo the insertion on the deck kept.
        if (b + 1 < windowItems_.size()) {
            windowItems_.removeAt(b + 1);
        }
        // A deck a rebuild has already let go is gone, and so is what was inserted on it.
        if (!holdsDeck(mainDeck)) {
            co_return false;
        }
        const int undo = b + 1;
        std::function<QCoro::Task<void>()> remove = [mainDeck, undo] { return mainDeck->removeAudioSourceAt(undo); };
        removal.deck = mainDeck;
        try {
            co_await runPlayerOperation(std::move(remove), loading_.generation(), text("remove queue item inactive"), removal);
        } catch (...) {
            AppLogger::debug(text("Offset repair deck removal failed: ") + errorText(std::current_exception()));
        }
        co_return false;
    }
    const bool rolledBack = player_->currentIndex() == b || (crossfade_.active() && crossfade_.targetIndex() == b);
    const int removed = rolledBack ? b + 1 : b;
    if (rolledBack) {
        AppLogger::debug(QString::fromUtf8("Offset repair rolled back: %1 became current or a fade target.").arg(item.id));
    }
    windowItems_.removeAt(removed);
    auto edit = [removed](PlaybackDeck& deck) -> QCoro::Task<void> { return deck.removeAudioSourceAt(removed); };
    co_await editDecks(text("remove queue item"), edit, item.id);
    check();
    if (secondInStep && !rolledBack && secondDeck_.get() == second) {
        const bool mirrored = co_await mirrorOntoInactiveDeck(second, inserted, b + 1, text("repair offset entry"));
        check();
        if (mirrored && secondDeck_.get() == second) {
            std::function<QCoro::Task<void>()> remove = [second, b] { return second->removeAudioSourceAt(b); };
            removal.deck = second;
            try {
                co_await runPlayerOperation(std::move(remove), loading_.generation(), text("remove queue item inactive"),
                                            removal);
            } catch (...) {
                AppLogger::debug(text("Offset repair deck removal failed: ") + errorText(std::current_exception()));
            }
        }
    }
    if (!rolledBack) {
        recovery_.forgetCompletedSidecar(item.id);
    }
    co_return !rolledBack;
}

} // namespace tarlo
