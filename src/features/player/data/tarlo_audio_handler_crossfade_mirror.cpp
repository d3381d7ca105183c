#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"

namespace tarlo {

using namespace std::chrono_literals;

// The inactive deck keeps the window's playlist, so that a crossfade can
// start at any index by seeking it instead of loading it at a song's end.

std::shared_ptr<IndexedAudioSource> TarloAudioHandler::mirrorSourceFor(const PreparedQueueItem& item, bool record)
{
    // A deck never shares a source object with the other deck.
    auto source = toAudioSource(item.source, item.item);
    replayGain_.attachLevel(item.item, source, std::nullopt, record);
    return source;
}

QCoro::Task<void> TarloAudioHandler::syncInactiveDeck(PlaybackDeck* deck, int target)
{
    const QPointer<TarloAudioHandler> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    auto check = [&] {
        if (!self || !guard || disposed_) {
            throw OperationCancelledException();
        }
    };
    if (queue_.window().isEmpty()) {
        co_await deck->setAudioSources({}, std::nullopt, std::nullopt, true);
        co_return;
    }
    QList<DeferredQueueEntry> entries;
    for (const auto& item : queue_.window().items()) {
        entries << queue_.entryForItem(item);
    }
    const auto loaded = co_await loadSongRows(entries);
    check();
    QList<SongsTableData> rows;
    for (const auto& row : loaded) {
        if (row) {
            rows << *row;
        }
    }
    if (rows.size() < entries.size()) {
        throw PlaybackEngineException(
            QString::fromUtf8("Inactive deck queue sync failed due to missing song metadata."));
    }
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
        prepared << co_await prepareSongSource(row, true);
        check();
    }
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
            prepared << co_await prepareSongSource(row, false);
            check();
        }
        co_await deck->setAudioSources(build(prepared), initial, std::nullopt, true);
        check();
    }
    co_await setDeckVolume(deck, 0.0);
    check();
    co_await deck->pause();
}

QCoro::Task<void> TarloAudioHandler::loadTargetOnInactiveDeck(PlaybackDeck* deck, int target)
{
    if (playerMatchesQueue(*deck)) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    const QPointer<PlaybackDeck> guard(deck);
    const QString moved = QString::fromUtf8("The queue changed while the cross-fade deck loaded.");
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt == 1) {
            crossfade_.countPhase(QString::fromUtf8("deck_resynced"));
        }
        const int revision = queue_.window().structureRevision();
        co_await syncInactiveDeck(deck, target);
        if (!self || !guard || disposed_) {
            throw OperationCancelledException();
        }
        if (queue_.window().structureRevision() == revision && playerMatchesQueue(*deck)) {
            co_return;
        }
        if (deckNextIndex(*player_) != target) {
            break;
        }
    }
    throw PlaybackEngineException(moved);
}

QCoro::Task<bool> TarloAudioHandler::mirrorOntoInactiveDeck(PlaybackDeck* deck, QList<PreparedQueueItem> items, int at,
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
        if (at >= deck->sequence().size()) {
            return deck->addAudioSources(sources);
        }
        return deck->insertAudioSources(at, sources);
    };
    try {
        co_await withinCrossfadeLimit([&] { return operation(); }, timeouts_.deckCommand, label + QString::fromUtf8(" inactive"), deck);
    } catch (...) {
        co_return false;
    }
    co_return true;
}

} // namespace tarlo
