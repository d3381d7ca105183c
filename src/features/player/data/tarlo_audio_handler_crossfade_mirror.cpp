/*
 * Fills the second deck with the songs of the current queue window and keeps edits to that queue
 * in step on it. loadTargetOnInactiveDeck is the entry for a full load: it skips the work when the
 * deck already matches, otherwise runs syncInactiveDeck and then compares the window again, since
 * the queue can change during the awaits. mirrorOntoInactiveDeck handles the smaller case of
 * adding songs to a deck that is already filled. Both build their sources through mirrorSourceFor.
 */
#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler_crossfade.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_audio_handler_bootstrap.h"
#include "features/player/data/tarlo_playback_rules.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"

namespace tarlo {

using namespace std::chrono_literals;

// The inactive deck keeps the window's playlist, so that a crossfade can
// start at any index by seeking it instead of loading it at a song's end.

std::shared_ptr<IndexedAudioSource> PlaybackCrossfade::mirrorSourceFor(const PreparedQueueItem& item, bool record)
{
    // A deck never shares a source object with the other deck.
    auto source = deps_.toAudioSource(item.source, item.item);
    deps_.attachReplayGainLevel(item.item, source, record);
    return source;
}

QCoro::Task<void> PlaybackCrossfade::syncInactiveDeck(PlaybackDeck* deck, int target)
{
    // The handler or the deck can be destroyed while a step awaits. The guards turn null then, and
    // check() tests self before it reads deps_, so it has to run after an await before members are
    // touched again.
    const QPointer<PlaybackCrossfade> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    auto check = [&] {
        if (!self || !guard || deps_.isDisposed()) {
            throw OperationCancelledException();
        }
    };
    if (deps_.queue.window().isEmpty()) {
        co_await deck->setAudioSources({}, std::nullopt, std::nullopt, true);
        co_return;
    }
    QList<DeferredQueueEntry> entries;
    for (const auto& item : deps_.queue.window().items()) {
        entries << deps_.queue.entryForItem(item);
    }
    const auto loaded = co_await deps_.loadSongRows(entries);
    check();
    QList<SongsTableData> rows;
    for (const auto& row : loaded) {
        if (row) {
            rows << *row;
        }
    }
    // One missing row would shift the songs behind it, and deck indices would no longer equal
    // window indices, so a partial list is refused.
    if (rows.size() < entries.size()) {
        throw PlaybackEngineException(
            QString::fromUtf8("Inactive deck queue sync failed due to missing song metadata."));
    }
    // With 5 rows a target of 7 becomes 4 and a target of -1 becomes 0.
    const int initial = std::clamp(target, 0, std::max(int(rows.size()) - 1, 0));
    auto build = [this, initial](const QList<PreparedQueueItem>& prepared) {
        IndexedSourceList sources;
        for (int i = 0; i < prepared.size(); ++i) {
            sources << mirrorSourceFor(prepared[i], i == initial);
        }
        return sources;
    };
    QList<PreparedQueueItem> prepared;
    for (const auto& row : rows) {
        prepared << co_await deps_.prepareSongSource(row, true);
        check();
    }
    // C++ forbids co_await inside a catch block, so the exception is stored and the retry runs
    // after it.
    std::exception_ptr failure;
    try {
        co_await deck->setAudioSources(build(prepared), initial, std::nullopt, true);
    } catch (...) {
        failure = std::current_exception();
    }
    check();
    if (failure) {
        AppLogger::warning(playbackWarning(
            QString::fromUtf8("Inactive deck sync failed with lock-cached sources. Retrying with direct streams only. "),
            failure));
        prepared.clear();
        for (const auto& row : rows) {
            prepared << co_await deps_.prepareSongSource(row, false);
            check();
        }
        co_await deck->setAudioSources(build(prepared), initial, std::nullopt, true);
        check();
    }
    // The loaded deck is left silent and paused at the target.
    co_await setDeckVolume(deck, 0.0);
    check();
    co_await deck->pause();
}

QCoro::Task<void> PlaybackCrossfade::loadTargetOnInactiveDeck(PlaybackDeck* deck, int target)
{
    if (deps_.playerMatchesQueue(*deck)) {
        co_return;
    }
    const QPointer<PlaybackCrossfade> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    const QString moved = QString::fromUtf8("The queue changed while the cross-fade deck loaded.");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            countPhase(QString::fromUtf8("deck_resynced"));
        }
        // The revision is read before the load, so an edit made during it shows up as a different
        // number afterwards.
        const int revision = deps_.queue.window().structureRevision();
        co_await syncInactiveDeck(deck, target);
        if (!self || !guard || deps_.isDisposed()) {
            throw OperationCancelledException();
        }
        if (deps_.queue.window().structureRevision() == revision && deps_.playerMatchesQueue(*deck)) {
            co_return;
        }
        // A second attempt makes sense only while the target is still the song that follows on the
        // main deck.
        if (deckNextIndex(*mainDeck()) != target) {
            break;
        }
    }
    throw PlaybackEngineException(moved);
}

QCoro::Task<bool> PlaybackCrossfade::mirrorOntoInactiveDeck(PlaybackDeck* deck, QList<PreparedQueueItem> items, int at,
                                                            QString label)
{
    if (!deck || items.isEmpty()) {
        co_return false;
    }
    IndexedSourceList sources;
    for (const auto& item : items) {
        sources << mirrorSourceFor(item);
    }
    std::function<QCoro::Task<void>()> operation = [deck, at, sources] {
        // The length is read when the operation runs. On a deck of 5 sources, at = 3 inserts,
        // while 5 or 9 appends.
        if (at >= deck->sequence().size()) {
            return deck->addAudioSources(sources);
        }
        return deck->insertAudioSources(at, sources);
    };
    try {
        co_await withinLimit([&] { return operation(); }, deps_.timeouts.deckCommand, label + QString::fromUtf8(" inactive"), deck);
    } catch (...) {
        // A failed or timed-out edit is reported as false, not thrown, so the caller has to check
        // the result.
        co_return false;
    }
    co_return true;
}

} // namespace tarlo
